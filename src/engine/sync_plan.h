#pragma once

#include "engine/model.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace foldmatch::engine {

// Which side a synchronization takes each item from: one side for everything, or for each different
// item the side its `newer` names (one-sided items then go to the side that lacks them).
enum class SyncFrom : std::uint8_t { Left, Right, Newer };

enum class SyncAction : std::uint8_t {
    Copy,    // an item missing on the target: copied whole (a one-sided folder is one step)
    Replace, // a different file: the source's copy takes the target's place, the old one goes to the trash
    Remove,  // an item only on the target (mirror): moved to the trash whole
    Skip,    // left alone and told why (SkipReason)
};

// Why a step is Skip; None on every other step. The page counts and names each kind apart, because
// "skipped" alone would hide which of them needs the user's hand.
enum class SkipReason : std::uint8_t {
    None,
    TypeMismatch, // a file against a folder
    Unreadable,   // a file that could not be read on one side
    NotListed,    // a folder that could not be listed on one side, or an item inside one
    SameTime,     // SyncFrom::Newer: a different file with neither side newer (times within the tolerance)
};

struct SyncStep {
    NodeId id = 0;
    SyncAction action = SyncAction::Skip;
    // Copy and Replace: the side copied from; Remove: the side the item is removed from.
    Side side = Side::Left;
    SkipReason skip = SkipReason::None;
};

// The skipped steps by reason; their sum is SyncPlan::conflicts.
struct SkipCounts {
    std::uint64_t typeMismatch = 0;
    std::uint64_t unreadable = 0;
    std::uint64_t notListed = 0;
    std::uint64_t sameTime = 0;
};

// What a synchronization would do, worked out from the stored comparison alone (nothing on disk is
// looked at). Steps are in display order.
//
// Counting: a one-sided folder copied or removed whole is one step; a folder present on both sides is
// never a step of its own, only the items inside it that act are. `same` is the number of identical
// files (the comparison's "same" count) among what was looked at, whatever the filter. `bytes` is what
// the copies write: a copied folder's whole size on its side, a replaced file's source size.
struct SyncPlan {
    std::vector<SyncStep> steps;
    std::uint64_t copy = 0;
    std::uint64_t replace = 0;
    std::uint64_t remove = 0;
    std::uint64_t bytes = 0;
    std::uint64_t same = 0;
    std::uint64_t conflicts = 0;
    SkipCounts skipped;
};

// The plan for the outermost of `ids` (0 anywhere among them: the whole comparison). Only items whose
// status bit is in `filter` act (a file against a folder goes by the different bit). An item only on
// the side copied from is copied; one only on the target is removed when `mirror` (never with
// SyncFrom::Newer) and left alone otherwise. Skipped (counted in `conflicts` and, by reason, in
// `skipped`): a file against a folder; a file that could not be read; a folder that could not be listed
// on one side, with all it holds, as what it holds is not known (also an item selected inside such a
// folder); with SyncFrom::Newer, a different file with no newer side. The caller holds the result lock.
SyncPlan planSync(ResultTree const& tree, std::vector<NodeId> const& ids, SyncFrom from, bool mirror, FilterMask filter);

}
