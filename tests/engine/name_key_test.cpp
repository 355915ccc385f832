#include "engine/name_key.h"
#include "engine/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace foldmatch::engine;

namespace {

struct Case {
    std::string_view name;
    std::string_view lower;
};

constexpr Case CASES[] = {
    {"Readme.TXT", "readme.txt"},
    {"already lower", "already lower"},
    {"\xC3\x84RGER.txt", "\xC3\xA4rger.txt"},                 // Ä
    {"\xC3\x9F", "\xC3\x9F"},                                 // ß has no lower form of its own
#ifndef _WIN32
    // Wine's case tables (where the Windows build is tested) lack these two mappings.
    {"\xE1\xBA\x9E", "\xC3\x9F"},                             // capital sharp s
#endif
#ifndef _WIN32
    // İ: the full mapping, two characters. Windows maps one character to one (see below).
    {"\xC4\xB0", "i\xCC\x87"},
#endif
#ifndef _WIN32
    {"\xC7\x85", "\xC7\x86"},                                 // title-case dz
#endif
    {"\xCE\xA9MEGA", "\xCF\x89mega"},                         // Ω
    {"BAD\xFF.TXT", "bad\xFF.txt"},                           // an ill-formed byte is kept as it is
    {"\xC3\x84\xFF\xC3\x96", "\xC3\xA4\xFF\xC3\xB6"},          // and the text around it is still lowered
    {"A\xC3", "a\xC3"},                                       // a truncated sequence at the end
};

TEST(NameKey, FullLowerCaseMapping)
{
    for (Case const& c : CASES) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.name)));
        EXPECT_EQ(nameKey(c.name), c.lower);
    }
}

// Every ASCII byte against the plain rule: only A to Z change, by 32, whatever surrounds them.
TEST(NameKey, AsciiBytesLowerOnlyCapitals)
{
    std::string all;
    for (int c = 1; c < 0x80; ++c)
        all.push_back(static_cast<char>(c));
    std::string expected = all;
    for (char& c : expected)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    EXPECT_EQ(nameKey(all), expected);
}

// A listing appends every key to one block: each must come out as if lowered on its own, whatever
// lies before it, including the decomposed spellings that take the Unicode path.
TEST(NameKey, AppendedKeysEqualSeparateOnes)
{
    std::vector<std::string_view> names;
    for (Case const& c : CASES)
        names.push_back(c.name);
    names.insert(names.end(), {"CAFE\xCC\x81", "J\xCC\x8C", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", ""});
    std::string block = "prefix";
    std::string expected = block;
    for (std::string_view name : names) {
        appendNameKey(block, name);
        expected += nameKey(name);
        EXPECT_EQ(block, expected) << testing::PrintToString(std::string(name));
    }
}

// Every spelling in a row must give the row's key: the composed (NFC) lower-case form.
struct EquivalentCase {
    std::string_view what;
    std::vector<std::string_view> spellings;
    std::string_view key;
};

TEST(NameKey, CanonicallyEquivalentSpellingsShareOneKey)
{
    EquivalentCase const cases[] = {
        {"precomposed and decomposed e acute", {"Caf\xC3\xA9", "Cafe\xCC\x81", "CAF\xC3\x89", "CAFE\xCC\x81"},
            "caf\xC3\xA9"},
        {"Hangul syllables and their jamo",
            {"\xED\x95\x9C\xEA\xB8\x80", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB\xE1\x84\x80\xE1\x85\xB3\xE1\x86\xAF"},
            "\xED\x95\x9C\xEA\xB8\x80"},
        {"Hangul syllable without final consonant", {"\xEA\xB0\x80.txt", "\xE1\x84\x80\xE1\x85\xA1.TXT"},
            "\xEA\xB0\x80.txt"},
        {"capital with a combining mark", {"\xC3\x9C" "ber", "U\xCC\x88" "BER", "\xC3\xBC" "ber", "u\xCC\x88" "ber"},
            "\xC3\xBC" "ber"},
        // No precomposed capital J with caron exists; its lower case composes to one character.
        {"capital whose lower case composes", {"J\xCC\x8C", "j\xCC\x8C", "\xC7\xB0"}, "\xC7\xB0"},
        {"angstrom sign, A with ring, both cases", {"\xE2\x84\xAB", "\xC3\x85", "A\xCC\x8A", "\xC3\xA5", "a\xCC\x8A"},
            "\xC3\xA5"},
        {"combining marks in either order", {"a\xCC\xA3\xCC\x81", "a\xCC\x81\xCC\xA3", "\xE1\xBA\xA0\xCC\x81"},
            "\xE1\xBA\xA1\xCC\x81"},
#ifndef _WIN32
        // Lower-casing the capital I with dot above puts its dot after a mark that sorts first.
        {"dotted capital I with a mark below", {"\xC4\xB0\xCC\x96", "I\xCC\x87\xCC\x96", "i\xCC\x96\xCC\x87"},
            "i\xCC\x96\xCC\x87"},
#endif
        {"Greek capital with iota subscript", {"\xE1\xBE\xBC", "\xCE\x91\xCD\x85", "\xE1\xBE\xB3"}, "\xE1\xBE\xB3"},
        {"ill-formed bytes stay, the text around them is keyed", {"Cafe\xCC\x81\xFF", "CAF\xC3\x89\xFF"},
            "caf\xC3\xA9\xFF"},
    };
    for (EquivalentCase const& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::string_view spelling : c.spellings) {
            SCOPED_TRACE(testing::PrintToString(std::string(spelling)));
            EXPECT_EQ(nameKey(spelling), c.key);
        }
    }
}

#ifdef _WIN32
// The system's lower-case mapping takes one UTF-16 unit to one: capital I with dot above keys as one
// character (itself under Wine, i on Windows), never as i with a combining dot as the Linux build keys
// it. A name holding it pairs differently across the two builds (README, "Windows build").
TEST(NameKey, SystemMappingKeepsOneCharacterForOne)
{
    std::string key = nameKey("\xC4\xB0");
    std::u32string decoded;
    for (std::size_t i = 0; i < key.size(); ++i)
        if ((static_cast<unsigned char>(key[i]) & 0xC0) != 0x80)
            decoded.push_back(U'?');
    EXPECT_EQ(decoded.size(), 1u) << testing::PrintToString(key);
    EXPECT_NE(key, "i\xCC\x87");
    EXPECT_EQ(nameKey(key), key);
}
#endif

// Canonical, not compatibility, equivalence: names that only look alike, or that differ by a mark, keep
// apart.
TEST(NameKey, CompatibilityFormsAndDifferentMarksKeepTheirOwnKeys)
{
    std::pair<std::string_view, std::string_view> const cases[] = {
        {"\xEF\xAC\x81le", "file"},            // fi ligature
        {"\xEF\xBC\xA1", "a"},                 // full-width A
        {"x\xC2\xB2", "x2"},                    // superscript two
        {"Cafe\xCC\x81", "Cafe"},               // the mark is part of the name
        {"Cafe\xCC\x81", "Caf\xC3\xA8"},      // acute is not grave
        {"\xE1\x84\x92\xE1\x85\xA1", "\xED\x95\x9C"}, // ha against han: a final consonant missing
    };
    for (auto const& [a, b] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(a)) + " vs " + testing::PrintToString(std::string(b)));
        EXPECT_NE(nameKey(a), nameKey(b));
    }
}

// Two raw names that would show alike must still get different keys for pairing and sorting.
TEST(NameKey, DistinctIllFormedNamesKeepDistinctKeys)
{
    EXPECT_NE(nameKey("bad\xFF"), nameKey("bad\xFE"));
    EXPECT_NE(nameKey("bad\xFF"), nameKey("bad\xEF\xBF\xBD"));
}

// One name for each path through the key: Latin below the combining marks, a cased script checked for
// composition, and a decomposed name that is composed.
TEST(NameKey, SameAnswerFromManyThreads)
{
    Case const names[] = {{"\xC3\x84Z", "\xC3\xA4z"}, {"\xCE\xA9", "\xCF\x89"}, {"E\xCC\x81T\xC3\xA9", "\xC3\xA9t\xC3\xA9"}};
    std::atomic<int> wrong{0};
    parallelFor(30000, [&](std::size_t i) {
        Case const& c = names[i % 3];
        if (nameKey(c.name) != c.lower)
            ++wrong;
    });
    EXPECT_EQ(wrong.load(), 0);
}

}
