#pragma once

#include "engine/ignore.h"
#include "engine/status.h"
#include "engine/walk_node.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foldmatch::engine {

struct CompareOptions {
    std::vector<IgnorePattern> ignore;
    CompareMode mode = CompareMode::Quick;
};

// The page's view of one item. `name` and `relPath` are valid UTF-8.
struct DiffNode {
    NodeId id = 0;
    std::string name;
    // The right side's name where it is spelled otherwise than `name` (another case or Unicode form).
    std::optional<std::string> rightName;
    std::string relPath;
    std::optional<EntryMeta> left;
    std::optional<EntryMeta> right;
    Status status = Status::Same;
    std::optional<Side> newer;
    ItemError error;
    // Which side could not be read and why, for a person; empty when nothing failed.
    std::string errorText;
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
    // Once a content check has read every pair a quick comparison called the same, the tree holds content
    // verdicts, and a refresh must walk as a content comparison so as to keep them.
    void setMode(CompareMode mode) { m_options.mode = mode; }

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

}
