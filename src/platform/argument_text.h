#pragma once

// The folder-argument rules both systems share: what is trimmed and how characters are counted.

#include <cstddef>
#include <string_view>

namespace foldmatch::platform {

inline bool isArgumentSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

inline std::string_view trimArgument(std::string_view s)
{
    while (!s.empty() && isArgumentSpace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && isArgumentSpace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Characters of UTF-8 text: every byte that does not continue a sequence.
inline std::size_t countCharacters(std::string_view utf8)
{
    std::size_t n = 0;
    for (unsigned char c : utf8)
        n += (c & 0xC0) != 0x80;
    return n;
}

// The argument as the folder rules read it: white space and surrounding double quotes removed.
inline std::string_view unwrapArgument(std::string_view text)
{
    std::string_view s = trimArgument(text);
    while (!s.empty() && s.front() == '"')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == '"')
        s.remove_suffix(1);
    return trimArgument(s);
}

}
