#pragma once

#include "base/result.h"
#include "engine/compare_error.h"
#include "engine/status.h"

#include <string>

namespace foldmatch::engine {

// Checks the two roots of a comparison: each resolves, links followed, to a folder, and neither is the
// other nor lies inside it.
Result<void, CompareError> checkRoots(std::string const& leftRoot, std::string const& rightRoot);

// A compared folder's own metadata: a folder of size 0 with its modification time, links followed; the
// time is unknown when the query fails.
EntryMeta folderOwnMeta(std::string const& path);

}
