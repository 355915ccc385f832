#include "engine/lower.h"

#include <gtest/gtest.h>

#include <oneapi/tbb/parallel_for.h>

#include <atomic>
#include <string>
#include <string_view>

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
    {"\xE1\xBA\x9E", "\xC3\x9F"},                             // capital sharp s
    {"\xC4\xB0", "i\xCC\x87"},                                // İ: the full mapping, two characters
    {"\xC7\x85", "\xC7\x86"},                                 // title-case dz
    {"\xCE\xA9MEGA", "\xCF\x89mega"},                         // Ω
    {"BAD\xFF.TXT", "bad\xFF.txt"},                           // an ill-formed byte is kept as it is
    {"\xC3\x84\xFF\xC3\x96", "\xC3\xA4\xFF\xC3\xB6"},          // and the text around it is still lowered
    {"A\xC3", "a\xC3"},                                       // a truncated sequence at the end
};

TEST(LowerName, FullLowerCaseMapping)
{
    for (Case const& c : CASES) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.name)));
        EXPECT_EQ(lowerName(c.name), c.lower);
    }
}

// Two raw names that would show alike must still get different keys for pairing and sorting.
TEST(LowerName, DistinctIllFormedNamesKeepDistinctKeys)
{
    EXPECT_NE(lowerName("bad\xFF"), lowerName("bad\xFE"));
    EXPECT_NE(lowerName("bad\xFF"), lowerName("bad\xEF\xBF\xBD"));
}

TEST(LowerName, SameAnswerFromManyThreads)
{
    std::atomic<int> wrong{0};
    tbb::parallel_for(0, 20000, [&](int i) {
        if (lowerName(i % 2 ? "\xC3\x84Z" : "\xCE\xA9") != (i % 2 ? "\xC3\xA4z" : "\xCF\x89"))
            ++wrong;
    });
    EXPECT_EQ(wrong.load(), 0);
}

}
