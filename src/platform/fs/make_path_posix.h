#pragma once

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace foldmatch::platform {

// mkdir -p of a folder of the program's own (the log's, the journal's), each folder made with `mode`;
// true when the folder exists afterwards. Links in the user's own settings are followed.
inline bool makeFolderPath(std::string const& path, mode_t mode)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeFolderPath(path.substr(0, slash), mode))
        return false;
    if (::mkdir(path.c_str(), mode) == 0)
        return true;
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}
