#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace foldmatch::engine {

// A name pattern as the characters of its key (nameKey: lower-cased, composed): '*' any run (also
// none), '?' exactly one character, anything else itself. No escapes, classes or path separators.
using IgnorePattern = std::vector<char32_t>;

// Splits at ',', ';' and line feeds, trims Unicode white space, keys each piece as names are keyed (so
// a pattern matches a name whichever way either spells an accented letter), drops empty pieces; order
// and duplicates are kept.
std::vector<IgnorePattern> parseIgnoreText(std::string_view text);

// Anchored wildcard match of a name's key (nameKey), with one remembered star. Allocates nothing.
bool matchesPattern(std::span<char32_t const> name, IgnorePattern const& pattern);

}
