#pragma once

#include "base/result.h"

#include <optional>
#include <string>

namespace foldmatch::platform {

class ActionProgress;

// Removes the entry `path` and everything below it without following a link or entering another mount,
// working relative to open folder descriptors. `base` is a folder that `path` lies in (the compared
// root): the folders between it and the entry are opened without following links too, so a folder
// swapped for a link since the comparison is never entered. A mount root met on the way (a bind mount
// included) is neither entered nor unmounted: removing it fails as busy and what is mounted there stays.
// A folder without its owner's write bit gets it for the removal, and its own mode back when it stays
// (a warning is logged when either fails). Keeps the first failure, "{entry}: {text}" naming the entry
// that failed with its errno, and removes what it can.
//
// Every removed entry advances `progress`'s itemsDone, and a stop it asks for is seen between entries,
// also deep inside a folder. The removal then ends at once (what was removed stays removed) and
// `stopped` is set; `failure` is the first failure met before, if any.
struct RemoveRun {
    std::optional<Error> failure;
    bool stopped = false;
};
RemoveRun removeTree(std::string const& base, std::string const& path, ActionProgress& progress);

}
