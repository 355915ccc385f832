/*
 * Builds the name key with Windows' own normalization and case mapping. The text is widened,
 * composed, lowered, composed again and appended as narrow text; a helper whose system call fails
 * hands its input on, so a failed step is skipped rather than reported.
 */
#include "platform/unicode_name_key.h"

#include "platform/fs/wide_windows.h"

#include <windows.h>

namespace foldmatch::platform {

namespace {

// The NFC form of `text`, or `text` itself when the system cannot give it.
std::wstring composed(std::wstring const& text)
{
    if (::IsNormalizedString(NormalizationC, text.data(), static_cast<int>(text.size())))
        return text;
    int size = ::NormalizeString(NormalizationC, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // The first answer is an estimate; a longer result asks again with the size it needs.
    for (int attempt = 0; size > 0 && attempt < 4; ++attempt) {
        std::wstring out(static_cast<std::size_t>(size), L'\0');
        int n = ::NormalizeString(NormalizationC, text.data(), static_cast<int>(text.size()), out.data(), size);
        if (n > 0) {
            out.resize(static_cast<std::size_t>(n));
            return out;
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            break;
        // A failed call returns the new estimate negated: -12 makes the next buffer 12 units long.
        size = -n;
    }
    return text;
}

std::wstring lowered(std::wstring const& text)
{
    // The length is passed explicitly, so n counts no terminating null.
    int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(), static_cast<int>(text.size()), nullptr,
        0, nullptr, nullptr, 0);
    if (n <= 0)
        return text;
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(), static_cast<int>(text.size()), out.data(), n,
        nullptr, nullptr, 0);
    if (n <= 0)
        return text;
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}

void appendUnicodeNameKey(std::string& out, std::string_view text)
{
    if (text.empty())
        return;
    // E followed by U+0301 becomes U+00C9, then U+00E9, which the last composition leaves alone.
    out += fromWide(composed(lowered(composed(toWide(text)))));
}

}
