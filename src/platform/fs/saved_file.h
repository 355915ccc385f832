#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

namespace foldmatch::platform {

// Writes `bytes` to `path` so that readers see the old file or the whole new one, never a part: a
// hidden temporary file in the same folder takes the bytes and is flushed, then renamed over `path`. On
// any failure the temporary file is removed and `path` is left as it was. Only a regular file is replaced,
// keeping its permission bits; anything else under the name (a device, a pipe, a folder, a link, which
// a rename would put a file in place of) is refused with "{path}: not a regular file; choose another
// name". A new file gets the usual mode (0666 less the umask). The error names `path`.
Result<void> writeFileReplacing(std::string const& path, std::string_view bytes);

// The whole content of a file of the program's own (a few kilobytes at most); the error's code is the
// system's (ENOENT when there is no such file).
Result<std::string> readSmallFile(std::string const& path);

// A folder of the program's own (the log's) and the folders above it; fails unless it exists afterwards.
Result<void> makeOwnFolder(std::string const& path);

// The errno value a missing file gives, so that callers need no system header.
extern int const FILE_MISSING_CODE;

}
