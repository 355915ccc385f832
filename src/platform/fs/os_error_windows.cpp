/*
 * Turns Win32 error codes into text: osReasonText fetches the system's message and trims it, and
 * describeOsError appends the code.
 */
#include "platform/fs/os_error.h"

#include "platform/fs/wide_windows.h"

#include <windows.h>

namespace foldmatch::platform {

int const INVALID_ARGUMENT_CODE = ERROR_INVALID_PARAMETER;

// `code` is a Win32 error code here: the system's text for it, in the system's language.
std::string osReasonText(int code)
{
    wchar_t* text = nullptr;
    // IGNORE_INSERTS leaves placeholders such as %1 as they are, since no arguments are passed.
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n && text ? std::wstring(text, n) : std::wstring(L"Unknown error");
    if (text)
        ::LocalFree(text);
    // System messages usually end in a line break, which would split the sentence they are put
    // into.
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
        message.pop_back();
    return fromWide(message);
}

std::string describeOsError(int code) { return osReasonText(code) + " (os error " + std::to_string(code) + ")"; }

}
