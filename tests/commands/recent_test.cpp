/*
 * Tests the list of recent comparisons at three levels: the functions that order the list and turn
 * it into text, the file it is kept in, and the commands that fill and return it. The first need
 * no disk; the others use a fixture that moves the kept file and the log into a temporary folder.
 * A file that cannot be understood must cost only the old entries and a warning, never the next
 * comparison.
 */
#include "commands/recent_pairs.h"

#include "base/utf8.h"
#include "command_fixture.h"
#include "platform/fs/saved_file.h"
#include "support/scoped_variable.h"

#include <gtest/gtest.h>

namespace foldmatch::test {

namespace {

using commands::RecentPair;
using engine::CompareMode;

// The time is a fixed 1000, so entries made here differ only in the other four fields.
RecentPair pair(std::string left, std::string right = "/r", CompareMode mode = CompareMode::Quick, std::string ignore = "")
{
    return RecentPair{std::move(left), std::move(right), mode, std::move(ignore), 1000};
}

std::vector<std::string> lefts(std::vector<RecentPair> const& list)
{
    std::vector<std::string> out;
    for (RecentPair const& p : list)
        out.push_back(p.left);
    return out;
}

// A file that cannot be read gives a marker instead of empty text, so the two can be told apart in
// a failure message.
std::string readText(std::string const& path)
{
    auto text = platform::readSmallFile(path);
    return text ? text.value() : std::string("<missing>");
}

// The log and the kept list in a folder of the test's own.
class RecentFileTest : public CommandTest {
protected:
    void SetUp() override { logHome.emplace("LOCALAPPDATA", tree.path("state")); }
    std::string filePath() { return tree.path("state/Foldmatch/recent.json"); }
    std::string logText() { return readText(tree.path("state/Foldmatch/foldmatch.log")); }

    // Optional so that it can be set in SetUp, from a path in the tree. As a member of the derived
    // class it is destroyed before the tree of the base class.
    std::optional<ScopedVariable> logHome;
};

}

TEST(RecentPairs, NewestFirstAtMostTenAndARepeatMovesUp)
{
    std::vector<RecentPair> list;
    // Twelve additions to a list of ten push out the two oldest, /0 and /1. Adding /5 again then
    // moves it to the front without dropping anything, and the others keep their order.
    for (int i = 0; i < 12; ++i)
        list = commands::withRecentPair(std::move(list), pair("/" + std::to_string(i)));
    EXPECT_EQ(lefts(list), (std::vector<std::string>{"/11", "/10", "/9", "/8", "/7", "/6", "/5", "/4", "/3", "/2"}));

    list = commands::withRecentPair(std::move(list), pair("/5"));
    EXPECT_EQ(lefts(list), (std::vector<std::string>{"/5", "/11", "/10", "/9", "/8", "/7", "/6", "/4", "/3", "/2"}));
}

// Only the same folders, mode and ignore text are one entry: each other difference makes its own.
TEST(RecentPairs, ARepeatIsTheSameFoldersModeAndIgnoreText)
{
    struct Case {
        char const* what;
        RecentPair next;
        std::size_t entries;
    };
    Case const cases[] = {
        {"same", pair("/a", "/b", CompareMode::Quick, "*.o"), 1},
        {"other right", pair("/a", "/c", CompareMode::Quick, "*.o"), 2},
        {"swapped", pair("/b", "/a", CompareMode::Quick, "*.o"), 2},
        {"other mode", pair("/a", "/b", CompareMode::Content, "*.o"), 2},
        {"other ignore", pair("/a", "/b", CompareMode::Quick, "*.tmp"), 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the same single entry, so a size of 1 means the new pair replaced
        // it and 2 means it was added.
        auto list = commands::withRecentPair({pair("/a", "/b", CompareMode::Quick, "*.o")}, c.next);
        EXPECT_EQ(list.size(), c.entries);
    }
}

TEST(RecentPairs, FileTextGivesEveryByteBack)
{
    // The bytes ff fe are not valid UTF-8 and have to be escaped for the file. The percent sign
    // needs escaping too: left as it is, /%41 would come back as /A. The times cover a value
    // beyond 32 bits and a negative one.
    std::vector<RecentPair> list{
        {"/bad\xff\xfe name", "/100% <\"q\">\t\n", CompareMode::Content, ".git, *.tmp", 1700000000123},
        {"/caf\xc3\xa9", "/%41", CompareMode::Quick, "", -5},
    };
    std::string text = commands::recentFileText(list);
    EXPECT_TRUE(foldmatch::isValidUtf8(text));
    EXPECT_NE(text.find("caf\xc3\xa9"), std::string::npos) << "valid names stay readable";
    auto back = commands::readRecentFileText(text);
    // Both assertions stop the test before the loop could read through an empty result or past the
    // end of a shorter list.
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ((*back)[i].left, list[i].left);
        EXPECT_EQ((*back)[i].right, list[i].right);
        EXPECT_EQ((*back)[i].mode, list[i].mode);
        EXPECT_EQ((*back)[i].ignore, list[i].ignore);
        EXPECT_EQ((*back)[i].timeMs, list[i].timeMs);
    }
}

TEST(RecentPairs, TerminalLinesAreOneLinePerPair)
{
    std::string text = commands::recentPairsText({{"/l\xff", "/r\tx\ny", CompareMode::Content, "*.o", 0}});
    // The UTF-8 form of U+FFFD, the replacement character. It stands in for the invalid byte and
    // also for the tab and newline inside the path, which would otherwise look like a column or
    // line end.
    std::string const mark = "\xEF\xBF\xBD";
    std::string const tail = "\tcontent\t*.o\t/l" + mark + "\t/r" + mark + "x" + mark + "y\n";
    // Without this a shorter text would make the subtraction below wrap around and substr throw.
    // Only the end of the line is compared; what comes before the mode is left open.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST_F(RecentFileTest, RememberedPairsSurviveAndComeBackInOrder)
{
    EXPECT_TRUE(commands::readRecentPairs().empty()) << "no file yet";
    ASSERT_TRUE(commands::rememberRecentPair(pair("/one")));
    ASSERT_TRUE(commands::rememberRecentPair(pair("/two")));
    ASSERT_TRUE(commands::rememberRecentPair(pair("/one")));
    EXPECT_EQ(lefts(commands::readRecentPairs()), (std::vector<std::string>{"/one", "/two"}));
    // Reading before the file exists is the normal first start, so it must not leave a warning.
    EXPECT_EQ(logText().find("WARN"), std::string::npos);
}

TEST_F(RecentFileTest, AFileThatMakesNoSenseReadsAsEmptyWithAWarning)
{
    // In order: no content, broken JSON, a wrong top-level type, another version number, no pairs,
    // an unknown mode, a percent escape cut short and an entry without its ignore text. One bad
    // entry is enough for the whole file to read as empty.
    char const* const texts[] = {
        "", "{not json", "[]", R"({"foldmatchRecent": 2, "pairs": []})", R"({"foldmatchRecent": 1})",
        R"({"foldmatchRecent": 1, "pairs": [{"left": "/a", "right": "/b", "mode": "fast", "ignore": "", "time": 1}]})",
        R"({"foldmatchRecent": 1, "pairs": [{"left": "/a%4", "right": "/b", "mode": "quick", "ignore": "", "time": 1}]})",
        R"({"foldmatchRecent": 1, "pairs": [{"left": "/a", "right": "/b", "mode": "quick", "time": 1}]})",
    };
    for (char const* text : texts) {
        SCOPED_TRACE(text);
        tree.write("state/Foldmatch/recent.json", text);
        EXPECT_TRUE(commands::readRecentPairs().empty());
        EXPECT_NE(logText().find("WARN: recent comparisons could not be read"), std::string::npos);
        // The next comparison starts the list again rather than failing on the old file.
        ASSERT_TRUE(commands::rememberRecentPair(pair("/next")));
        EXPECT_EQ(lefts(commands::readRecentPairs()), std::vector<std::string>{"/next"});
    }
}

TEST_F(RecentFileTest, OnlyAProgramThatRemembersPairsWritesThem)
{
    tree.write("l/a.txt", "a");
    tree.write("r/a.txt", "b");
    compare(tree.path("l"), tree.path("r"));
    EXPECT_TRUE(ok("recent")["pairs"].empty()) << "the command mode keeps no list";

    // Switched on only after a first comparison, which must not turn up in the list later. The
    // next one uses another mode and an ignore text, so the entry found can only come from it.
    state.rememberPairs = commands::RememberPairs::Yes;
    compare(tree.path("l"), tree.path("r"), "content", "*.tmp");
    // The answer is not looked at here; the request is made only to show that a comparison that
    // fails to start adds no entry.
    rejection("start_compare", {{"left", tree.path("l")}, {"right", tree.path("missing")}, {"mode", "quick"}, {"ignore", ""}});
    Json pairs = ok("recent")["pairs"];
    ASSERT_EQ(pairs.size(), 1u) << "a failed comparison is not remembered";
    EXPECT_EQ(pairs[0]["left"], tree.path("l"));
    EXPECT_EQ(pairs[0]["right"], tree.path("r"));
    EXPECT_EQ(pairs[0]["mode"], "content");
    EXPECT_EQ(pairs[0]["ignore"], "*.tmp");
    // The time comes from the clock, so only its type can be checked.
    EXPECT_TRUE(pairs[0]["time"].is_number_integer());
}

}
