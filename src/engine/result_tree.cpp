/*
 * Holds the comparison result as nodes owned by their parents' child lists, plus an index from id
 * to node address. Appending numbers new nodes by extending the index; removing clears slots but
 * never shrinks it, so an id is not given out twice. Nodes refer to their parent by id, which
 * stays valid when a node moves, whereas the index holds raw addresses. Whatever moves a child
 * list's elements must therefore repoint their slots before the next lookup. Paths and views are
 * built on request by climbing the parent ids.
 */
#include "engine/result_tree.h"

#include "base/utf8.h"
#include "engine/unreadable.h"
#include "platform/paths.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace foldmatch::engine {

ResultTree::ResultTree(std::string leftRoot, std::string rightRoot, CompareOptions options)
    : m_leftRoot(std::move(leftRoot))
    , m_rightRoot(std::move(rightRoot))
    , m_options(std::move(options))
{
}

// Null for an id out of range and for a removed one, whose slot is cleared. The pointer lasts only
// until the child list holding the node grows or shrinks.
WalkNode const* ResultTree::find(NodeId id) const
{
    return id < m_index.size() ? m_index[id] : nullptr;
}

WalkNode* ResultTree::find(NodeId id)
{
    return id < m_index.size() ? m_index[id] : nullptr;
}

namespace {

// Counts a folder's children at the folder, so childless items are never pushed. A folder with two
// files and a subfolder of three files gives 1 + 3 + 3 = 7.
std::size_t subtreeSize(WalkNode const& top)
{
    // Explicit stacks: trees may be thousands of levels deep.
    std::size_t count = 1;
    std::vector<WalkNode const*> pending{&top};
    while (!pending.empty()) {
        WalkNode const* node = pending.back();
        pending.pop_back();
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
    // With 800 items and a full index, one more asks for max(801, 900) = 900 slots.
    if (!m_index.empty())
        needed = std::max(needed, m_index.size() + m_index.size() / 8);
    m_index.reserve(needed);
}

// Ids follow display order, each parent before its children: a root holding folder A (with file x)
// and file b gets 0 for the root, 1 for A, 2 for x and 3 for b.
void ResultTree::numberSubtree(WalkNode& top, NodeId parent)
{
    auto number = [&](WalkNode& node, NodeId parentId) {
        // NO_NODE marks a missing parent, so it must not become an item's id.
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
        // The position advances before the push below, which may reallocate the stack and leave
        // `frame` dangling.
        WalkNode& child = frame.node->children[frame.next++];
        number(child, frame.node->id);
        if (!child.children.empty())
            stack.push_back({&child, 0});
    }
}

// Only direct children are repointed: a moved node takes its child list along, and deeper nodes
// are expected to keep their addresses. Every child must already be numbered.
void ResultTree::reindexChildren(WalkNode& parent)
{
    for (WalkNode& child : parent.children)
        m_index[child.id] = &child;
}

NodeId ResultTree::appendSubtree(WalkNode&& node, std::optional<NodeId> parent)
{
    if (!parent) {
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
    // With room for all, the pushes below move no sibling, so the addresses indexed next stay
    // right. The new nodes are numbered only once they stand in their final place.
    p->children.reserve(first + nodes.size());
    reindexChildren(*p);
    growIndex(total);
    for (WalkNode& node : nodes)
        p->children.push_back(std::move(node));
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
    if (auto right = node->rightName())
        view.rightName = toValidUtf8(*right);
    view.relPath = relPathOf(id);
    view.left = node->left();
    view.right = node->right();
    view.status = node->status;
    view.newer = node->newer;
    view.error = node->error;
    if (node->error)
        view.errorText = unreadableText(node->error, node->isFolder());
    view.summary = node->summary();
    // A child's mask also covers what lies below it, so the direct children are enough.
    view.hasChildren = std::any_of(node->children.begin(), node->children.end(),
        [filter](WalkNode const& child) { return (child.subtreeMask & filter) != 0; });
    return view;
}

// Uses the left spelling where the two differ, and is empty for the root and for unknown ids.
std::string ResultTree::relPathOf(NodeId id) const
{
    WalkNode const* node = find(id);
    if (!node || id == 0)
        return {};
    std::vector<std::string_view> names;
    // The climb stops before the root, whose own name is no part of a relative path.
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

// Raw names from the root down, empty for the root itself. It does not check that the item exists
// on that side. The views borrow the tree's names, so they must be used before the tree changes.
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

// Clears the index slots only; the caller destroys the nodes afterwards, since their ids are read
// here.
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

// Leaves the ancestors' summaries and masks as they were; refreshSubtrees rolls them up
// afterwards. The root cannot be removed.
void ResultTree::removeItem(NodeId id)
{
    WalkNode* node = find(id);
    if (!node || node->parent == NO_NODE)
        return;
    WalkNode* parent = find(node->parent);
    assert(parent);
    releaseSubtree(*node);
    // Children lie contiguously, so the address difference is the position.
    auto it = parent->children.begin() + (node - parent->children.data());
    parent->children.erase(it);
    // Erasing shifts later siblings down: with children 1, 2 and 3, removing 2 moves 3 into its
    // place, and slot 3 must follow.
    reindexChildren(*parent);
}

}
