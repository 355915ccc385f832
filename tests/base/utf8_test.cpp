/*
 * Checks the UTF-8 helpers against one table of byte strings, running each row through the prefix,
 * validity, replacement and decoding functions so that their answers must agree. Two further tests
 * cover appending to existing text and the decoded values themselves.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace foldmatch;

namespace {

constexpr std::string_view FFFD = "\xEF\xBF\xBD";

std::string times(int n, std::string_view s)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out.append(s);
    return out;
}

struct Case {
    std::string_view bytes;
    // Bytes before the first ill-formed sequence, 3 of 8 in "bad\xFF.txt"; the input is valid
    // exactly when this equals its length.
    std::size_t validPrefix;
    std::string shown;
    std::size_t codePoints;
};

// One U+FFFD per maximal ill-formed sequence: a truncated sequence is one, a byte that can never start or
// continue that sequence is one of its own.
std::vector<Case> const CASES = {
    {"", 0, "", 0},
    {"plain.txt", 9, "plain.txt", 9},
    {"caf\xC3\xA9", 5, "caf\xC3\xA9", 4},
    {"\xF0\x9F\x98\x80", 4, "\xF0\x9F\x98\x80", 1},
    {"bad\xFF.txt", 3, "bad" + std::string(FFFD) + ".txt", 8},
    {"\xC3", 0, std::string(FFFD), 1},
    {"a\xE1\x80", 1, "a" + std::string(FFFD), 2},
    {"\xE1\x80z", 0, std::string(FFFD) + "z", 2},
    {"\xC0\xAF", 0, times(2, FFFD), 2},
    {"\xED\xA0\x80", 0, times(3, FFFD), 3},
    {"\xF0\x80\x80", 0, times(3, FFFD), 3},
    {"\xF4\x90\x80\x80", 0, times(4, FFFD), 4},
    {"\x80\x80", 0, times(2, FFFD), 2},
};

TEST(Utf8, ShownFormReplacesEachIllFormedSequence)
{
    for (Case const& c : CASES) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(validUtf8Prefix(c.bytes), c.validPrefix);
        EXPECT_EQ(isValidUtf8(c.bytes), c.validPrefix == c.bytes.size());
        EXPECT_EQ(toValidUtf8(c.bytes), c.shown);
        EXPECT_TRUE(isValidUtf8(toValidUtf8(c.bytes)));
        // Ten stale entries, more than any row decodes to (the longest gives 9), so a decodeUtf8
        // that appended instead of replacing would show in the size.
        std::vector<char32_t> decoded{U'x', U'y', U'z', U'w', U'v', U'u', U't', U's', U'r', U'q'};
        decodeUtf8(c.bytes, decoded);
        EXPECT_EQ(decoded.size(), c.codePoints);
    }
}

TEST(Utf8, AppendKeepsWhatIsAlreadyThere)
{
    std::string out = "dir/";
    appendValidUtf8(out, "x\xFF");
    EXPECT_EQ(out, "dir/x" + std::string(FFFD));
}

TEST(Utf8, DecodesCodePoints)
{
    std::vector<char32_t> decoded;
    // One sequence each of 1, 2, 3 and 4 bytes, then a byte that cannot start one.
    decodeUtf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF", decoded);
    EXPECT_EQ(decoded, (std::vector<char32_t>{U'a', 0xE9, 0x20AC, 0x1F600, 0xFFFD}));
}

}
