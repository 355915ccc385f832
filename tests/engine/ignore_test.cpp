#include "engine/ignore.h"

#include "base/utf8.h"
#include "engine/name_key.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace foldmatch;
using namespace foldmatch::engine;

namespace {

std::vector<char32_t> chars(std::string_view utf8)
{
    std::vector<char32_t> out;
    decodeUtf8(utf8, out);
    return out;
}

std::vector<IgnorePattern> patterns(std::vector<std::string_view> const& texts)
{
    std::vector<IgnorePattern> out;
    for (std::string_view t : texts)
        out.push_back(chars(t));
    return out;
}

struct ParseCase {
    std::string_view text;
    std::vector<std::string_view> expected;
};

std::vector<ParseCase> const PARSE_CASES = {
    {"*.TMP; Thumbs.db,\r\n node_modules", {"*.tmp", "thumbs.db", "node_modules"}},
    {"", {}},
    {" , ;\n\t\r\n ;;", {}},
    {"b,a;b", {"b", "a", "b"}},
    {"a b", {"a b"}},
    {"x\r\ny", {"x", "y"}},
    {"\xC2\xA0" "Cache\xE3\x80\x80", {"cache"}},    // no-break space and ideographic space are white space
    {"\xC3\x84RGER.*", {"\xC3\xA4rger.*"}},
    {"trailing,", {"trailing"}},
};

TEST(IgnoreParse, SplitsTrimsLowersAndKeepsOrder)
{
    for (ParseCase const& c : PARSE_CASES) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(parseIgnoreText(c.text), patterns(c.expected));
    }
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Every character of Unicode's White_Space property is trimmed from both ends of a pattern, and
// characters that only look empty (zero-width space, word joiner, byte order mark, the Mongolian vowel
// separator that left the property in Unicode 6.3) stay part of it.
TEST(IgnoreParse, TrimsExactlyTheWhiteSpaceCharacters)
{
    struct Case {
        char32_t c;
        bool white;
    };
    std::vector<Case> cases;
    for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000})
        cases.push_back({c, true});
    for (char32_t c = 0x2000; c <= 0x200A; ++c)
        cases.push_back({c, true});
    for (char32_t c : {0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x9F, 0xA1, 0x180E, 0x200B, 0x200C, 0x2027, 0x202A, 0x2060, 0x2FFF, 0x3001, 0xFEFF})
        cases.push_back({c, false});
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<std::uint32_t>(c.c));
        std::string around;
        appendUtf8(around, c.c);
        std::string text = around + "x" + around;
        std::vector<IgnorePattern> parsed = parseIgnoreText(text);
        if (c.white) {
            EXPECT_EQ(parsed, patterns({"x"}));
        } else {
            // Kept: the pattern is the character, x and the character (lowering leaves all three).
            EXPECT_EQ(parsed, (std::vector<IgnorePattern>{chars(text)}));
        }
    }
}

struct MatchCase {
    std::string_view pattern; // as the user types it
    std::string_view name;    // as it lies on disk
    bool matches;
};

// Names go through nameKey first, as the walk does.
constexpr MatchCase MATCH_CASES[] = {
    {"a*b*c", "abc", true},
    {"a*b*c", "aXbYc", true},
    {"a*b*c", "axxbxxc", true},
    {"a*b*c", "abcx", false},
    {"a*b*c", "acb", false},
    {"*a", "banana", true},
    {"*a", "bananas", false},
    {"*aab", "aaab", true},
    {"a*a", "a", false},
    {"**", "x", true},
    {"a*", "a", true},
    {"*.tmp*", "x.tmp", true},
    {"abc*", "ab", false},
    {"?", "x", true},
    {"?", "?", true},
    {"?", "\xC3\xA9", true},             // é: two bytes, one character
    {"?", "\xF0\x9F\x98\x80", true},     // four bytes, one character
    {"?", "\xE2\x82\xAC", true},         // €
    {"?", "\xFF", true},                 // an ill-formed byte shows as one character
    {"?", "ab", false},
    {"a?c", "abc", true},
    {"a?c", "ac", false},
    {"*", "anything at all", true},
    {"*", ".hidden", true},
    {"Thumbs.db", "THUMBS.DB", true},
    {"*.tmp", "x.TMP", true},
    {"*.tmp", ".tmp", true},
    {"*.tmp", "x.tmp.txt", false},
    {"node_modules", "node_modules2", false},
    {"node_modules", "my_node_modules", false},
    {"\xC3\x84rger*", "\xC3\xA4RGER.txt", true},
    // Pattern and name may spell an accented letter or a Hangul syllable either way.
    {"Cafe\xCC\x81*", "CAF\xC3\x89.txt", true},
    {"caf\xC3\xA9*", "Cafe\xCC\x81.TXT", true},
    {"*\xC3\xBC*", "MU\xCC\x88LLER", true},
    {"?", "E\xCC\x81", true},                // one character once composed
    {"cafe*", "cafe\xCC\x81", false},         // the mark belongs to its letter in both spellings
    {"cafe*", "caf\xC3\xA9", false},
    {"\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB*", "\xED\x95\x9C\xEA\xB8\x80.txt", true},
    {"\xED\x95\x9C?", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB\xE1\x84\x80\xE1\x85\xB3\xE1\x86\xAF", true},
    {"\xEF\xAC\x81le", "file", false},       // a ligature is not its letters
    {"a\\b", "a\\b", false},             // patterns never name paths, on any system
    {"*\\*", "x\\y", false},
    {"\\", "\\", false},
    {"a/b", "a/b", false},
    {"*/*", "x/y", false},
};

TEST(IgnoreMatch, AnchoredWildcardsOnLowerCasedNames)
{
    for (MatchCase const& c : MATCH_CASES) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.pattern)) + " ~ " + testing::PrintToString(std::string(c.name)));
        std::vector<IgnorePattern> parsed = parseIgnoreText(c.pattern);
        ASSERT_EQ(parsed.size(), 1u);
        EXPECT_EQ(matchesPattern(chars(nameKey(c.name)), parsed.front()), c.matches);
    }
}


}
