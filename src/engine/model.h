#pragma once

#include "engine/ignore.h"

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foldmatch::engine {

// Item ids: depth-first pre-order in display order; 0 is the pair of root folders.
using NodeId = std::uint32_t;
inline constexpr NodeId NO_NODE = 0xFFFFFFFFu;

// Two modification times closer than this (or exactly this far apart) count as equal.
inline constexpr std::int64_t TIME_TOLERANCE_MS = 2000;

enum class Status : std::uint8_t { Same = 0, Different = 1, OnlyLeft = 2, OnlyRight = 3, TypeMismatch = 4 };
enum class Side : std::uint8_t { Left = 0, Right = 1 };
enum class CompareMode : std::uint8_t { Quick = 0, Content = 1 };

// Set of status bits. TypeMismatch shares the Different bit.
using FilterMask = std::uint8_t;
inline constexpr FilterMask BIT_SAME = 1;
inline constexpr FilterMask BIT_DIFFERENT = 2;
inline constexpr FilterMask BIT_ONLY_LEFT = 4;
inline constexpr FilterMask BIT_ONLY_RIGHT = 8;
inline constexpr FilterMask FILTER_ALL = 15;

FilterMask statusBit(Status);
std::string_view statusWord(Status);
std::string_view sideWord(Side);
std::string_view modeWord(CompareMode);

struct EntryMeta {
    std::optional<std::int64_t> modified; // milliseconds since 1970 UTC; absent before 1970 or unknown
    std::uint64_t size = 0;               // a folder: the sum of what lies directly inside it on that side
    bool isDir = false;
    bool operator==(EntryMeta const&) const = default;
};

struct Summary {
    std::uint64_t same = 0;
    std::uint64_t different = 0;
    std::uint64_t onlyLeft = 0;
    std::uint64_t onlyRight = 0;
    Summary& operator+=(Summary const&);
    bool operator==(Summary const&) const = default;
};

// The summary an item with `status` adds when it is counted as one (files, file-versus-folder items and
// one-sided folders).
Summary summaryOf(Status);

struct CompareOptions {
    std::vector<IgnorePattern> ignore;
    CompareMode mode = CompareMode::Quick;
};

// Both sides' metadata packed into 29 bytes without alignment, so that the small fields of an item fill
// the space around it; an item costs this instead of two optional EntryMetas (64 bytes).
class SideMetas {
public:
    std::optional<EntryMeta> get(Side) const;
    void set(Side, std::optional<EntryMeta> const&);
    bool has(Side s) const { return m_flags & presentBit(s); }
    bool isDir(Side s) const { return m_flags & dirBit(s); }
    std::uint64_t size(Side s) const;
    void setSize(Side s, std::uint64_t size);
    std::optional<std::int64_t> modified(Side) const;

    // Times are kept in 48 bits, milliseconds within about 4,400 years of 1970; one beyond is unknown.
    static constexpr std::int64_t TIME_LIMIT = std::int64_t(1) << 47;

private:
    static int index(Side s) { return static_cast<int>(s); }
    static std::uint8_t presentBit(Side s) { return s == Side::Left ? 1 : 4; }
    static std::uint8_t dirBit(Side s) { return s == Side::Left ? 2 : 8; }
    static std::uint8_t timeBit(Side s) { return s == Side::Left ? 16 : 32; }
    unsigned char m_modified[2][6] = {};
    unsigned char m_size[2][8] = {};
    std::uint8_t m_flags = 0;
};

struct WalkNode;

// A folder's own part of an item: its children in display order, its summary and the bytes of its
// children's names, stored together so that a file item carries none of it.
struct FolderPart;

// An item's children: a vector's interface over a part that only folders allocate.
class ChildList {
public:
    using iterator = std::vector<WalkNode>::iterator;
    using const_iterator = std::vector<WalkNode>::const_iterator;

    ChildList() = default;
    ChildList(ChildList&&) noexcept = default;
    ChildList& operator=(ChildList&&) noexcept = default;
    ~ChildList();
    // Replaces the items; their names stay where they are (the reordering of one folder's children).
    ChildList& operator=(std::vector<WalkNode>&& items);

    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;
    std::reverse_iterator<iterator> rbegin() { return std::reverse_iterator<iterator>(end()); }
    std::reverse_iterator<iterator> rend() { return std::reverse_iterator<iterator>(begin()); }
    std::reverse_iterator<const_iterator> rbegin() const { return std::reverse_iterator<const_iterator>(end()); }
    std::reverse_iterator<const_iterator> rend() const { return std::reverse_iterator<const_iterator>(begin()); }
    std::size_t size() const;
    std::size_t capacity() const;
    bool empty() const { return size() == 0; }
    WalkNode& operator[](std::size_t i);
    WalkNode const& operator[](std::size_t i) const;
    WalkNode& front() { return (*this)[0]; }
    WalkNode& back() { return (*this)[size() - 1]; }
    WalkNode const& front() const { return (*this)[0]; }
    WalkNode const& back() const { return (*this)[size() - 1]; }
    WalkNode* data();
    // Appends `item`, moving its names into this list's store.
    void push_back(WalkNode&& item);
    // Appends a fresh item with these names, stored straight into this list's store.
    WalkNode& appendNamed(std::string_view name, std::optional<std::string_view> rightName);
    void reserve(std::size_t n);
    // Makes room for `bytes` of names in one block, so a listed folder's names take one allocation.
    void reserveNames(std::size_t bytes);
    void clear();
    void shrink_to_fit();
    iterator erase(iterator at);
    // Hands the items out with the store of their names (the caller appends them to another list).
    ChildList take() { return std::move(*this); }

private:
    friend struct WalkNode;
    FolderPart& part();
    std::unique_ptr<FolderPart> m_part;
};

// One item. The walk builds a tree of these, each owning its children in display order; once numbered
// into a ResultTree the same objects stay in place and carry their id and parent. The tree is the only
// copy of an item: there is no second, flat array of records, which halves the peak memory of a large
// comparison. An item is 64 bytes: a file has no child list and no summary of its own (its summary
// follows from its status), and its names lie in its folder's store.
struct WalkNode {
    WalkNode() = default;
    WalkNode(WalkNode&& other) noexcept;
    WalkNode& operator=(WalkNode&& other) noexcept;
    ~WalkNode();

    std::optional<EntryMeta> left() const { return sides.get(Side::Left); }
    std::optional<EntryMeta> right() const { return sides.get(Side::Right); }
    std::optional<EntryMeta> side(Side s) const { return sides.get(s); }
    void setSide(Side s, std::optional<EntryMeta> const& meta) { sides.set(s, meta); }
    bool isFolderPair() const;     // a folder on both sides
    bool isFolder() const;         // a folder on every side it exists on

    // The left side's name where the item exists on the left, else the right side's: raw bytes.
    std::string_view name() const { return std::string_view(m_names, m_nameLength); }
    // The right side's name, only when it differs from `name` in bytes.
    std::optional<std::string_view> rightName() const;
    void setNames(std::string_view name, std::optional<std::string_view> rightName = std::nullopt);

    // A folder's (on any side) is stored; any other item's is summaryOf(status).
    Summary summary() const;
    void setSummary(Summary const&);

    SideMetas sides;
    Status status = Status::Same;
    FilterMask subtreeMask = 0;
    std::optional<Side> newer;
    bool error = false;

private:
    friend class ChildList;
    // Copies the names into `store` and points at them there.
    void moveNamesInto(FolderPart& store);
    void setStoredNames(FolderPart& store, std::string_view name, std::optional<std::string_view> rightName);
    void freeOwnNames();

    bool m_ownsNames = false; // the names are a heap block of this item's, not in a folder's store
    std::uint16_t m_nameLength = 0;
    std::uint16_t m_rightLength = 0; // 0: no right name of its own

public:
    NodeId id = 0;           // valid once numbered
    NodeId parent = NO_NODE; // likewise; NO_NODE for the root

private:
    char const* m_names = nullptr; // name, then the right name when there is one

public:
    ChildList children;
};

struct FolderPart {
    FolderPart() = default;
    FolderPart(FolderPart const&) = delete;
    FolderPart& operator=(FolderPart const&) = delete;
    ~FolderPart() { freeNames(); }

    // Copies `bytes` into the newest block, or a new one of at least `atLeast` bytes when they do not fit.
    char const* store(std::string_view bytes, std::size_t atLeast = 0);
    void freeNames();

    std::vector<WalkNode> items;
    Summary summary;
    // Blocks of name bytes, each starting with a pointer to the one before; an item's names never move
    // once stored.
    char* names = nullptr;
    std::uint32_t namesUsed = 0;
    std::uint32_t namesSize = 0;
};

// The page's view of one item. `name` and `relPath` are valid UTF-8.
struct DiffNode {
    NodeId id = 0;
    std::string name;
    std::string relPath;
    std::optional<EntryMeta> left;
    std::optional<EntryMeta> right;
    Status status = Status::Same;
    std::optional<Side> newer;
    bool error = false;
    Summary summary;
    bool hasChildren = false;
};

// The stored outcome of one comparison. Items are only appended: an id names the same item, or a
// removed one, for the life of the tree. Callers hold the result lock (see commands/app_state.h).
class ResultTree {
public:
    ResultTree() = default;
    ResultTree(std::string leftRoot, std::string rightRoot, CompareOptions options);
    ResultTree(ResultTree&&) noexcept = default;
    ResultTree& operator=(ResultTree&&) noexcept = default;

    std::string const& leftRoot() const { return m_leftRoot; }
    std::string const& rightRoot() const { return m_rightRoot; }
    CompareOptions const& options() const { return m_options; }

    // Numbers `node` and its subtree in pre-order from the current arena length and appends it as the
    // last child of `parent`, or as the root when there is none (the arena must then be empty).
    NodeId appendSubtree(WalkNode&& node, std::optional<NodeId> parent);
    // appendSubtree of each node in order under `parent`.
    void appendChildren(NodeId parent, std::vector<WalkNode>&& nodes);
    void appendChildren(NodeId parent, ChildList&& nodes);

    // The arena length: every id ever given out is below it.
    std::size_t arenaSize() const { return m_index.size(); }
    // Nothing when `id` is out of range or removed.
    WalkNode const* find(NodeId id) const;
    WalkNode* find(NodeId id);

    std::optional<DiffNode> nodeView(NodeId, FilterMask) const;
    // Names from the root's child down to the item joined with the path separator, as valid UTF-8; empty
    // for the root and for a removed item.
    std::string relPathOf(NodeId) const;
    // The item's path on `side`, whether or not it exists there; nothing when out of range or removed.
    std::optional<std::string> sidePath(NodeId, Side) const;
    // The names on `side` from the root's child down to the item (none for the root); nothing when out
    // of range or removed. Valid until the tree changes.
    std::optional<std::vector<std::string_view>> sideNames(NodeId, Side) const;

    // Marks everything below `id` removed and empties its child list.
    void detachChildren(NodeId id);
    // Marks `id` and its subtree removed and drops it from its parent's child list; not for the root.
    void removeItem(NodeId id);

private:
    void growIndex(std::size_t more);
    void numberSubtree(WalkNode& top, NodeId parent);
    void releaseSubtree(WalkNode& top);
    void reindexChildren(WalkNode& parent);

    std::string m_leftRoot;
    std::string m_rightRoot;
    CompareOptions m_options;
    std::unique_ptr<WalkNode> m_root;
    // id -> item; null once removed. Items live inside their parents' child vectors, which only move
    // when a child list changes, and reindexChildren then repoints the entries.
    std::vector<WalkNode*> m_index;
};

// Null, or the side that is newer by more than TIME_TOLERANCE_MS.
std::optional<Side> newerSide(std::optional<EntryMeta> const& left, std::optional<EntryMeta> const& right);

}
