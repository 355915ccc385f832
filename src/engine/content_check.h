#pragma once

#include "engine/model.h"
#include "engine/progress.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace foldmatch::engine {

// A quick comparison trusts size and time; the content check reads the pairs it called the same and turns
// those whose bytes differ into "different", so that the tree ends as a content comparison would have
// built it. It runs in three steps, so that a caller sharing the tree holds the result lock only briefly:
// planContentCheck (lock held), checkFolderContents (no lock), applyVerdicts (lock held).

// One file pair to read: its id and its names on each side.
struct CheckFile {
    NodeId id = 0;
    std::string leftName;
    std::string rightName;
};

// The files to read in one folder pair, with the names leading to it from each root.
struct CheckFolder {
    NodeId folder = 0;
    std::vector<std::string> leftNames;
    std::vector<std::string> rightNames;
    std::vector<CheckFile> files;
};

struct CheckPlan {
    std::vector<CheckFolder> folders; // in display order, depth first
    std::uint64_t files = 0;
    // The tree's arena length when planned: a refresh since then walked folders again, as new items from
    // here on, which the plan does not hold.
    std::size_t arenaSize = 0;
};

// What the check found out about one pair that is not the same after all: an error when a side could not
// be read (marked as the content comparison marks it), none when the bytes differ.
struct CheckVerdict {
    NodeId id = 0;
    ItemError error;
};

// Every file pair the tree holds as "same" without an error (the quick mode's verdict), grouped by folder;
// with `from`, only those whose id is `from` or above (the items a refresh added since a plan whose
// arenaSize was `from`). Caller holds the result lock.
CheckPlan planContentCheck(ResultTree const& tree, NodeId from = 0);

// Reads the folder's file pairs side by side (without any lock: the tree is not touched) and returns the
// verdicts of those that differ or cannot be read. Adds 1 to `checked` after each pair. Returns early once
// the stop flag is set; the pair being read then is left out, whatever its reads gave.
std::vector<CheckVerdict> checkFolderContents(std::string const& leftRoot, std::string const& rightRoot,
    CheckFolder const& folder, ProgressShared& progress, std::atomic<std::uint64_t>& checked);

// Turns each still-present "same" file pair of `verdicts` into "different" (with its error) and rolls
// every folder above it up again, so that the tree stays consistent after each batch. Pairs that a
// refresh has removed or re-judged since the plan are skipped. Returns the ids changed, ascending.
// Caller holds the result lock.
std::vector<NodeId> applyVerdicts(ResultTree& tree, std::span<CheckVerdict const> verdicts);

// After the last batch of a check that read every planned pair: the tree counts as content-compared from
// now on (refreshes walk in content mode). Caller holds the result lock.
void finishContentCheck(ResultTree& tree);

struct CheckOutcome {
    std::uint64_t checked = 0;
    std::uint64_t changed = 0;
    bool stopped = false;
};

// How far checkContentsInPlace has come, for a progress line on another thread.
struct CheckCounts {
    std::atomic<std::uint64_t> checked{0};
    std::atomic<std::uint64_t> total{0}; // set once the plan is made
};

// The three steps in one go on a tree nobody else uses (the command-line program's).
CheckOutcome checkContentsInPlace(ResultTree& tree, ProgressShared& progress, CheckCounts& counts);

// Below this many same-looking file pairs a shared time says nothing.
inline constexpr std::uint64_t SHARED_TIME_MIN_PAIRS = 100;

// Many same-looking pairs carrying one modification time (an archive's fixed stamp) make the quick
// mode's verdict worthless: the time cannot tell an edit.
struct SharedTime {
    std::int64_t modifiedMs = 0; // the shared time, to the second
    std::uint64_t files = 0;     // same-looking pairs whose left time lies in that second
    std::uint64_t sameLooking = 0;
};

// The second most same-looking file pairs share, when at least half of at least SHARED_TIME_MIN_PAIRS
// do. Caller holds the result lock.
std::optional<SharedTime> sharedModifiedTime(ResultTree const& tree);

}
