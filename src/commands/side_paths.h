#pragma once

#include "commands/app_state.h"
#include "engine/result_tree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace foldmatch::commands {

// From the ids the page sends to the paths the file actions take, read off the stored comparison.

// One selected item that exists on the side an action works on.
struct ResolvedItem {
    engine::NodeId id = 0;
    std::string path;
};

struct Resolution {
    std::vector<ResolvedItem> items; // ascending ids
    std::uint64_t skipped = 0;       // outermost selected items without a path on the side
};

inline engine::Side otherSide(engine::Side side)
{
    return side == engine::Side::Left ? engine::Side::Right : engine::Side::Left;
}

// "left" or "right", for the messages that name a side.
std::string sideText(engine::Side);

std::string const& sideRoot(engine::ResultTree const&, engine::Side);

// The item's path on `side` when it exists there according to the stored tree. The caller holds the
// result lock.
std::optional<std::string> existingSidePath(engine::ResultTree const&, engine::NodeId, engine::Side);
// The nearest folder above `id` that exists on `side` (the one a copy there makes its way into, and
// compares again afterwards), or nothing when the stored tree no longer leads to one. The caller holds
// the result lock.
std::optional<engine::NodeId> nearestFolderOnSide(engine::ResultTree const&, engine::NodeId id, engine::Side);
// The outermost given ids that exist on `side`, and how many of the outermost ones do not. The caller
// holds the result lock.
Resolution resolveOnSide(engine::ResultTree const&, std::vector<engine::NodeId> const& ids, engine::Side);

// The selection resolved on one side under the result lock, with that side's compared root and the
// parent of each resolved item (the folder to compare again after an action).
struct SideSelection {
    Resolution resolution;
    std::string root;
    std::vector<engine::NodeId> parents;
};

// Takes the result lock; "STALE" when `generation` is not the stored comparison's.
Result<SideSelection, Rejection> resolveSelection(AppState&, std::uint64_t generation,
    std::vector<engine::NodeId> const& ids, engine::Side);

// The resolved items' paths, moved out, in the same order.
std::vector<std::string> takePaths(Resolution&);

}
