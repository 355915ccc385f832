#pragma once

// The absolute paths a journal record names, reached again by its recovery and its undo.

#include "platform/fs/fd.h"
#include "platform/fs/journal.h"

#include <optional>

#include <string>
#include <utility>

namespace foldmatch::platform {

// An absolute folder path opened (O_PATH) one component at a time without following a link: a folder
// swapped for a link since the record was written is not acted in.
Fd openFolderNoFollow(std::string const& path);

// The folder and the last name of an absolute path.
std::pair<std::string, std::string> splitPath(std::string const& path);

// Removes the trash info file at `path` (an absolute path) when it is there.
bool removeInfo(std::string const& path);

// Renames without replacing (errno EEXIST when the name is taken). A file system that has no such rename
// (FUSE drives answer EINVAL) is looked at first: only another program could take the name between the
// look and the rename.
bool renameNoReplace(int fromFolder, std::string const& from, int toFolder, std::string const& to);

// The entry `name` of the open `folder` as the journal keeps it, never following a link; nothing when
// it is not there (or `folder` is invalid).
std::optional<EntryFacts> entryFactsAt(int folder, std::string const& name);

}
