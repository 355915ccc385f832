/*
 * Keeps a folder's children and the storage of their names together in one FolderPart, which is
 * made only when something is first added or reserved. Reading an empty list works without a part,
 * while indexing and erasing need one that exists.
 */
#include "engine/walk_node.h"

namespace foldmatch::engine {

namespace {

std::vector<WalkNode>& noItems()
{
    // Never changed: the begin and end of a list that has no part yet.
    static std::vector<WalkNode> none;
    // Begin and end must come from the same vector, or a loop over an empty list would compare
    // unrelated iterators.
    return none;
}

}

ChildList::~ChildList() = default;

FolderPart& ChildList::part()
{
    if (!m_part)
        m_part = std::make_unique<FolderPart>();
    return *m_part;
}

ChildList::iterator ChildList::begin() { return m_part ? m_part->items.begin() : noItems().begin(); }
ChildList::iterator ChildList::end() { return m_part ? m_part->items.end() : noItems().end(); }
ChildList::const_iterator ChildList::begin() const { return m_part ? m_part->items.cbegin() : noItems().cbegin(); }
ChildList::const_iterator ChildList::end() const { return m_part ? m_part->items.cend() : noItems().cend(); }
std::size_t ChildList::size() const { return m_part ? m_part->items.size() : 0; }
std::size_t ChildList::capacity() const { return m_part ? m_part->items.capacity() : 0; }
WalkNode& ChildList::operator[](std::size_t i) { return m_part->items[i]; }
WalkNode const& ChildList::operator[](std::size_t i) const { return m_part->items[i]; }
WalkNode* ChildList::data() { return m_part ? m_part->items.data() : nullptr; }

void ChildList::push_back(WalkNode&& item)
{
    FolderPart& p = part();
    // The names move into this list's part first, so the stored item does not depend on the part
    // it came from.
    item.moveNamesInto(p);
    p.items.push_back(std::move(item));
}

// The reference holds only until the items are next moved, as by an append beyond the capacity.
WalkNode& ChildList::appendNamed(std::string_view name, std::optional<std::string_view> rightName)
{
    FolderPart& p = part();
    WalkNode& item = p.items.emplace_back();
    item.setStoredNames(p, name, rightName);
    return item;
}

void ChildList::reserve(std::size_t n)
{
    // Reserving nothing creates no part.
    if (n > capacity())
        part().items.reserve(n);
}

void ChildList::reserveNames(std::size_t bytes)
{
    if (bytes > 0)
        part().store({}, bytes);
}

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
    // Names can go only once no item is left to use them; clear() alone keeps them.
    if (m_part->items.empty())
        m_part->freeNames();
}

ChildList::iterator ChildList::erase(iterator at)
{
    return m_part->items.erase(at);
}

}
