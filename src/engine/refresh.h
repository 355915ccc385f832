#pragma once

#include "engine/model.h"

#include <optional>
#include <vector>

namespace foldmatch::engine {

// The given ids that are in range, not removed, not the root and not inside another given id; ascending.
std::vector<NodeId> outermostIds(ResultTree const& tree, std::vector<NodeId> const& ids);

// Compares the named folders again in place, with the tree's own options, after files were copied or
// deleted: each outermost one is walked afresh (its old children removed, the new ones appended with new
// ids), a folder gone from both sides is dropped from its parent, and every ancestor is rolled up again.
// Id 0 walks the whole tree again. Ids out of range or removed are skipped. Cannot be cancelled. Returns
// the root's view under filter 15, or nothing when the tree has no root.
std::optional<DiffNode> refreshSubtrees(ResultTree& tree, std::vector<NodeId> ids);

}
