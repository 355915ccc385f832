#pragma once

#include "base/result.h"
#include "platform/fs/os_error.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace foldmatch::platform {

// mkdir -p of a folder of the program's own (the log's, the journal's), each folder made with `mode`;
// fails unless the folder exists afterwards (ENOTDIR: something else holds its name). Links in the
// user's own settings are followed.
inline Result<void> makeFolderPath(std::string const& path, mode_t mode)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? Result<void>() : Result<void>(osError(ENOTDIR));
    std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        TRY(makeFolderPath(path.substr(0, slash), mode));
    if (::mkdir(path.c_str(), mode) == 0)
        return {};
    int code = errno;
    if (code == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return {};
    return osError(code);
}

// Writes all of `data` to `fd`, taking up where an interrupted or partial write left off (the program's
// own files: the log, the journal, a trash's info file).
inline Result<void> writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return osError(errno);
        if (n == 0)
            return osError(EIO); // a file that takes nothing more would be written to for ever
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}
