#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace foldmatch {

// Names on disk are bytes. These helpers give the shown form: valid UTF-8, every ill-formed sequence
// replaced by U+FFFD (one per maximal ill-formed subpart, as the Unicode standard recommends).

bool isValidUtf8(std::string_view bytes);

// How many bytes at the start of `bytes` are well-formed UTF-8.
std::size_t validUtf8Prefix(std::string_view bytes);

// Appends the valid UTF-8 form of `bytes` to `out`.
void appendValidUtf8(std::string& out, std::string_view bytes);

inline std::string toValidUtf8(std::string_view bytes)
{
    std::string out;
    appendValidUtf8(out, bytes);
    return out;
}

// Decodes into code points, ill-formed parts as U+FFFD. `out` is cleared first; callers reuse it so
// that a hot loop does not allocate.
void decodeUtf8(std::string_view bytes, std::vector<char32_t>& out);

// Appends the UTF-8 encoding of one code point (a scalar value) to `out`.
void appendUtf8(std::string& out, char32_t c);

}
