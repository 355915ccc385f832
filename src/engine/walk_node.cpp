/*
 * Keeps each compared item's names, per-side failure codes and folder summary within a small fixed
 * size. Both names lie in one run of bytes, left then right, found by a pointer and two lengths.
 * That run is either a heap block the item owns or bytes in its folder's store, and an ownership
 * flag decides whether the item frees it. Names set on a loose item start in its own block and are
 * copied to the store when the item joins a list.
 */
#include "engine/walk_node.h"

#include <cassert>
#include <cstring>

namespace foldmatch::engine {

ItemError ItemError::on(Side side, int code)
{
    ItemError error;
    // Zero must keep meaning "no failure", so a code that does not fit becomes UNKNOWN: 13 is
    // kept, while 0, -1 and 300 are all stored as 0xFF.
    error.m_codes[index(side)] = code > 0 && code < UNKNOWN ? static_cast<std::uint8_t>(code) : UNKNOWN;
    return error;
}

ItemError ItemError::operator|(ItemError const& other) const
{
    ItemError both = *this;
    // Where both operands failed on the same side, the code from `other` wins.
    for (int i = 0; i < 2; ++i)
        if (other.m_codes[i] != 0)
            both.m_codes[i] = other.m_codes[i];
    return both;
}

int ItemError::code(Side side) const
{
    std::uint8_t code = m_codes[index(side)];
    return code == UNKNOWN ? 0 : code;
}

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
    // Both items point at the same block until here; without this reset both destructors would
    // free it.
    other.m_ownsNames = false;
    other.m_names = nullptr;
    other.m_nameLength = other.m_rightLength = 0;
}

WalkNode& WalkNode::operator=(WalkNode&& other) noexcept
{
    if (this == &other)
        return *this;
    // Must come before m_names is overwritten, or the old block would leak.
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

void WalkNode::freeOwnNames()
{
    if (m_ownsNames)
        delete[] m_names;
    m_ownsNames = false;
    m_names = nullptr;
}

void WalkNode::moveNamesInto(FolderPart& store)
{
    std::size_t total = std::size_t(m_nameLength) + m_rightLength;
    // Copied before the own block is freed, since that block may be the source. The lengths stay
    // valid because the layout does not change.
    char const* stored = store.store(std::string_view(m_names ? m_names : "", total));
    freeOwnNames();
    m_names = stored;
}

void WalkNode::setStoredNames(FolderPart& store, std::string_view name, std::optional<std::string_view> rightName)
{
    assert(name.size() <= 0xFFFF);
    bool distinct = rightName && *rightName != name;
    // Neither argument may view this item's own block, which is gone before the names are copied.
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

Summary WalkNode::summary() const
{
    // A folder on either side is enough; one that has no part yet reports an empty summary.
    if (sides.isDir(Side::Left) || sides.isDir(Side::Right))
        return children.m_part ? children.m_part->summary : Summary{};
    return summaryOf(status);
}

void WalkNode::setSummary(Summary const& summary)
{
    // For any other item the value is dropped, as its summary is derived from the status.
    if (sides.isDir(Side::Left) || sides.isDir(Side::Right))
        children.part().summary = summary;
}

// Every compared item costs this much in the tree, plus its id's index entry and its names.
static_assert(sizeof(void*) != 8 || sizeof(WalkNode) == 64);

bool WalkNode::isFolderPair() const
{
    return sides.has(Side::Left) && sides.has(Side::Right) && sides.isDir(Side::Left) && sides.isDir(Side::Right);
}

bool WalkNode::isFolder() const
{
    bool l = sides.has(Side::Left), r = sides.has(Side::Right);
    // A missing side does not count against it, but a folder facing a file fails, as does an item
    // on neither side.
    return (l || r) && (!l || sides.isDir(Side::Left)) && (!r || sides.isDir(Side::Right));
}

std::optional<std::string_view> WalkNode::rightName() const
{
    if (m_rightLength == 0)
        return std::nullopt;
    // With "a.txt" and "A.TXT" the lengths are 5 and 5, so the right name starts at byte 5.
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
    // Freed only after copying, so the arguments may view this item's current names.
    freeOwnNames();
    m_names = block;
    m_ownsNames = block != nullptr;
    m_nameLength = static_cast<std::uint16_t>(name.size());
    m_rightLength = static_cast<std::uint16_t>(rightLength);
}

}
