#include "engine/refresh.h"

#include "engine/progress.h"
#include "engine/walk.h"

#include <algorithm>
#include <memory>
#include <string_view>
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

// The folder reached from `root` through `names`: the root folder may be a link (as when it was
// compared), nothing below it may be.
Result<platform::Folder> openAlong(std::string const& root, std::vector<std::string_view> const& names)
{
    platform::Folder folder = TRY(platform::Folder::openRoot(root));
    for (std::string_view name : names)
        folder = TRY(folder.openChild(name));
    return folder;
}

// The item's folder on `side`, opened from the root one name at a time. Absent (no path) when any step
// fails, so a folder that is gone, or has become a link or another mount, is no folder of this tree any
// more.
OpenSide openItemFolder(ResultTree const& tree, NodeId id, Side side)
{
    auto path = tree.sidePath(id, side);
    auto names = tree.sideNames(id, side);
    if (!path || !names)
        return {};
    auto folder = openAlong(side == Side::Left ? tree.leftRoot() : tree.rightRoot(), *names);
    if (!folder)
        return {};
    OpenSide opened{std::move(path), std::make_shared<platform::Folder const>(folder.release())};
    opened.comparedRoot = names->empty();
    return opened;
}

std::optional<EntryMeta> ownMeta(OpenSide const& side)
{
    if (!side.folder)
        return std::nullopt;
    auto meta = side.folder->meta();
    return EntryMeta{meta ? meta->modifiedMs : std::nullopt, 0, true};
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
        OpenSide left = openItemFolder(tree, id, Side::Left);
        OpenSide right = openItemFolder(tree, id, Side::Right);
        tree.detachChildren(id);
        WalkNode* node = tree.find(id);
        if (!left.folder && !right.folder) {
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
        fresh.setSide(Side::Left, ownMeta(left));
        fresh.setSide(Side::Right, ownMeta(right));
        ProgressShared unobserved;
        walkOpenFolders(std::move(left), std::move(right), fresh, tree.options(), unobserved);

        // The summary lives with the child list, which the tree takes over.
        Summary summary = fresh.summary();
        tree.appendChildren(id, std::move(fresh.children));
        node = tree.find(id);
        node->sides = fresh.sides;
        node->setSummary(summary);
        node->error = fresh.error;
        node->status = fresh.status;
        node->subtreeMask = fresh.subtreeMask;
        rollUpAncestors(tree, node->parent);
    }
    return tree.nodeView(0, FILTER_ALL);
}

}
