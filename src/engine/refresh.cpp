#include "engine/refresh.h"

#include "engine/progress.h"
#include "engine/walk.h"

#include <algorithm>
#include <unordered_set>

namespace foldmatch::engine {

std::vector<NodeId> outermostIds(ResultTree const& tree, std::vector<NodeId> const& ids)
{
    std::unordered_set<NodeId> set;
    for (NodeId id : ids)
        if (id != 0 && tree.find(id))
            set.insert(id);
    std::vector<NodeId> kept;
    for (NodeId id : set) {
        bool inside = false;
        for (NodeId up = tree.find(id)->parent; up != NO_NODE && !inside; up = tree.find(up)->parent)
            inside = set.contains(up);
        if (!inside)
            kept.push_back(id);
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

namespace {

void rollUpAncestors(ResultTree& tree, NodeId from)
{
    for (NodeId id = from; id != NO_NODE;) {
        WalkNode* node = tree.find(id);
        rollUp(*node);
        id = node->parent;
    }
}

std::optional<std::string> realFolderPath(ResultTree const& tree, NodeId id, Side side)
{
    auto path = tree.sidePath(id, side);
    if (path && isRealFolder(*path))
        return path;
    return std::nullopt;
}

}

std::optional<DiffNode> refreshSubtrees(ResultTree& tree, std::vector<NodeId> ids)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<NodeId> work = !ids.empty() && ids.front() == 0 ? std::vector<NodeId>{0} : outermostIds(tree, ids);

    for (NodeId id : work) {
        if (!tree.find(id))
            continue;
        auto leftPath = realFolderPath(tree, id, Side::Left);
        auto rightPath = realFolderPath(tree, id, Side::Right);
        tree.detachChildren(id);
        WalkNode* node = tree.find(id);
        if (!leftPath && !rightPath) {
            // The root keeps its last counters: there is nothing left to compare it with.
            if (id != 0) {
                NodeId parent = node->parent;
                tree.removeItem(id);
                rollUpAncestors(tree, parent);
            }
            continue;
        }
        WalkNode fresh;
        fresh.setNames(std::string(node->name()), node->rightName());
        if (leftPath)
            fresh.setSide(Side::Left, folderOwnMeta(*leftPath));
        if (rightPath)
            fresh.setSide(Side::Right, folderOwnMeta(*rightPath));
        ProgressShared unobserved;
        walkFolderPair(leftPath, rightPath, fresh, tree.options(), unobserved);

        tree.appendChildren(id, std::move(fresh.children));
        node = tree.find(id);
        node->sides = fresh.sides;
        node->summary = fresh.summary;
        node->error = fresh.error;
        node->status = fresh.status;
        node->subtreeMask = fresh.subtreeMask;
        rollUpAncestors(tree, node->parent);
    }
    return tree.nodeView(0, FILTER_ALL);
}

}
