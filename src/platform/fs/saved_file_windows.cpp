#include "platform/fs/saved_file.h"

#include "platform/fs/os_error.h"
#include "platform/fs/wide_windows.h"
#include "platform/log_system.h"

#include <atomic>
#include <windows.h>

namespace foldmatch::platform {

int const FILE_MISSING_CODE = ERROR_FILE_NOT_FOUND;

namespace {

Error lastErrorAt(std::string const& path)
{
    return osErrorAt(path, static_cast<int>(::GetLastError()));
}

}

Result<void> writeFileReplacing(std::string const& path, std::string_view bytes)
{
    static std::atomic<unsigned> counter{0};
    std::wstring target = extendedPath(path);
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 16; ++attempt) {
        temp = target + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(counter.fetch_add(1)) + L".tmp";
        file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            return lastErrorAt(path);
    }
    if (file == INVALID_HANDLE_VALUE)
        return lastErrorAt(path);
    bool ok = true;
    while (ok && !bytes.empty()) {
        DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        ok = ::WriteFile(file, bytes.data(), chunk, &written, nullptr) && written > 0;
        bytes.remove_prefix(written);
    }
    ok = ok && ::FlushFileBuffers(file);
    Error failure = ok ? Error{} : lastErrorAt(path);
    ::CloseHandle(file);
    if (ok && ::SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL)
        && ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    if (ok)
        failure = lastErrorAt(path);
    ::DeleteFileW(temp.c_str());
    return failure;
}

Result<void> makeOwnFolder(std::string const& path) { return os::makeLogFolder(path); }

Result<std::string> readSmallFile(std::string const& path)
{
    HANDLE file = ::CreateFileW(extendedPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return lastErrorAt(path);
    std::string out;
    char buffer[8192];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
            Error failure = lastErrorAt(path);
            ::CloseHandle(file);
            return failure;
        }
        if (n == 0)
            break;
        out.append(buffer, n);
    }
    ::CloseHandle(file);
    return out;
}

}
