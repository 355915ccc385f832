#pragma once

#include "base/result.h"
#include "engine/compare_error.h"
#include "engine/listing.h"
#include "engine/model.h"
#include "engine/progress.h"

#include <optional>
#include <string>

namespace foldmatch::engine {

// Lists both sides of `node` (whose own sides and names are set), pairs, classifies, walks sub-folder
// pairs in parallel, sorts the children into display order and rolls the node up. Returns at once,
// without children, when the stop flag is set. The two given paths are opened following links (they
// are roots); every folder below is opened from its parent without following one.
void walkFolderPair(std::optional<std::string> const& leftPath, std::optional<std::string> const& rightPath,
    WalkNode& node, CompareOptions const& options, ProgressShared& progress);

// walkFolderPair on folders already open.
void walkOpenFolders(OpenSide left, OpenSide right, WalkNode& node, CompareOptions const& options, ProgressShared& progress);

// Derives a folder's sizes, summary, mask and status from its final children.
void rollUp(WalkNode& node);

// Checks both roots, walks them and numbers the result into a fresh tree (root id 0).
Result<ResultTree, CompareError> compareFolders(std::string const& leftRoot, std::string const& rightRoot,
    CompareOptions options, ProgressShared& progress);

}
