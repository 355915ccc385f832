#pragma once

#include "engine/side_metas.h"
#include "engine/status.h"

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace foldmatch::engine {

// Item ids: depth-first pre-order in display order; 0 is the pair of root folders.
using NodeId = std::uint32_t;
inline constexpr NodeId NO_NODE = 0xFFFFFFFFu;

struct WalkNode;

// Why an item could not be read or compared, per side: the errno of the call that failed on that side,
// in one byte each (every Linux errno fits), so that an item stays 64 bytes. Both sides can fail: a
// folder pair lists both sides, and a file pair opens both files. True when something failed.
class ItemError {
public:
    ItemError() = default;
    // The failure on `side` with this errno; one without an errno (0), or with a code beyond a byte, is
    // still a failure, of unknown reason.
    static ItemError on(Side side, int code);
    // Both sides' failures together.
    ItemError operator|(ItemError const& other) const;

    explicit operator bool() const { return m_codes[0] != 0 || m_codes[1] != 0; }
    bool failed(Side side) const { return m_codes[index(side)] != 0; }
    // The errno on `side`, or 0 when nothing failed there or the reason is unknown.
    int code(Side side) const;
    bool operator==(ItemError const&) const = default;

private:
    static constexpr std::uint8_t UNKNOWN = 0xFF;
    static int index(Side side) { return side == Side::Left ? 0 : 1; }
    std::uint8_t m_codes[2] = {};
};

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
    ItemError error;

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

}
