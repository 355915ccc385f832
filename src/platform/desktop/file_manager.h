#pragma once

#include "base/result.h"
#include "platform/desktop/shell_error.h"

#include <string>

namespace foldmatch::platform {

// Asks the desktop's file manager (the session bus service org.freedesktop.FileManager1) to open a
// folder, or to show a file selected in its folder. When the service is not there, the folder (a file's
// parent) is opened with the desktop's program for folders, never this one; when there is no other, that
// is the error (messages::NO_FOLDER_HANDLER). Blocking for at most a few seconds; any thread.
Result<void> showInFileManager(std::string const& path, bool isFolder);

// Asks the file manager to show the item's properties. Blocking for at most a few seconds; any thread.
Result<void> showItemProperties(std::string const& path);

// The call's answer did not come within its few seconds: the file manager may still act on it.
bool isLateReply(Error const&);

}
