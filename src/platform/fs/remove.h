#pragma once

#include "base/result.h"

#include <string>

namespace foldmatch::platform {

// Removes the entry `path` and everything below it without following a link or entering another mount,
// working relative to open folder descriptors. `base` is a folder that `path` lies in (the compared
// root): the folders between it and the entry are opened without following links too, so a folder
// swapped for a link since the comparison is never entered. A folder without its owner's write bit gets
// it (a warning is logged when that fails). Keeps the first error and removes what it can.
Result<void> removeTree(std::string const& base, std::string const& path);

}
