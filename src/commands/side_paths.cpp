/*
 * Finds where items of the stored comparison lie on one side. A selection is cut down to its
 * outermost items, which are split into those with a path there and a count of the rest.
 * resolveSelection does this under the result access and returns copies, so its callers need no
 * tree afterwards.
 */
#include "commands/side_paths.h"

#include "engine/refresh.h"

namespace foldmatch::commands {

using engine::NodeId;
using engine::Side;

std::string sideText(Side side) { return std::string(engine::sideName(side)); }

std::string const& sideRoot(engine::ResultTree const& tree, Side side)
{
    return side == Side::Left ? tree.leftRoot() : tree.rightRoot();
}

std::optional<std::string> existingSidePath(engine::ResultTree const& tree, NodeId id, Side side)
{
    engine::WalkNode const* node = tree.find(id);
    if (!node || !node->side(side))
        return std::nullopt;
    return tree.sidePath(id, side);
}

// The climb starts at the parent, so the item itself is never the answer; running out of parents
// gives nothing.
std::optional<NodeId> nearestFolderOnSide(engine::ResultTree const& tree, NodeId id, Side side)
{
    engine::WalkNode const* node = tree.find(id);
    if (!node || node->parent == engine::NO_NODE)
        return std::nullopt;
    NodeId ancestor = node->parent;
    while (!existingSidePath(tree, ancestor, side)) {
        engine::WalkNode const* a = tree.find(ancestor);
        if (!a || a->parent == engine::NO_NODE)
            return std::nullopt;
        ancestor = a->parent;
    }
    return ancestor;
}

Resolution resolveOnSide(engine::ResultTree const& tree, std::vector<NodeId> const& ids, Side side)
{
    Resolution out;
    std::vector<NodeId> outer = engine::outermostIds(tree, ids);
    for (NodeId id : outer)
        if (auto path = existingSidePath(tree, id, side))
            out.items.push_back({id, std::move(*path)});
    // Three outermost ids of which two have a path give 1; ids inside another selected item are
    // not counted.
    out.skipped = outer.size() - out.items.size();
    return out;
}

Result<SideSelection, Rejection> resolveSelection(AppState& state, std::uint64_t generation,
    std::vector<NodeId> const& ids, Side side)
{
    ResultAccess access = TRY(currentResult(*state.result, generation));
    engine::ResultTree const& tree = access->tree;
    SideSelection out;
    out.resolution = resolveOnSide(tree, ids, side);
    // parents[i] belongs to items[i]. find() cannot fail here, as each id was just found in the
    // same tree.
    for (ResolvedItem const& item : out.resolution.items)
        out.parents.push_back(tree.find(item.id)->parent);
    out.root = sideRoot(tree, side);
    return out;
}

// The items stay behind with moved-from paths, so read those before this call.
std::vector<std::string> takePaths(Resolution& resolution)
{
    std::vector<std::string> paths;
    for (ResolvedItem& item : resolution.items)
        paths.push_back(std::move(item.path));
    return paths;
}

}
