/*
 * Turns a typed list into name patterns and tests single names against them. parseIgnoreText cuts,
 * trims and keys the pieces, and matchesPattern compares the result character by character. The
 * matcher folds nothing itself, so the name handed to it must already be in nameKey's form.
 */
#include "engine/ignore.h"

#include "base/utf8.h"
#include "engine/name_key.h"

#include <string>

namespace foldmatch::engine {

namespace {

// The Unicode White_Space property: a fixed list, stable across Unicode versions, so both systems trim
// the same characters without a table from a library.
bool isWhiteSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}

std::vector<IgnorePattern> parseIgnoreText(std::string_view text)
{
    std::vector<IgnorePattern> patterns;
    std::vector<char32_t> chars;
    std::size_t start = 0;
    // The start may equal the size, which gives one last empty piece: "a;" is cut into "a" and "",
    // and the second is dropped below. The next start is then past the size and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(",;\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        decodeUtf8(text.substr(start, end - start), chars);
        std::size_t first = 0, last = chars.size();
        while (first < last && isWhiteSpace(chars[first]))
            ++first;
        while (last > first && isWhiteSpace(chars[last - 1]))
            --last;
        if (first < last) {
            std::string trimmed;
            for (std::size_t i = first; i < last; ++i)
                appendUtf8(trimmed, chars[i]);
            IgnorePattern pattern;
            decodeUtf8(nameKey(trimmed), pattern);
            patterns.push_back(std::move(pattern));
        }
        start = end + 1;
    }
    return patterns;
}

bool matchesPattern(std::span<char32_t const> name, IgnorePattern const& pattern)
{
    std::size_t p = 0, n = 0, starPattern = 0, starName = 0;
    bool starSeen = false;
    while (n < name.size()) {
        // A separator in a pattern names a path, and a pattern never matches a path: it matches nothing.
        if (p < pattern.size() && (pattern[p] == U'?' || (pattern[p] == name[n] && name[n] != U'/' && name[n] != U'\\'))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            starPattern = p;
            starName = n;
            starSeen = true;
            ++p;
        } else if (starSeen) {
            // The last star takes one more character and the rest of the pattern is tried again.
            // With "*ab" on "aab", the first try fails at the second 'a', the star then takes the
            // first 'a', and "ab" matches.
            n = ++starName;
            p = starPattern + 1;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern can only match if it is all stars: "a*"
    // matches "a", "a?" does not.
    while (p < pattern.size() && pattern[p] == U'*')
        ++p;
    return p == pattern.size();
}

}
