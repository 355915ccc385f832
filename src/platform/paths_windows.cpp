/*
 * Answers the portable path rules' questions through Win32 calls, working in wide strings and
 * converting at the edges.
 */
#include "platform/paths.h"

#include "base/messages.h"
#include "platform/fs/os_error.h"
#include "platform/fs/wide_windows.h"
#include "platform/paths_system.h"

#include <windows.h>

namespace foldmatch::platform {

PathStyle const NATIVE_PATH_STYLE = PathStyle::Windows;
char const PATH_SEPARATOR = '\\';
std::string_view const PATH_SEPARATOR_TEXT = "\\";

std::optional<std::string> os::homeFolder()
{
    return std::nullopt; // "~" is no path on Windows
}

std::optional<std::string> os::windowsFullPath(std::string const& path)
{
    std::wstring joined = toWide(path);
    // Asked with no buffer, the call counts the terminating null; once the path is written it does
    // not. For C:\a, n is 5 and then 4, so the resize drops the terminator.
    DWORD n = ::GetFullPathNameW(joined.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return std::nullopt;
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(joined.c_str(), n, full.data(), nullptr);
    full.resize(n);
    return fromWide(full);
}

Result<std::string> workingFolder()
{
    DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring buffer(n, L'\0');
    // Skipping the second call after a zero keeps the first call's error for GetLastError.
    n = n ? ::GetCurrentDirectoryW(n, buffer.data()) : 0;
    if (n == 0) {
        int code = static_cast<int>(::GetLastError());
        return Error{code, messages::fillIn(messages::WORKING_FOLDER_UNREADABLE, describeOsError(code))};
    }
    buffer.resize(n);
    return fromWide(plainPath(buffer));
}

}
