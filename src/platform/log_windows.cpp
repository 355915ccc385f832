#include "platform/log.h"

#include "platform/fs/os_error.h"
#include "platform/fs/wide_windows.h"
#include "platform/local_time.h"
#include "platform/paths.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <mutex>

namespace foldmatch::platform {

namespace {

std::mutex g_logLock;

std::string envFolder(wchar_t const* name)
{
    DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (n <= 1)
        return {};
    std::wstring value(n, L'\0');
    n = ::GetEnvironmentVariableW(name, value.data(), n);
    value.resize(n);
    return fromWide(value);
}

std::string tempFolder()
{
    wchar_t buffer[MAX_PATH + 2];
    DWORD n = ::GetTempPathW(MAX_PATH + 2, buffer);
    std::string out = n ? fromWide(std::wstring_view(buffer, n)) : std::string();
    while (out.size() > 3 && (out.back() == '\\' || out.back() == '/'))
        out.pop_back();
    return out;
}

bool isFolder(std::wstring const& path)
{
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder and the folders above it; true when it exists afterwards.
bool makeFolders(std::wstring const& path)
{
    if (isFolder(path))
        return true;
    std::size_t cut = path.find_last_of(L"\\/");
    // Stop at the drive's root ("\\?\C:\") or the share ("\\?\UNC\server\share").
    if (cut != std::wstring::npos && cut > 7 && !makeFolders(path.substr(0, cut)))
        return false;
    return ::CreateDirectoryW(path.c_str(), nullptr) || isFolder(path);
}

void toStderr(std::string const& text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::string nowText()
{
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    return localTimeText(now.count());
}

}

std::string logFolder()
{
    std::string base = envFolder(L"LOCALAPPDATA");
    if (base.empty())
        base = tempFolder();
    return joinPath(base, LOG_DIR_NAME);
}

void logLine(std::string_view text) noexcept
{
    try {
        std::lock_guard lock(g_logLock);
        std::wstring folder = extendedPath(logFolder());
        if (!makeFolders(folder)) {
            toStderr("[foldmatch] " + std::string(text) + "\n");
            return;
        }
        std::wstring current = folder + L"\\" + toWide(LOG_FILE_NAME);
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (::GetFileAttributesExW(current.c_str(), GetFileExInfoStandard, &data)
            && ((std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow) > LOG_ROTATE_BYTES) {
            std::wstring old = folder + L"\\" + toWide(LOG_OLD_FILE_NAME);
            if (!::MoveFileExW(current.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING))
                toStderr("[foldmatch] log rotation failed: " + describeOsError(static_cast<int>(::GetLastError())) + "\n");
        }
        std::string line = nowText() + " " + std::string(text) + "\n";
        // Appending with other copies of the program that share the log: each write lands at the end.
        HANDLE file = ::CreateFileW(current.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            toStderr("[foldmatch] log open failed: " + describeOsError(static_cast<int>(::GetLastError())) + " \u2014 "
                + std::string(text) + "\n");
            return;
        }
        DWORD written = 0;
        if (!::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) || written != line.size())
            toStderr("[foldmatch] log write failed: " + describeOsError(static_cast<int>(::GetLastError())) + "\n");
        ::CloseHandle(file);
    } catch (...) {
        // Out of memory while formatting: nothing sensible is left to report it with.
    }
}

}
