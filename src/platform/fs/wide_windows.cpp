/*
 * Converts text between UTF-8 and UTF-16 and paths between their plain and extended-length forms.
 * Both text conversions call the system twice, first to measure and then to fill a string of that
 * size. Path building starts from the converted text and lets the system make it absolute before a
 * prefix is added.
 */
#include "platform/fs/wide_windows.h"

#include <windows.h>

namespace foldmatch::platform {

std::wstring toWide(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string fromWide(std::wstring_view utf16)
{
    if (utf16.empty())
        return {};
    // Without WC_ERR_INVALID_CHARS an unpaired surrogate is written as U+FFFD.
    int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring extendedPath(std::string_view utf8)
{
    std::wstring wide = toWide(utf8);
    if (wide.starts_with(L"\\\\?\\"))
        return wide;
    DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return wide;
    std::wstring full(n, L'\0');
    // The first call counts the terminating null and this one does not: "C:\x" gives 5, then 4, so
    // the resize drops the null.
    n = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    full.resize(n);
    if (full.starts_with(L"\\\\.\\"))
        return full; // a device path: no other form
    if (full.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::wstring plainPath(std::wstring_view path)
{
    // Tested before the shorter prefix, which also matches here and would leave "UNC\s\x".
    if (path.starts_with(L"\\\\?\\UNC\\"))
        return L"\\\\" + std::wstring(path.substr(8));
    if (path.starts_with(L"\\\\?\\"))
        return std::wstring(path.substr(4));
    return std::wstring(path);
}

}
