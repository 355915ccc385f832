/*
 * Writes small left and right folder trees to disk, compares them and checks the tab-separated
 * text that buildReport makes from the result. Most tests take the same path: `files` sets names,
 * sizes and times, compare() builds the tree, and the report for one filter must equal the header
 * plus rows written out by hand. Times in the rows are local, so a LocalTimeZone must be alive
 * while the report is built. Two tests need no tree: they check the status names and the sentences
 * for unreadable items. Where an item is locked, its contents and times are set first.
 */
#include "engine/report.h"

#include "base/messages.h"
#include "engine/unreadable.h"
#include "engine/walk.h"
#include "platform/local_time.h"
#include "platform/paths.h"
#include "support/compare_sides.h"
#include "support/environment.h"
#include "support/temp_tree.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

using namespace foldmatch;
using namespace foldmatch::engine;
using foldmatch::test::CompareSides;
using foldmatch::test::T0;

namespace {

// Milliseconds in a day, 24 * 60 * 60 * 1000. File times here are in milliseconds, so T0 + DAY
// shows the same clock time one date later.
constexpr std::int64_t DAY = 86'400'000;

// Sets the time zone for the life of the object. A zone nine hours east of UTC, with no data files
// needed, shows that report times are local.
class LocalTimeZone {
public:
    // POSIX counts the offset in a zone text as positive to the west, so "JST-9" means UTC plus
    // nine hours. tzset() makes the C library take up the new value. Both the variable and the
    // zone belong to the whole process, not to one thread.
    explicit LocalTimeZone(char const* zone)
    {
        // The text behind getenv's pointer may change with the next change of the environment, so
        // it is copied into a string before the new zone is set.
        if (char const* old = std::getenv("TZ"))
            m_old = old;
        test::setEnvironment("TZ", zone);
        ::tzset();
    }
    // An unset TZ is not the same as an empty one, so an empty optional leads to unsetting the
    // variable. The second tzset() is needed for the restored value to take effect.
    ~LocalTimeZone()
    {
        if (m_old)
            test::setEnvironment("TZ", *m_old);
        else
            test::unsetEnvironment("TZ");
        ::tzset();
    }
    // A copy would restore the old zone twice, the second time perhaps over a zone set in between.
    LocalTimeZone(LocalTimeZone const&) = delete;
    LocalTimeZone& operator=(LocalTimeZone const&) = delete;

private:
    std::optional<std::string> m_old;
};

// T0 and the days after it, in the zone above.
constexpr char const* T0_TEXT = "2023-11-15 07:13:20";
constexpr char const* T1_TEXT = "2023-11-16 07:13:20";
constexpr char const* T2_TEXT = "2023-11-17 07:13:20";

// The zone is a member, so it is set before a test body starts and put back after the body ends.
class Report : public CompareSides {
protected:
    LocalTimeZone zone{"JST-9"};
};

// Written out apart from messages::REPORT_HEADER, so a change to that text fails the first test.
// Six titles are parted by five tabs, the count that ordinary rows must match.
std::string const HEADER = "Status\tPath\tLeft size\tLeft modified\tRight size\tRight modified\n";

TEST_F(Report, HeaderOnlyForEqualTrees)
{
    EXPECT_EQ(messages::REPORT_HEADER, HEADER);
    files.write("left/a.txt", "abc", T0);
    // 1.5 seconds apart still counts as the same time. The report shows whole seconds and cuts the
    // rest: 07:13:20 plus 1500 ms is shown as 07:13:21.
    files.write("right/a.txt", "abc", T0 + 1500);
    files.write("left/sub/b.txt", "four", T0);
    files.write("right/sub/b.txt", "four", T0);
    ResultTree tree = compare();
    // Filter 14 lets different and one-sided items through but not same ones, and 0 lets nothing
    // through. The header is written in both cases.
    EXPECT_EQ(buildReport(tree, 14), HEADER);
    EXPECT_EQ(buildReport(tree, 0), HEADER);
    // Folder pairs never get a row of their own; their files do.
    EXPECT_EQ(buildReport(tree, BIT_SAME), HEADER + "same\t" + platform::joinPath("sub", "b.txt") + "\t4\t" + T0_TEXT + "\t4\t" + T0_TEXT + "\n"
            + "same\ta.txt\t3\t" + T0_TEXT + "\t3\t2023-11-15 07:13:21\n");
}

TEST_F(Report, OneSidedFileLeavesTheOtherSideEmpty)
{
    files.write("left/docs/a.bin", std::string(1536, 'a'), T0 + 999);
    // A file present on both sides makes docs a folder pair. Without it docs would exist on the
    // left alone and take one row as a folder, and a.bin would have no row.
    files.write("left/docs/keep", "k", T0);
    files.write("right/docs/keep", "k", T0);
    files.write("right/z.txt", "1234567", T0);
    ResultTree tree = compare();
    // The side without the file keeps its two fields, both empty, so the columns stay in place.
    // The 999 ms on a.bin's time are cut, not rounded up to the next second.
    EXPECT_EQ(buildReport(tree, 14), HEADER + "only left\t" + platform::joinPath("docs", "a.bin") + "\t1536\t" + T0_TEXT + "\t\t\n"
            + "only right\tz.txt\t\t\t7\t" + T0_TEXT + "\n");
    EXPECT_EQ(buildReport(tree, BIT_ONLY_LEFT), HEADER + "only left\t" + platform::joinPath("docs", "a.bin") + "\t1536\t" + T0_TEXT + "\t\t\n");
}

TEST_F(Report, OneSidedFolderIsOneRow)
{
    files.write("left/pack/one", std::string(10, '1'), T0);
    files.write("left/pack/two", std::string(20, '2'), T0);
    files.write("left/pack/three", std::string(30, '3'), T0);
    // Must follow the writes, because creating a file in a folder changes the folder's own time.
    files.setMtime("left/pack", T0 + DAY);
    ResultTree tree = compare();
    // The size is the sum of the files inside, 10 + 20 + 30 = 60, while the time is the folder's
    // own, a day later than that of its files.
    std::string const row = std::string("only left\tpack\t60\t") + T1_TEXT + "\t\t\n";
    EXPECT_EQ(buildReport(tree, 14), HEADER + row);
    EXPECT_EQ(buildReport(tree, BIT_ONLY_LEFT), HEADER + row);
    EXPECT_EQ(buildReport(tree, BIT_DIFFERENT | BIT_ONLY_RIGHT | BIT_SAME), HEADER);
}

TEST_F(Report, TabsAndLineBreaksInNamesCannotForgeRowsOrFields)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows names cannot hold a tab, a CR or an LF";
#endif
    // Linux names may hold a tab, a CR or an LF; written as they are, they would add fields or rows.
    struct Case {
        std::string name, shown;
    };
    // Each control character becomes one U+FFFD. Written raw, the first name would end its row
    // early and start another that reads "only left", tab, "fake".
    Case const cases[] = {
        {"a\nonly left\tfake", "a\uFFFDonly left\uFFFDfake"},
        {"cr\rname", "cr\uFFFDname"},
        {"\t", "\uFFFD"},
    };
    // With the folder on both sides, the files in it get rows of their own instead of being summed
    // up in one folder row.
    files.mkdir("right/dir\n");
    for (Case const& c : cases)
        files.write("left/dir\n/" + c.name, "x", T0);
    ResultTree tree = compare();
    std::string report = buildReport(tree, 14);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < report.size();) {
        std::size_t end = report.find('\n', start);
        // Has to stop the test: with no line feed left, end + 1 would wrap from npos to 0 and the
        // loop would start over without end.
        ASSERT_NE(end, std::string::npos) << "the report ends inside a line";
        lines.push_back(report.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 1u + std::size(cases)) << report;
    for (std::string const& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 5);
        EXPECT_EQ(line.find('\r'), std::string::npos);
    }
    for (Case const& c : cases) {
        SCOPED_TRACE(c.shown);
        std::string row = "only left\tdir\uFFFD/" + c.shown + "\t1\t" + T0_TEXT + "\t\t";
        // Looks for the row anywhere in the report, so this test does not fix the order of the
        // three names.
        EXPECT_NE(std::find(lines.begin(), lines.end(), row), lines.end()) << report;
    }
}

TEST_F(Report, RowsSpelledOtherwiseOnTheRightEndWithTheRightPath)
{
    // Paired across case, and across Unicode forms (composed on the left, decomposed on the right).
    std::string const composed = "R\xC3\xA9sum\xC3\xA9.txt", decomposed = "Re\xCC\x81sume\xCC\x81.txt";
    files.write("left/Docs/README.TXT", "one", T0);
    files.write("right/docs/readme.txt", "two", T0);
    files.write("left/Docs/plain", "one", T0);
    files.write("right/docs/plain", "two", T0);
    files.write("left/" + composed, "one", T0);
    files.write("right/" + decomposed, "two", T0);
    files.write("left/same.txt", "one", T0);
    files.write("right/same.txt", "two", T0);
    // Only on the left, in a folder spelled otherwise on the right: no path there to name.
    files.write("left/Docs/zz-only-left", "one", T0);
    // Content mode is needed: "one" and "two" have equal sizes and times, so quick mode would call
    // the pairs the same and filter 14 would drop them. The file named plain is spelled alike on
    // both sides, but its folder is not, so its row still ends with the right path.
    ResultTree tree = compare(CompareMode::Content);
    std::string const times = std::string("\t3\t") + T0_TEXT + "\t3\t" + T0_TEXT;
    EXPECT_EQ(buildReport(tree, 14), HEADER
            + "different\t" + platform::joinPath("Docs", "plain") + times + "\tright side: " + platform::joinPath("docs", "plain") + "\n"
            + "different\t" + platform::joinPath("Docs", "README.TXT") + times + "\tright side: " + platform::joinPath("docs", "readme.txt") + "\n"
            + "only left\t" + platform::joinPath("Docs", "zz-only-left") + "\t3\t" + T0_TEXT + "\t\t\n"
            + "different\t" + composed + times + "\tright side: " + decomposed + "\n"
            + "different\tsame.txt" + times + "\n");
}

TEST_F(Report, RowsFollowTheFilter)
{
    files.write("left/x/inner", "12345", T0);
    files.setMtime("left/x", T0 + DAY);
    files.write("right/X", "abc", T0);
    files.write("left/d.txt", "12", T0);
    files.write("right/d.txt", "123", T0 + 2 * DAY);
    files.write("left/s.txt", "s", T0);
    files.write("right/s.txt", "s", T0);
    files.write("right/new.txt", "1234567", T0);
    ResultTree tree = compare();

    // A folder facing a file is not listed, so x has size 0 although inner holds 5 bytes, and
    // inner gets no row. The names x and X pair across case, which adds the right path.
    std::string const x = std::string("file vs folder\tx\t0\t") + T1_TEXT + "\t3\t" + T0_TEXT + "\tright side: X\n";
    std::string const d = std::string("different\td.txt\t2\t") + T0_TEXT + "\t3\t" + T2_TEXT + "\n";
    std::string const n = std::string("only right\tnew.txt\t\t\t7\t") + T0_TEXT + "\n";
    std::string const s = std::string("same\ts.txt\t1\t") + T0_TEXT + "\t1\t" + T0_TEXT + "\n";
    struct Case {
        FilterMask filter;
        std::string rows;
    };
    // A file facing a folder passes by the "different" bit. The empty result for BIT_ONLY_LEFT
    // shows that x/inner is not reported as a left-only file either.
    Case const cases[] = {
        {FILTER_ALL, x + d + n + s},
        {14, x + d + n},
        {BIT_DIFFERENT, x + d},
        {BIT_ONLY_RIGHT, n},
        {BIT_ONLY_LEFT, ""},
        {BIT_SAME, s},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(int(c.filter));
        EXPECT_EQ(buildReport(tree, c.filter), HEADER + c.rows);
    }
}

TEST_F(Report, EmptyTreeIsJustTheHeader)
{
    // A tree that no comparison has filled has no root to start from, unlike the one below, which
    // holds the root pair of two empty folders.
    EXPECT_EQ(buildReport(ResultTree{}, FILTER_ALL), HEADER);
    ResultTree tree = compare();
    EXPECT_EQ(buildReport(tree, FILTER_ALL), HEADER);
}

TEST(ReportNames, StatusNames)
{
    struct Case {
        Status status;
        bool error;
        std::string_view name;
    };
    // The error flag turns "different" into "unreadable". An unreadable one-sided item keeps its
    // one-sided status, as the row for "lonely" shows in a later test.
    Case const cases[] = {
        {Status::Same, false, "same"},
        {Status::Different, false, "different"},
        {Status::Different, true, "unreadable"},
        {Status::OnlyLeft, false, "only left"},
        {Status::OnlyRight, false, "only right"},
        {Status::TypeMismatch, false, "file vs folder"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(reportStatusName(c.status, c.error), c.name);
    }
}

class ReportUnreadable : public CompareSides {
protected:
    void SetUp() override
    {
#ifdef _WIN32
        // A skip raised in SetUp keeps the test body from running, so the bodies need no platform
        // check of their own.
        GTEST_SKIP() << "POSIX modes (unreadable files and folders) have no Windows counterpart";
#endif
    }
};

TEST_F(ReportUnreadable, FolderRowThenItsRightOnlyRows)
{
    // Mode 0 does not stop a privileged user from reading, so the checks below hold only in a run
    // without privileges. When this returns true, nothing more is to be done here.
    if (test::delegatedToUnprivilegedRun())
        return;
    LocalTimeZone zone("JST-9");
    files.write("left/locked/secret", "s", T0);
    files.setMtime("left/locked", T0 + 2 * DAY);
    // Comes last for this folder: with mode 0 nothing could be created in it any more, and
    // creating the file earlier moved the folder's time, which setMtime then put right.
    files.chmod("left/locked", 0);
    files.write("right/locked/r1.txt", "abc", T0);
    files.write("right/locked/r2.txt", "abcde", T0);
    files.setMtime("right/locked", T0 + DAY);
    files.write("left/fine.txt", "f", T0);
    files.write("right/fine.txt", "f", T0);

    ResultTree tree = compare(CompareMode::Quick);
    // Folder pairs normally have no row, but one that could not be read gets its own. The left
    // size is 0 because nothing was listed, and the right one is 3 + 5 = 8.
    std::string const folder = std::string("unreadable\tlocked\t0\t") + T2_TEXT + "\t8\t" + T1_TEXT
        + "\tThe left folder could not be read: Permission denied\n";
    std::string const r1 = "only right\t" + platform::joinPath("locked", "r1.txt") + "\t\t\t3\t" + T0_TEXT + "\n";
    std::string const r2 = "only right\t" + platform::joinPath("locked", "r2.txt") + "\t\t\t5\t" + T0_TEXT + "\n";
    EXPECT_EQ(buildReport(tree, 14), HEADER + folder + r1 + r2);
    EXPECT_EQ(buildReport(tree, BIT_DIFFERENT), HEADER + folder);
    EXPECT_EQ(buildReport(tree, BIT_ONLY_RIGHT), HEADER + r1 + r2);
    EXPECT_EQ(buildReport(tree, BIT_SAME), HEADER + "same\tfine.txt\t1\t" + T0_TEXT + "\t1\t" + T0_TEXT + "\n");
}

// Every unreadable row, whichever side failed, carries a seventh field saying so; every other row and the
// header keep six.
TEST_F(ReportUnreadable, RowsThatCouldNotBeReadSayWhichSideAndWhy)
{
    if (test::delegatedToUnprivilegedRun())
        return;
    LocalTimeZone zone("JST-9");
    for (char const* name : {"lockedLeft", "lockedRight", "lockedBoth"}) {
        files.mkdir(std::string("left/") + name);
        files.mkdir(std::string("right/") + name);
    }
    files.mkdir("left/lonely");
    for (char const* name : {"fileLeft.bin", "fileRight.bin", "fine.bin"}) {
        files.write(std::string("left/") + name, "same bytes", T0);
        files.write(std::string("right/") + name, "same bytes", T0);
    }
    // Both texts are 10 bytes long and have the same time, so only reading them tells them apart.
    // That takes content mode, which is also what makes the locked files fail.
    files.write("left/changed.bin", "left bytes", T0);
    files.write("right/changed.bin", "righ bytes", T0);
    for (char const* path : {"left/lockedLeft", "right/lockedRight", "left/lockedBoth", "right/lockedBoth", "left/lonely",
             "left/fileLeft.bin", "right/fileRight.bin"})
        files.chmod(path, 0);
    ResultTree tree = compare(CompareMode::Content);
    std::string const report = buildReport(tree, FILTER_ALL);

    struct Row {
        std::string status, path, text; // text empty: six fields
    };
    // Rows come in display order: folders before files, each group by name. The folders are empty,
    // so they add no rows for their contents.
    Row const expected[] = {
        {"unreadable", "lockedBoth", "Neither folder could be read: Permission denied"},
        {"unreadable", "lockedLeft", "The left folder could not be read: Permission denied"},
        {"unreadable", "lockedRight", "The right folder could not be read: Permission denied"},
        {"only left", "lonely", "The left folder could not be read: Permission denied"},
        {"different", "changed.bin", ""},
        {"unreadable", "fileLeft.bin", "The left file could not be read: Permission denied"},
        {"unreadable", "fileRight.bin", "The right file could not be read: Permission denied"},
        {"same", "fine.bin", ""},
    };
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    for (std::size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1) {
        std::vector<std::string> fields;
        std::string line = report.substr(start, end - start);
        // Keeps empty fields, also at the end: a line with five tabs gives six fields, the last
        // one perhaps empty. The rest of the line is pushed before the loop ends.
        for (std::size_t from = 0;;) {
            std::size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos)
                break;
            from = tab + 1;
        }
        rows.push_back(std::move(fields));
    }
    EXPECT_EQ(start, report.size()) << "the report ends with a line feed";
    ASSERT_EQ(rows.size(), 1 + std::size(expected)) << report;
    EXPECT_EQ(report.substr(0, messages::REPORT_HEADER.size()), messages::REPORT_HEADER);
    EXPECT_EQ(rows[0].size(), 6u);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        Row const& want = expected[i];
        std::vector<std::string> const& got = rows[i + 1];
        SCOPED_TRACE(want.path);
        // Stops the test on a wrong count, since got[6] below exists only in a row of seven
        // fields.
        ASSERT_EQ(got.size(), want.text.empty() ? 6u : 7u) << report;
        EXPECT_EQ(got[0], want.status);
        EXPECT_EQ(got[1], want.path);
        if (!want.text.empty()) {
            EXPECT_EQ(got[6], want.text);
        }
    }
    // The filter picks rows as before; the seventh field goes with its row.
    EXPECT_EQ(buildReport(tree, BIT_ONLY_LEFT), std::string(messages::REPORT_HEADER) + "only left\tlonely\t0\t"
            + platform::localTimeText(*test::itemAt(tree, "lonely")->left()->modified) + "\t\t\tThe left folder could not be read: Permission denied\n");
}

// The text names the side that failed, or both, with the system's reason for each.
TEST(UnreadableText, SaysWhichSideAndWhy)
{
#ifdef _WIN32
    GTEST_SKIP() << "errno values and their Linux texts: Windows keeps the system's own error codes and texts";
#endif
    ItemError const leftDenied = ItemError::on(Side::Left, EACCES);
    ItemError const rightDenied = ItemError::on(Side::Right, EACCES);
    ItemError const rightBroken = ItemError::on(Side::Right, EIO);
    struct Case {
        ItemError error;
        bool folder;
        char const* text;
    };
    // A reason shared by both sides is given once, and it is the text that counts: codes 0 and 300
    // differ, but both read "unknown failure". Code 0 is still a failure, while an ItemError with
    // no side set gives an empty text.
    Case const cases[] = {
        {leftDenied, true, "The left folder could not be read: Permission denied"},
        {rightDenied, true, "The right folder could not be read: Permission denied"},
        {leftDenied | rightDenied, true, "Neither folder could be read: Permission denied"},
        {leftDenied | rightBroken, true, "Neither folder could be read: Permission denied on the left, Input/output error on the right"},
        {ItemError::on(Side::Left, EIO), false, "The left file could not be read: Input/output error"},
        {ItemError::on(Side::Right, ENOENT), false, "The right file could not be read: No such file or directory"},
        {leftDenied | rightDenied, false, "Neither file could be read: Permission denied"},
        {ItemError::on(Side::Left, EIO) | rightDenied, false, "Neither file could be read: Input/output error on the left, Permission denied on the right"},
        {ItemError::on(Side::Left, 0), true, "The left folder could not be read: unknown failure"},
        {ItemError::on(Side::Left, 0) | ItemError::on(Side::Right, 300), false, "Neither file could be read: unknown failure"},
        {ItemError::on(Side::Left, 0) | rightDenied, true, "Neither folder could be read: unknown failure on the left, Permission denied on the right"},
        {ItemError{}, true, ""},
        {ItemError{}, false, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(unreadableText(c.error, c.folder), c.text);
    }
}

}
