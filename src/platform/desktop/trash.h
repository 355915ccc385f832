#pragma once

#include "base/result.h"
#include "platform/desktop/shell_error.h"

#include <string>

namespace foldmatch::platform {

// Whether the path's volume has a usable trash (the path itself, not following a link); false when that
// cannot be told.
bool canTrash(std::string const& path);

// Moves the entry itself (never a link's target) to the user's trash. The folders between the compared
// root `root` and the entry are opened without following a link, and the trash is asked only when the
// entry's folder path still leads to the folder so opened; otherwise it is refused with
// "Cannot move {path} to the trash: {folder}: {file-system error text}". The trash takes a path, so a
// swap in the instant between that check and its own lookup is not caught.
Result<void, ShellError> trashItem(std::string const& root, std::string const& path);

class Folder;
// The same for an entry of the open folder `parent`, whose full path is `path`.
Result<void, ShellError> trashInFolder(Folder const& parent, std::string const& path);

}
