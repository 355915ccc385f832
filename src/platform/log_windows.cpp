#include "platform/log_system.h"

#include "platform/fs/os_error.h"
#include "platform/fs/wide_windows.h"

#include <windows.h>

namespace foldmatch::platform::os {

namespace {

bool isFolder(std::wstring const& path)
{
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder and the folders above it; true when it exists afterwards.
bool createFolderChain(std::wstring const& path)
{
    if (isFolder(path))
        return true;
    std::size_t cut = path.find_last_of(L"\\/");
    // Stop at the drive's root ("\\?\C:\") or the share ("\\?\UNC\server\share").
    if (cut != std::wstring::npos && cut > 7 && !createFolderChain(path.substr(0, cut)))
        return false;
    return ::CreateDirectoryW(path.c_str(), nullptr) || isFolder(path);
}

std::wstring fileIn(std::string const& folder, std::string_view name)
{
    return extendedPath(folder) + L"\\" + toWide(name);
}

Error lastError()
{
    return osError(static_cast<int>(::GetLastError()));
}

}

std::string environmentValue(char const* name)
{
    std::wstring wideName = toWide(name);
    DWORD n = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (n <= 1)
        return {};
    std::wstring value(n, L'\0');
    n = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), n);
    value.resize(n);
    return fromWide(value);
}

std::string userStateFolder()
{
    return {}; // LOCALAPPDATA is the place; without it, the temporary folder
}

std::string temporaryFolder()
{
    wchar_t buffer[MAX_PATH + 2];
    DWORD n = ::GetTempPathW(MAX_PATH + 2, buffer);
    std::string out = n ? fromWide(std::wstring_view(buffer, n)) : std::string();
    while (out.size() > 3 && (out.back() == '\\' || out.back() == '/'))
        out.pop_back();
    return out;
}

Result<void> makeLogFolder(std::string const& folder)
{
    if (!createFolderChain(extendedPath(folder)))
        return lastError();
    return {};
}

// Copies of the program that log at once append whole lines (each write lands at the end); the rare
// double rotation they may make costs a shorter old log, nothing more.
LogFolderLock::LogFolderLock(std::string const&) {}

LogFolderLock::~LogFolderLock() = default;

std::optional<std::uint64_t> fileSize(std::string const& folder, std::string_view name)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(fileIn(folder, name).c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    return (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

Result<void> renameReplacing(std::string const& folder, std::string_view from, std::string_view to)
{
    if (!::MoveFileExW(fileIn(folder, from).c_str(), fileIn(folder, to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return lastError();
    return {};
}

Result<void, AppendFailure> appendToFile(std::string const& folder, std::string_view name, std::string_view data)
{
    // Appending with other copies of the program that share the log: each write lands at the end.
    HANDLE file = ::CreateFileW(fileIn(folder, name).c_str(), FILE_APPEND_DATA,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return AppendFailure{true, lastError()};
    DWORD written = 0;
    bool ok = ::WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) && written == data.size();
    Error failure = ok ? Error{} : lastError();
    ::CloseHandle(file);
    if (!ok)
        return AppendFailure{false, std::move(failure)};
    return {};
}

}
