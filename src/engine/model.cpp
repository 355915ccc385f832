/*
 * Holds a comparison's result as a tree of items and answers for names, paths and views by id. A
 * folder's children sit in one vector next to a chain of name blocks, both made when first needed;
 * an item's names lie in such a block or in one the item owns. The tree's index maps each id to
 * the item's current address, so whatever moves items must repoint it. Items are put in place
 * before they are numbered, and their index slots are cleared before they are destroyed.
 */
#include "engine/model.h"

#include "base/utf8.h"
#include "platform/paths.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <stdexcept>

namespace foldmatch::engine {

// A type mismatch shares the bit of a difference, so a filter cannot tell the two apart. A value
// outside the enum gives 0, which matches no filter.
FilterMask statusBit(Status status)
{
    switch (status) {
    case Status::Same: return BIT_SAME;
    case Status::Different: return BIT_DIFFERENT;
    case Status::OnlyLeft: return BIT_ONLY_LEFT;
    case Status::OnlyRight: return BIT_ONLY_RIGHT;
    case Status::TypeMismatch: return BIT_DIFFERENT;
    }
    return 0;
}

// Unlike statusBit and summaryOf, this keeps a type mismatch apart from a difference.
std::string_view statusWord(Status status)
{
    switch (status) {
    case Status::Same: return "same";
    case Status::Different: return "different";
    case Status::OnlyLeft: return "onlyLeft";
    case Status::OnlyRight: return "onlyRight";
    case Status::TypeMismatch: return "typeMismatch";
    }
    return "";
}

std::string_view sideWord(Side side)
{
    return side == Side::Left ? "left" : "right";
}

std::string_view modeWord(CompareMode mode)
{
    return mode == CompareMode::Quick ? "quick" : "content";
}

Summary& Summary::operator+=(Summary const& other)
{
    same += other.same;
    different += other.different;
    onlyLeft += other.onlyLeft;
    onlyRight += other.onlyRight;
    return *this;
}

// The summary of a single item: one counter is 1, and a type mismatch counts as different.
Summary summaryOf(Status status)
{
    Summary s;
    switch (status) {
    case Status::Same: s.same = 1; break;
    case Status::Different:
    case Status::TypeMismatch: s.different = 1; break;
    case Status::OnlyLeft: s.onlyLeft = 1; break;
    case Status::OnlyRight: s.onlyRight = 1; break;
    }
    return s;
}

// Nothing for an absent side; a present side without a known time still gives its size and kind,
// with `modified` empty.
std::optional<EntryMeta> SideMetas::get(Side s) const
{
    if (!has(s))
        return std::nullopt;
    return EntryMeta{modified(s), size(s), isDir(s)};
}

// Copied out with memcpy, which needs no alignment of the packed bytes.
std::uint64_t SideMetas::size(Side s) const
{
    std::uint64_t v;
    std::memcpy(&v, m_size[index(s)], sizeof v);
    return v;
}

void SideMetas::setSize(Side s, std::uint64_t size)
{
    std::memcpy(m_size[index(s)], &size, sizeof size);
}

// The time bit tells an unknown time from a stored zero, which is a real time.
std::optional<std::int64_t> SideMetas::modified(Side s) const
{
    if (!(m_flags & timeBit(s)))
        return std::nullopt;
    std::uint64_t bits = 0;
    unsigned char const* b = m_modified[index(s)];
    // Byte 0 is the lowest, so the loop runs downwards. For -1 all six bytes are 0xFF; the shift
    // left by 16 puts the sign into bit 63, and the signed shift back gives -1 again.
    for (int i = 5; i >= 0; --i)
        bits = (bits << 8) | b[i];
    // Sign-extend the 48-bit value.
    return static_cast<std::int64_t>(bits << 16) >> 16;
}

void SideMetas::set(Side s, std::optional<EntryMeta> const& meta)
{
    // Clears this side's three flags and leaves the other side's alone, since both share one byte.
    m_flags &= static_cast<std::uint8_t>(~(presentBit(s) | dirBit(s) | timeBit(s)));
    std::memset(m_modified[index(s)], 0, 6);
    setSize(s, meta ? meta->size : 0);
    if (!meta)
        return;
    m_flags |= presentBit(s);
    if (meta->isDir)
        m_flags |= dirBit(s);
    // The range is half open: -TIME_LIMIT is stored, TIME_LIMIT is not. A time outside it leaves
    // the time bit clear and reads back as unknown.
    if (meta->modified && *meta->modified >= -TIME_LIMIT && *meta->modified < TIME_LIMIT) {
        m_flags |= timeBit(s);
        auto bits = static_cast<std::uint64_t>(*meta->modified);
        for (int i = 0; i < 6; ++i)
            m_modified[index(s)][i] = static_cast<unsigned char>(bits >> (8 * i));
    }
}

// ---- child lists and name stores --------------------------------------------------------------------

char const* FolderPart::store(std::string_view bytes, std::size_t atLeast)
{
    // Nothing to store and nothing to reserve: no block is made.
    if (bytes.empty() && atLeast == 0)
        return nullptr;
    // Free space is compared by subtraction, which cannot wrap because namesUsed stays within
    // namesSize. Without reservations and long names the blocks hold 64, 128, 256 bytes and so on
    // up to 64 KiB.
    if (!names || namesSize - namesUsed < bytes.size() || namesSize - namesUsed < atLeast) {
        // Blocks grow with the folder, so a folder of n names takes O(log n) of them and little slack.
        std::size_t grown = std::min<std::size_t>(64 * 1024, std::max<std::size_t>(64, std::size_t(namesSize) * 2));
        // A reservation is for a whole listing and is taken exactly.
        std::size_t size = atLeast ? std::max(bytes.size(), atLeast) : std::max(bytes.size(), grown);
        // The size must fit the 32-bit counters with the link to the previous block added.
        if (size > UINT32_MAX - sizeof(char*))
            throw std::length_error("a folder's names exceed 4 GiB");
        // A block starts with the pointer to the block before it, and the names follow. Older
        // blocks stay where they are, so names handed out earlier remain valid.
        char* block = new char[sizeof(char*) + size];
        std::memcpy(block, &names, sizeof(char*));
        names = block;
        namesSize = static_cast<std::uint32_t>(size);
        namesUsed = 0;
    }
    char* at = names + sizeof(char*) + namesUsed;
    if (!bytes.empty())
        std::memcpy(at, bytes.data(), bytes.size());
    // A reservation does not advance this: after store({}, 500) the block has 500 free bytes for
    // the names to come.
    namesUsed += static_cast<std::uint32_t>(bytes.size());
    return bytes.empty() ? nullptr : at;
}

// Frees the whole chain, newest block first, reading each link before its block goes. No item may
// still point into the blocks.
void FolderPart::freeNames()
{
    while (names) {
        char* previous;
        std::memcpy(&previous, names, sizeof(char*));
        delete[] names;
        names = previous;
    }
    namesUsed = namesSize = 0;
}

namespace {

// Iterators can be compared only within one vector, so begin and end of a list without a part must
// both come from this one.
std::vector<WalkNode>& noItems()
{
    // Never changed: the begin and end of a list that has no part yet.
    static std::vector<WalkNode> none;
    return none;
}

}

// Defined here, where FolderPart is complete, as deleting the part requires.
ChildList::~ChildList() = default;

// Called by what writes to the list; readers test m_part instead, so looking at a childless item
// allocates nothing.
FolderPart& ChildList::part()
{
    if (!m_part)
        m_part = std::make_unique<FolderPart>();
    return *m_part;
}

// Replaces the items but does not move their names into this store, unlike push_back: each keeps
// the names pointer it came with.
ChildList& ChildList::operator=(std::vector<WalkNode>&& items)
{
    part().items = std::move(items);
    return *this;
}

ChildList::iterator ChildList::begin() { return m_part ? m_part->items.begin() : noItems().begin(); }
ChildList::iterator ChildList::end() { return m_part ? m_part->items.end() : noItems().end(); }
ChildList::const_iterator ChildList::begin() const { return m_part ? m_part->items.cbegin() : noItems().cbegin(); }
ChildList::const_iterator ChildList::end() const { return m_part ? m_part->items.cend() : noItems().cend(); }
std::size_t ChildList::size() const { return m_part ? m_part->items.size() : 0; }
std::size_t ChildList::capacity() const { return m_part ? m_part->items.capacity() : 0; }
// Needs a part and an index below size(); there is no fallback as in the accessors above.
WalkNode& ChildList::operator[](std::size_t i) { return m_part->items[i]; }
WalkNode const& ChildList::operator[](std::size_t i) const { return m_part->items[i]; }
WalkNode* ChildList::data() { return m_part ? m_part->items.data() : nullptr; }

// The names are copied into this folder's store first, so the item no longer depends on the store
// it came from.
void ChildList::push_back(WalkNode&& item)
{
    FolderPart& p = part();
    item.moveNamesInto(p);
    p.items.push_back(std::move(item));
}

// Builds the item in place with its names directly in the store. The reference holds until the
// list next grows or shifts.
WalkNode& ChildList::appendNamed(std::string_view name, std::optional<std::string_view> rightName)
{
    FolderPart& p = part();
    WalkNode& item = p.items.emplace_back();
    item.setStoredNames(p, name, rightName);
    return item;
}

// The test also keeps reserve(0) from creating a part.
void ChildList::reserve(std::size_t n)
{
    if (n > capacity())
        part().items.reserve(n);
}

// Makes sure the next `bytes` bytes of names fit one block, so that a left name and its differing
// right name land side by side.
void ChildList::reserveNames(std::size_t bytes)
{
    if (bytes > 0)
        part().store({}, bytes);
}

// Keeps the vector's capacity and the name blocks; shrink_to_fit gives them back.
void ChildList::clear()
{
    if (m_part)
        m_part->items.clear();
}

void ChildList::shrink_to_fit()
{
    if (!m_part)
        return;
    m_part->items.shrink_to_fit();
    // Remaining items may point into the blocks, so the names go only once the list is empty.
    if (m_part->items.empty())
        m_part->freeNames();
}

// Later siblings move down one place, so the tree's index must be repointed. The erased item's
// stored name stays in its block until freeNames.
ChildList::iterator ChildList::erase(iterator at)
{
    return m_part->items.erase(at);
}

// ---- items ------------------------------------------------------------------------------------------

WalkNode::WalkNode(WalkNode&& other) noexcept
    : sides(other.sides)
    , status(other.status)
    , subtreeMask(other.subtreeMask)
    , newer(other.newer)
    , error(other.error)
    , m_ownsNames(other.m_ownsNames)
    , m_nameLength(other.m_nameLength)
    , m_rightLength(other.m_rightLength)
    , id(other.id)
    , parent(other.parent)
    , m_names(other.m_names)
    , children(std::move(other.children))
{
    // The source gives up the block, or both destructors would delete it. Names that are not owned
    // still point into the same folder store after the move.
    other.m_ownsNames = false;
    other.m_names = nullptr;
    other.m_nameLength = other.m_rightLength = 0;
}

WalkNode& WalkNode::operator=(WalkNode&& other) noexcept
{
    if (this == &other)
        return *this;
    // Must come before m_names is overwritten, or a block owned here would leak; the
    // self-assignment test above keeps it from freeing the names about to be taken.
    freeOwnNames();
    sides = other.sides;
    status = other.status;
    subtreeMask = other.subtreeMask;
    newer = other.newer;
    error = other.error;
    m_ownsNames = other.m_ownsNames;
    m_nameLength = other.m_nameLength;
    m_rightLength = other.m_rightLength;
    id = other.id;
    parent = other.parent;
    m_names = other.m_names;
    children = std::move(other.children);
    other.m_ownsNames = false;
    other.m_names = nullptr;
    other.m_nameLength = other.m_rightLength = 0;
    return *this;
}

WalkNode::~WalkNode()
{
    freeOwnNames();
}

// Stored names belong to the folder's blocks and are merely forgotten here. The lengths are left
// to the caller.
void WalkNode::freeOwnNames()
{
    if (m_ownsNames)
        delete[] m_names;
    m_ownsNames = false;
    m_names = nullptr;
}

void WalkNode::moveNamesInto(FolderPart& store)
{
    // Both names are copied as one run, which keeps the right name directly behind the left; the
    // lengths therefore stay as they are.
    std::size_t total = std::size_t(m_nameLength) + m_rightLength;
    char const* stored = store.store(std::string_view(m_names ? m_names : "", total));
    // After the copy, since the source bytes may be in the block freed here.
    freeOwnNames();
    m_names = stored;
}

void WalkNode::setStoredNames(FolderPart& store, std::string_view name, std::optional<std::string_view> rightName)
{
    assert(name.size() <= 0xFFFF);
    bool distinct = rightName && *rightName != name;
    // Freed before the copy, so neither argument may view a block this item owns.
    freeOwnNames();
    m_names = store.store(name);
    char const* right = distinct ? store.store(*rightName) : nullptr;
    // Both went into one block when the name was stored last in it, which reserveNames arranges; else
    // keep them together in a block of their own.
    if (distinct && m_names && right != m_names + name.size()) {
        std::string both(name);
        both.append(*rightName);
        m_names = store.store(both);
    }
    m_nameLength = static_cast<std::uint16_t>(name.size());
    m_rightLength = static_cast<std::uint16_t>(distinct ? rightName->size() : 0);
}

// A folder's totals live in its part, so files carry no counters and derive theirs from the
// status. An item that is a folder on either side goes by the part, and one without a part counts
// nothing.
Summary WalkNode::summary() const
{
    if (sides.isDir(Side::Left) || sides.isDir(Side::Right))
        return children.m_part ? children.m_part->summary : Summary{};
    return summaryOf(status);
}

// Does nothing for an item that is a folder on neither side; for a folder it creates the part even
// when there are no children.
void WalkNode::setSummary(Summary const& summary)
{
    if (sides.isDir(Side::Left) || sides.isDir(Side::Right))
        children.part().summary = summary;
}

// Every compared item costs this much in the tree, plus its id's index entry and its names.
static_assert(sizeof(void*) != 8 || sizeof(WalkNode) == 64);

bool WalkNode::isFolderPair() const
{
    return sides.has(Side::Left) && sides.has(Side::Right) && sides.isDir(Side::Left) && sides.isDir(Side::Right);
}

// True for a folder on one side alone as well; a file against a folder, or an item on neither
// side, is not one.
bool WalkNode::isFolder() const
{
    bool l = sides.has(Side::Left), r = sides.has(Side::Right);
    return (l || r) && (!l || sides.isDir(Side::Left)) && (!r || sides.isDir(Side::Right));
}

// A right length of 0 means that the right side is spelled like the left, so callers fall back to
// name().
std::optional<std::string_view> WalkNode::rightName() const
{
    if (m_rightLength == 0)
        return std::nullopt;
    return std::string_view(m_names + m_nameLength, m_rightLength);
}

void WalkNode::setNames(std::string_view name, std::optional<std::string_view> rightName)
{
    assert(name.size() <= 0xFFFF);
    bool distinct = rightName && *rightName != name;
    assert(!distinct || rightName->size() <= 0xFFFF);
    std::size_t rightLength = distinct ? rightName->size() : 0;
    char* block = name.size() + rightLength ? new char[name.size() + rightLength] : nullptr;
    if (block) {
        std::memcpy(block, name.data(), name.size());
        if (rightLength)
            std::memcpy(block + name.size(), rightName->data(), rightLength);
    }
    // The new block is already filled, so the arguments may view this item's own old names.
    freeOwnNames();
    m_names = block;
    m_ownsNames = block != nullptr;
    m_nameLength = static_cast<std::uint16_t>(name.size());
    m_rightLength = static_cast<std::uint16_t>(rightLength);
}

// No answer when a side or its time is missing, or when the times differ by no more than the
// tolerance; a difference of exactly the tolerance counts as equal.
std::optional<Side> newerSide(std::optional<EntryMeta> const& left, std::optional<EntryMeta> const& right)
{
    if (!left || !right || !left->modified || !right->modified)
        return std::nullopt;
    std::int64_t delta = *left->modified - *right->modified;
    if (delta > TIME_TOLERANCE_MS)
        return Side::Left;
    if (delta < -TIME_TOLERANCE_MS)
        return Side::Right;
    return std::nullopt;
}

ResultTree::ResultTree(std::string leftRoot, std::string rightRoot, CompareOptions options)
    : m_leftRoot(std::move(leftRoot))
    , m_rightRoot(std::move(rightRoot))
    , m_options(std::move(options))
{
}

// Null for an id not yet given out and for one whose item was removed; removed slots stay empty
// and ids are not reused.
WalkNode const* ResultTree::find(NodeId id) const
{
    return id < m_index.size() ? m_index[id] : nullptr;
}

WalkNode* ResultTree::find(NodeId id)
{
    return id < m_index.size() ? m_index[id] : nullptr;
}

namespace {

std::size_t subtreeSize(WalkNode const& top)
{
    // Explicit stacks: trees may be thousands of levels deep.
    std::size_t count = 1;
    std::vector<WalkNode const*> pending{&top};
    while (!pending.empty()) {
        WalkNode const* node = pending.back();
        pending.pop_back();
        // Children are counted from their parent, and only those with children of their own are
        // visited. A folder with two files and a subfolder of three files gives 1 + 3 + 3 = 7.
        count += node->children.size();
        for (WalkNode const& child : node->children)
            if (!child.children.empty())
                pending.push_back(&child);
    }
    return count;
}

}

void ResultTree::growIndex(std::size_t more)
{
    // A fresh tree is sized exactly: grown by doubling, the index would hold up to 8 spare bytes per item
    // of a large comparison for its whole life. Later appends (refreshes) grow it by at least an eighth,
    // so that a run of them costs linear time, not a copy of the whole index each.
    std::size_t needed = m_index.size() + more;
    if (needed <= m_index.capacity())
        return;
    // With 800 slots full and one more needed, this reserves max(801, 900) = 900.
    if (!m_index.empty())
        needed = std::max(needed, m_index.size() + m_index.size() / 8);
    m_index.reserve(needed);
}

// Gives ids in pre-order, each being the item's position in the index: a top with id 0 holding
// folder A with file x, then file b, numbers A 1, x 2 and b 3. The items must already be at their
// final addresses.
void ResultTree::numberSubtree(WalkNode& top, NodeId parent)
{
    auto number = [&](WalkNode& node, NodeId parentId) {
        // NO_NODE marks a missing parent and so cannot be an id itself.
        if (m_index.size() >= NO_NODE)
            throw std::length_error("too many items for 32-bit ids");
        node.id = static_cast<NodeId>(m_index.size());
        node.parent = parentId;
        m_index.push_back(&node);
    };
    // A frame per folder being numbered, not per item: most items are files, numbered where they stand.
    struct Frame {
        WalkNode* node;
        std::size_t next;
    };
    number(top, parent);
    std::vector<Frame> stack{{&top, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.node->children.size()) {
            stack.pop_back();
            continue;
        }
        WalkNode& child = frame.node->children[frame.next++];
        number(child, frame.node->id);
        // The push may reallocate the stack and invalidate `frame`, which is why `next` was
        // advanced and the parent id read before it.
        if (!child.children.empty())
            stack.push_back({&child, 0});
    }
}

// Needed after the child vector was reallocated or shifted. One level is enough: grandchildren sit
// in their own folder's vector, whose storage does not move. Each child must already have its id.
void ResultTree::reindexChildren(WalkNode& parent)
{
    for (WalkNode& child : parent.children)
        m_index[child.id] = &child;
}

NodeId ResultTree::appendSubtree(WalkNode&& node, std::optional<NodeId> parent)
{
    if (!parent) {
        // The root can be set once, on an empty tree, which is what makes its id 0.
        assert(m_index.empty() && !m_root);
        m_root = std::make_unique<WalkNode>(std::move(node));
        growIndex(subtreeSize(*m_root));
        numberSubtree(*m_root, NO_NODE);
        return 0;
    }
    WalkNode* p = find(*parent);
    assert(p);
    // Grow first, so that repointing covers only numbered children: the new one has no id yet.
    if (p->children.size() == p->children.capacity()) {
        // Room goes from 0 to 4, then doubles, so repeated single appends do not reallocate and
        // repoint each time.
        p->children.reserve(std::max<std::size_t>(4, 2 * p->children.size()));
        reindexChildren(*p);
    }
    p->children.push_back(std::move(node));
    growIndex(subtreeSize(p->children.back()));
    numberSubtree(p->children.back(), *parent);
    return p->children.back().id;
}

void ResultTree::appendChildren(NodeId parent, ChildList&& nodes)
{
    // The names move into the parent's store as the items are appended; the list's own store goes
    // with it.
    ChildList list = std::move(nodes);
    std::vector<WalkNode> items;
    items.reserve(list.size());
    for (WalkNode& node : list)
        items.push_back(std::move(node));
    // `list` is still alive during this call, as it must be: names the items do not own lie in its
    // store until push_back copies them.
    appendChildren(parent, std::move(items));
}

void ResultTree::appendChildren(NodeId parent, std::vector<WalkNode>&& nodes)
{
    WalkNode* p = find(parent);
    assert(p);
    // One reservation for the child list and one for the index, whatever the number of children.
    std::size_t total = 0;
    for (WalkNode const& node : nodes)
        total += subtreeSize(node);
    std::size_t first = p->children.size();
    p->children.reserve(first + nodes.size());
    // Only the old children are present now and all have ids. The reservation then keeps the
    // pushes below from moving them again.
    reindexChildren(*p);
    growIndex(total);
    for (WalkNode& node : nodes)
        p->children.push_back(std::move(node));
    // Numbered after the last push, when every new child is in its final place.
    for (std::size_t i = first; i < p->children.size(); ++i)
        numberSubtree(p->children[i], parent);
    nodes.clear();
}

std::optional<DiffNode> ResultTree::nodeView(NodeId id, FilterMask filter) const
{
    WalkNode const* node = find(id);
    if (!node)
        return std::nullopt;
    DiffNode view;
    view.id = id;
    view.name = toValidUtf8(node->name());
    view.relPath = relPathOf(id);
    view.left = node->left();
    view.right = node->right();
    view.status = node->status;
    view.newer = node->newer;
    view.error = node->error;
    view.summary = node->summary();
    // Depends on the filter: a folder whose subtrees all fall outside it is reported as having no
    // children.
    view.hasChildren = std::any_of(node->children.begin(), node->children.end(),
        [filter](WalkNode const& child) { return (child.subtreeMask & filter) != 0; });
    return view;
}

std::string ResultTree::relPathOf(NodeId id) const
{
    WalkNode const* node = find(id);
    if (!node || id == 0)
        return {};
    std::vector<std::string_view> names;
    // Climbs to the root, whose own name is left out, and then joins the names in reverse. Unlike
    // sidePath, the result is made valid UTF-8, so it is for showing and not for opening files.
    for (; node && node->parent != NO_NODE; node = find(node->parent))
        names.push_back(node->name());
    std::string out;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!out.empty())
            out.push_back(platform::PATH_SEPARATOR);
        appendValidUtf8(out, *it);
    }
    return out;
}

// The names from the root down as spelled on one side, in raw bytes. The views point into the
// items' names and last as long as those do. The root gives an empty list, an unknown id nothing.
std::optional<std::vector<std::string_view>> ResultTree::sideNames(NodeId id, Side side) const
{
    WalkNode const* node = find(id);
    if (!node)
        return std::nullopt;
    std::vector<std::string_view> names;
    for (; node && node->parent != NO_NODE; node = find(node->parent))
        names.push_back(side == Side::Right && node->rightName() ? *node->rightName() : node->name());
    std::reverse(names.begin(), names.end());
    return names;
}

// Joins the side's root with its own spelling of each level. It does not check that the item is
// present on that side, so the path may name something absent there.
std::optional<std::string> ResultTree::sidePath(NodeId id, Side side) const
{
    auto names = sideNames(id, side);
    if (!names)
        return std::nullopt;
    std::string out = side == Side::Left ? m_leftRoot : m_rightRoot;
    for (std::string_view name : *names)
        out = platform::joinPath(out, name);
    return out;
}

// Empties the index slots of the item and everything below it, after which find() returns null for
// those ids. Must run while the items still exist, as it reads their ids and children.
void ResultTree::releaseSubtree(WalkNode& top)
{
    std::vector<WalkNode*> stack{&top};
    while (!stack.empty()) {
        WalkNode* node = stack.back();
        stack.pop_back();
        m_index[node->id] = nullptr;
        for (WalkNode& child : node->children)
            stack.push_back(&child);
    }
}

// Drops everything below an item and releases the memory, while the item keeps its id and place.
void ResultTree::detachChildren(NodeId id)
{
    WalkNode* node = find(id);
    if (!node)
        return;
    for (WalkNode& child : node->children)
        releaseSubtree(child);
    node->children.clear();
    node->children.shrink_to_fit();
}

void ResultTree::removeItem(NodeId id)
{
    WalkNode* node = find(id);
    // The root has no parent list to be erased from, so it is left alone like an unknown id.
    if (!node || node->parent == NO_NODE)
        return;
    WalkNode* parent = find(node->parent);
    assert(parent);
    releaseSubtree(*node);
    // The children are contiguous, so the pointer difference is the item's position. Erasing
    // position 1 of 4 moves 2 and 3 down to 1 and 2; from then on `node` no longer means the
    // removed item, and the moved siblings need repointing.
    auto it = parent->children.begin() + (node - parent->children.data());
    parent->children.erase(it);
    reindexChildren(*parent);
}

}
