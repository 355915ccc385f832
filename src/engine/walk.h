#pragma once

#include "engine/model.h"
#include "engine/progress.h"
#include "platform/fs/folder.h"

#include <memory>

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace foldmatch::engine {

// Lists both sides of `node` (whose own sides and names are set), pairs, classifies, walks sub-folder
// pairs in parallel, sorts the children into display order and rolls the node up. Returns at once,
// without children, when the stop flag is set. The two given paths are opened following links (they
// are roots); every folder below is opened from its parent without following one.
void walkFolderPair(std::optional<std::string> const& leftPath, std::optional<std::string> const& rightPath,
    WalkNode& node, CompareOptions const& options, ProgressShared& progress);

// One side of a folder pair whose folders the caller has opened: `path` is shown as progress and names
// the side's presence; `folder` is null when it could not be opened (the listing then fails).
struct OpenSide {
    std::optional<std::string> path;
    std::shared_ptr<platform::Folder const> folder;
};

// walkFolderPair on folders already open.
void walkOpenFolders(OpenSide left, OpenSide right, WalkNode& node, CompareOptions const& options, ProgressShared& progress);

// Derives a folder's sizes, summary, mask and status from its final children.
void rollUp(WalkNode& node);

enum class CompareErrorKind { Cancelled, SameFolder, Nested, NotAFolder };

struct CompareError {
    CompareErrorKind kind;
    std::string path; // NotAFolder: the path as given
};

// The text the user reads for a failed comparison ("CANCELLED" is a code the page tells apart).
std::string describeCompareError(CompareError const&);

// Checks both roots, walks them and numbers the result into a fresh tree (root id 0).
std::variant<ResultTree, CompareError> compareFolders(std::string const& leftRoot, std::string const& rightRoot,
    CompareOptions options, ProgressShared& progress);

// The path itself, links not followed, is a folder (a mount root counts).
bool isRealFolder(std::string const& path);

// A compared folder's own metadata: a folder of size 0 with its modification time, links followed; the
// time is unknown when the query fails.
EntryMeta folderOwnMeta(std::string const& path);

}
