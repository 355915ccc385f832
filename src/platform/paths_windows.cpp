#include "platform/paths.h"

#include "base/messages.h"
#include "platform/argument_text.h"
#include "platform/desktop/words.h"
#include "platform/fs/wide_windows.h"
#include "platform/fs/os_error.h"

#include <windows.h>

namespace foldmatch::platform {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A drive letter with a root ("C:\...") or a UNC path ("\\server\share...", "\\?\...").
bool isAbsolute(std::string_view s)
{
    if (s.size() >= 3 && isDriveLetter(s[0]) && s[1] == ':' && isSeparator(s[2]))
        return true;
    return s.size() >= 3 && isSeparator(s[0]) && isSeparator(s[1]) && !isSeparator(s[2]);
}

// Relative to the working folder as a whole: "Data", ".\Data", "..". A drive without a root ("C:Data")
// and a root without a drive ("\Data") depend on more than the working folder and are not taken.
bool isFolderRelative(std::string_view s)
{
    if (s.empty() || isSeparator(s[0]) || s[0] == '-')
        return false;
    return !(s.size() >= 2 && isDriveLetter(s[0]) && s[1] == ':');
}

}

std::string joinPath(std::string_view parent, std::string_view name)
{
    std::string out;
    out.reserve(parent.size() + 1 + name.size());
    out.append(parent);
    if (out.empty() || !isSeparator(out.back()))
        out.push_back(PATH_SEPARATOR);
    out.append(name);
    return out;
}

Result<std::string> validateFolderArgument(std::string_view text, std::string_view sideWord)
{
    auto reject = [&] {
        return Error{0, messages::fillIn(WORDS.enterFullFolderPath, sideWord)};
    };
    std::string_view s = unwrapArgument(text);
    if (s.empty() || s.front() == '-' || countCharacters(s) > MAX_PATH_CHARS || s.find('\0') != std::string_view::npos)
        return reject();
    if (s.size() == 2 && isDriveLetter(s[0]) && s[1] == ':')
        return std::string(s) + "\\";
    if (!isAbsolute(s))
        return reject();
    return std::string(s);
}

Result<std::string> validateCommandLineFolder(std::string_view text, std::string_view sideWord, std::string_view workingFolder)
{
    std::string_view s = unwrapArgument(text);
    if (!isFolderRelative(s) || !isAbsolute(workingFolder))
        return validateFolderArgument(text, sideWord);
    // "." and ".." are steps of the path's text on this system, taken before any link is followed.
    std::wstring joined = toWide(joinPath(workingFolder, s));
    DWORD n = ::GetFullPathNameW(joined.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return validateFolderArgument(text, sideWord);
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(joined.c_str(), n, full.data(), nullptr);
    full.resize(n);
    return validateFolderArgument(fromWide(full), sideWord);
}

Result<std::string> workingFolder()
{
    DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring buffer(n, L'\0');
    n = n ? ::GetCurrentDirectoryW(n, buffer.data()) : 0;
    if (n == 0) {
        int code = static_cast<int>(::GetLastError());
        return Error{code, messages::fillIn(messages::WORKING_FOLDER_UNREADABLE, describeOsError(code))};
    }
    buffer.resize(n);
    return fromWide(plainPath(buffer));
}

}
