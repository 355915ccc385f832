/*
 * Answers for POSIX systems what the portable path rules ask of the platform: the separator, the
 * home folder and the working folder.
 */
#include "platform/paths.h"

#include "base/messages.h"
#include "platform/paths_system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace foldmatch::platform {

PathStyle const NATIVE_PATH_STYLE = PathStyle::Posix;
char const PATH_SEPARATOR = '/';
std::string_view const PATH_SEPARATOR_TEXT = "/";

std::optional<std::string> os::homeFolder()
{
    if (char const* home = std::getenv("HOME"); home && *home == '/')
        return std::string(home);
    // The account database is asked when HOME is unset, empty or relative, so a relative folder
    // never gets out.
    if (passwd const* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir == '/')
        return std::string(pw->pw_dir);
    return std::nullopt;
}

std::optional<std::string> os::windowsFullPath(std::string const&)
{
    return std::nullopt;
}

Result<std::string> workingFolder()
{
    std::string buffer(256, '\0');
    // Doubles the buffer, 256 to 512 to 1024, for as long as getcwd finds it too short.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return Error{errno, messages::fillIn(messages::WORKING_FOLDER_UNREADABLE, std::strerror(errno))};
        buffer.resize(buffer.size() * 2);
    }
    // Drops the NUL padding after the path.
    buffer.resize(std::strlen(buffer.c_str()));
    // Linux marks a removed working folder so; it cannot anchor a relative path.
    if (buffer.empty() || buffer.front() != '/')
        return Error{ENOENT, std::string(messages::WORKING_FOLDER_REMOVED)};
    return buffer;
}

}
