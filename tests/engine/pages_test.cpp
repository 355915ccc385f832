#include "engine/pages.h"

#include "engine/walk.h"
#include "support/compare_sides.h"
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
using foldmatch::test::itemAt;
using foldmatch::test::T0;

namespace {

constexpr std::int64_t DAY = 86'400'000;

// ---- child pages --------------------------------------------------------------------------------

Status const CYCLE[] = {Status::Same, Status::Different, Status::OnlyLeft, Status::OnlyRight};

std::string childName(std::size_t i)
{
    return "c" + std::to_string(i);
}

// A root with `count` file items whose statuses come from `statusOf`, built without a disk.
template <typename StatusOf>
ResultTree flatTree(std::size_t count, StatusOf statusOf)
{
    WalkNode root;
    root.setSide(Side::Left, EntryMeta{T0, 0, true});
    root.setSide(Side::Right, EntryMeta{T0, 0, true});
    root.children.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        WalkNode child;
        child.setNames(childName(i));
        Status status = statusOf(i);
        if (status != Status::OnlyRight)
            child.setSide(Side::Left, EntryMeta{T0, i, false});
        if (status != Status::OnlyLeft)
            child.setSide(Side::Right, EntryMeta{T0, i, false});
        child.status = status;
        child.setSummary(summaryOf(status));
        child.subtreeMask = statusBit(status);
        root.children.push_back(std::move(child));
    }
    rollUp(root);
    ResultTree tree("/left", "/right", {});
    tree.appendSubtree(std::move(root), std::nullopt);
    return tree;
}

TEST(ChildPage, AtMostTheLimitInDisplayOrder)
{
    for (std::size_t count : {std::size_t(0), std::size_t(1), CHILD_PAGE_LIMIT - 1, CHILD_PAGE_LIMIT, CHILD_PAGE_LIMIT + 1,
             std::size_t(12000)}) {
        SCOPED_TRACE(count);
        ResultTree tree = flatTree(count, [](std::size_t) { return Status::Different; });
        auto page = childPage(tree, 0, BIT_DIFFERENT | BIT_ONLY_LEFT | BIT_ONLY_RIGHT);
        ASSERT_TRUE(page);
        std::size_t shown = std::min(count, CHILD_PAGE_LIMIT);
        ASSERT_EQ(page->items.size(), shown);
        EXPECT_EQ(page->moreCount, count - shown);
        for (std::size_t i = 0; i < shown; ++i) {
            ASSERT_EQ(page->items[i].id, i + 1) << "item " << i;
            ASSERT_EQ(page->items[i].name, childName(i)) << "item " << i;
            ASSERT_EQ(page->items[i].status, Status::Different) << "item " << i;
            ASSERT_FALSE(page->items[i].hasChildren) << "item " << i;
        }
        auto none = childPage(tree, 0, BIT_SAME);
        ASSERT_TRUE(none);
        EXPECT_TRUE(none->items.empty());
        EXPECT_EQ(none->moreCount, 0u);
    }
}

// Built one append at a time, as a refresh adds items, inside a folder below the root.
TEST(ChildPage, TwelveThousandDifferentChildren)
{
    ResultTree tree("/left", "/right", {});
    WalkNode root;
    root.setSide(Side::Left, EntryMeta{T0, 0, true});
    root.setSide(Side::Right, EntryMeta{T0, 0, true});
    tree.appendSubtree(std::move(root), std::nullopt);
    WalkNode big;
    big.setNames("big");
    big.setSide(Side::Left, EntryMeta{T0, 0, true});
    big.setSide(Side::Right, EntryMeta{T0, 0, true});
    NodeId bigId = tree.appendSubtree(std::move(big), NodeId{0});
    for (std::size_t i = 0; i < 12000; ++i) {
        WalkNode child;
        child.setNames(childName(i));
        child.setSide(Side::Left, EntryMeta{T0, 1, false});
        child.setSide(Side::Right, EntryMeta{T0, 2, false});
        child.status = Status::Different;
        child.setSummary(summaryOf(Status::Different));
        child.subtreeMask = BIT_DIFFERENT;
        ASSERT_EQ(tree.appendSubtree(std::move(child), bigId), bigId + 1 + i);
    }
    rollUp(*tree.find(bigId));
    rollUp(*tree.find(0));
    EXPECT_EQ(tree.find(0)->summary(), (Summary{0, 12000, 0, 0}));

    auto page = childPage(tree, bigId, 14);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->items.size(), 5000u);
    EXPECT_EQ(page->moreCount, 7000u);
    for (std::size_t i = 0; i < page->items.size(); ++i) {
        ASSERT_EQ(page->items[i].name, childName(i)) << "item " << i;
        ASSERT_EQ(page->items[i].relPath, "big/" + childName(i)) << "item " << i;
        ASSERT_EQ(page->items[i].id, bigId + 1 + i) << "item " << i;
    }
    auto top = childPage(tree, 0, 14);
    ASSERT_TRUE(top);
    ASSERT_EQ(top->items.size(), 1u);
    EXPECT_EQ(top->items[0].id, bigId);
    EXPECT_TRUE(top->items[0].hasChildren);
    EXPECT_EQ(top->items[0].summary, (Summary{0, 12000, 0, 0}));
}

TEST(ChildPage, FilterPicksChildrenAndCountsTheRest)
{
    ResultTree tree = flatTree(12000, [](std::size_t i) { return CYCLE[i % 4]; });
    struct Case {
        FilterMask filter;
        std::vector<std::size_t> phases; // which i % 4 match
    };
    Case const cases[] = {
        {BIT_SAME, {0}},
        {BIT_DIFFERENT | BIT_ONLY_RIGHT, {1, 3}},
        {BIT_DIFFERENT | BIT_ONLY_LEFT | BIT_ONLY_RIGHT, {1, 2, 3}},
        {FILTER_ALL, {0, 1, 2, 3}},
        {0, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(int(c.filter));
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < 12000; ++i)
            if (std::find(c.phases.begin(), c.phases.end(), i % 4) != c.phases.end())
                expected.push_back(i);
        auto page = childPage(tree, 0, c.filter);
        ASSERT_TRUE(page);
        std::size_t shown = std::min(expected.size(), CHILD_PAGE_LIMIT);
        ASSERT_EQ(page->items.size(), shown);
        EXPECT_EQ(page->moreCount, expected.size() - shown);
        for (std::size_t k = 0; k < shown; ++k)
            ASSERT_EQ(page->items[k].name, childName(expected[k])) << "item " << k;
    }
}

// A folder too big for one page is read in pages: offsets 0, 5000 and 10000 of 12000 children give every
// child exactly once, in display order, each page counting only what lies beyond it.
TEST(ChildPage, OffsetsWalkTheWholeFolder)
{
    ResultTree tree = flatTree(12000, [](std::size_t) { return Status::Different; });
    struct Case {
        std::uint64_t offset;
        std::size_t first;  // index of the first child on the page
        std::size_t size;
        std::uint64_t more;
    };
    Case const cases[] = {
        {0, 0, 5000, 7000},
        {5000, 5000, 5000, 2000},
        {10000, 10000, 2000, 0},
        {11999, 11999, 1, 0},
        {3, 3, 5000, 6997},
        {12000, 0, 0, 0},
        {12001, 0, 0, 0},
        {UINT64_MAX, 0, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.offset);
        auto page = childPage(tree, 0, 14, c.offset);
        ASSERT_TRUE(page);
        ASSERT_EQ(page->items.size(), c.size);
        EXPECT_EQ(page->moreCount, c.more);
        for (std::size_t k = 0; k < c.size; ++k) {
            ASSERT_EQ(page->items[k].name, childName(c.first + k)) << "item " << k;
            ASSERT_EQ(page->items[k].id, c.first + k + 1) << "item " << k;
        }
    }
}

// The offset counts positions in the filtered list, not in the folder: with one child in four matching,
// position 5000 is child 20000 + phase, and nothing that does not match slips onto a page.
TEST(ChildPage, FilterIsAppliedBeforeTheOffset)
{
    ResultTree tree = flatTree(24000, [](std::size_t i) { return CYCLE[i % 4]; });
    struct Case {
        FilterMask filter;
        std::size_t phase;
        std::uint64_t offset;
        std::size_t size;
        std::uint64_t more;
    };
    Case const cases[] = {
        {BIT_ONLY_LEFT, 2, 0, 5000, 1000},
        {BIT_ONLY_LEFT, 2, 5000, 1000, 0},
        {BIT_ONLY_LEFT, 2, 5999, 1, 0},
        {BIT_ONLY_LEFT, 2, 6000, 0, 0},
        {BIT_SAME, 0, 4000, 2000, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.filter)) + " at " + std::to_string(c.offset));
        auto page = childPage(tree, 0, c.filter, c.offset);
        ASSERT_TRUE(page);
        ASSERT_EQ(page->items.size(), c.size);
        EXPECT_EQ(page->moreCount, c.more);
        for (std::size_t k = 0; k < c.size; ++k)
            ASSERT_EQ(page->items[k].name, childName(4 * (c.offset + k) + c.phase)) << "item " << k;
    }
}

class ChildPageOnDisk : public CompareSides {};

TEST_F(ChildPageOnDisk, FoldersAreListedByWhatTheyHold)
{
    files.write("left/calm/a.txt", "a", T0);
    files.write("right/calm/a.txt", "a", T0);
    files.write("left/calm/b.txt", "b", T0);
    files.write("right/calm/b.txt", "b", T0);
    files.write("left/d.txt", "d", T0);
    files.write("right/d.txt", "dd", T0);
    ResultTree tree = compare();
    NodeId calm = itemAt(tree, "calm")->id;

    auto sameOnly = childPage(tree, 0, BIT_SAME);
    ASSERT_TRUE(sameOnly);
    ASSERT_EQ(sameOnly->items.size(), 1u);
    EXPECT_EQ(sameOnly->items[0].name, "calm");
    EXPECT_EQ(sameOnly->items[0].id, calm);
    EXPECT_TRUE(sameOnly->items[0].hasChildren);
    EXPECT_EQ(sameOnly->items[0].summary, (Summary{2, 0, 0, 0}));

    auto differences = childPage(tree, 0, 14);
    ASSERT_TRUE(differences);
    ASSERT_EQ(differences->items.size(), 1u);
    EXPECT_EQ(differences->items[0].name, "d.txt");
    EXPECT_EQ(differences->moreCount, 0u);

    auto inside = childPage(tree, calm, 14);
    ASSERT_TRUE(inside);
    EXPECT_TRUE(inside->items.empty());
    auto insideSame = childPage(tree, calm, BIT_SAME);
    ASSERT_TRUE(insideSame);
    ASSERT_EQ(insideSame->items.size(), 2u);
    EXPECT_EQ(insideSame->items[1].relPath, "calm/b.txt");
}

TEST_F(ChildPageOnDisk, UnknownIdsGiveNothing)
{
    files.write("left/sub/a.txt", "a", T0);
    files.write("right/sub/a.txt", "b", T0);
    ResultTree tree = compare();
    ASSERT_EQ(tree.arenaSize(), 3u);
    for (NodeId id : {NodeId{3}, NodeId{4000}, NO_NODE}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(childPage(tree, id, FILTER_ALL));
        EXPECT_FALSE(tree.nodeView(id, FILTER_ALL));
    }
    tree.removeItem(1);
    EXPECT_FALSE(childPage(tree, 1, FILTER_ALL));
    EXPECT_FALSE(childPage(tree, 2, FILTER_ALL));
    auto rootPage = childPage(tree, 0, FILTER_ALL);
    ASSERT_TRUE(rootPage);
    EXPECT_TRUE(rootPage->items.empty());
}

// ---- report -------------------------------------------------------------------------------------

// Sets the time zone for the life of the object. A zone nine hours east of UTC, with no data files
// needed, shows that report times are local.
class LocalTimeZone {
public:
    explicit LocalTimeZone(char const* zone)
    {
        if (char const* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~LocalTimeZone()
    {
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    LocalTimeZone(LocalTimeZone const&) = delete;
    LocalTimeZone& operator=(LocalTimeZone const&) = delete;

private:
    std::optional<std::string> m_old;
};

// T0 and the days after it, in the zone above.
constexpr char const* T0_TEXT = "2023-11-15 07:13:20";
constexpr char const* T1_TEXT = "2023-11-16 07:13:20";
constexpr char const* T2_TEXT = "2023-11-17 07:13:20";

class Report : public CompareSides {
protected:
    LocalTimeZone zone{"JST-9"};
};

std::string const HEADER = "Status\tPath\tLeft size\tLeft modified\tRight size\tRight modified\n";

TEST_F(Report, HeaderOnlyForEqualTrees)
{
    EXPECT_EQ(REPORT_HEADER, HEADER);
    files.write("left/a.txt", "abc", T0);
    files.write("right/a.txt", "abc", T0 + 1500);
    files.write("left/sub/b.txt", "four", T0);
    files.write("right/sub/b.txt", "four", T0);
    ResultTree tree = compare();
    EXPECT_EQ(buildReport(tree, 14), HEADER);
    EXPECT_EQ(buildReport(tree, 0), HEADER);
    // Folder pairs never get a row of their own; their files do.
    EXPECT_EQ(buildReport(tree, BIT_SAME), HEADER + "same\tsub/b.txt\t4\t" + T0_TEXT + "\t4\t" + T0_TEXT + "\n"
            + "same\ta.txt\t3\t" + T0_TEXT + "\t3\t2023-11-15 07:13:21\n");
}

TEST_F(Report, OneSidedFileLeavesTheOtherSideEmpty)
{
    files.write("left/docs/a.bin", std::string(1536, 'a'), T0 + 999);
    files.write("left/docs/keep", "k", T0);
    files.write("right/docs/keep", "k", T0);
    files.write("right/z.txt", "1234567", T0);
    ResultTree tree = compare();
    EXPECT_EQ(buildReport(tree, 14), HEADER + "only left\tdocs/a.bin\t1536\t" + T0_TEXT + "\t\t\n"
            + "only right\tz.txt\t\t\t7\t" + T0_TEXT + "\n");
    EXPECT_EQ(buildReport(tree, BIT_ONLY_LEFT), HEADER + "only left\tdocs/a.bin\t1536\t" + T0_TEXT + "\t\t\n");
}

TEST_F(Report, OneSidedFolderIsOneRow)
{
    files.write("left/pack/one", std::string(10, '1'), T0);
    files.write("left/pack/two", std::string(20, '2'), T0);
    files.write("left/pack/three", std::string(30, '3'), T0);
    files.setMtime("left/pack", T0 + DAY);
    ResultTree tree = compare();
    std::string const row = std::string("only left\tpack\t60\t") + T1_TEXT + "\t\t\n";
    EXPECT_EQ(buildReport(tree, 14), HEADER + row);
    EXPECT_EQ(buildReport(tree, BIT_ONLY_LEFT), HEADER + row);
    EXPECT_EQ(buildReport(tree, BIT_DIFFERENT | BIT_ONLY_RIGHT | BIT_SAME), HEADER);
}

TEST_F(Report, TabsAndLineBreaksInNamesCannotForgeRowsOrFields)
{
    // Linux names may hold a tab, a CR or an LF; written as they are, they would add fields or rows.
    struct Case {
        std::string name, shown;
    };
    Case const cases[] = {
        {"a\nonly left\tfake", "a\uFFFDonly left\uFFFDfake"},
        {"cr\rname", "cr\uFFFDname"},
        {"\t", "\uFFFD"},
    };
    files.mkdir("right/dir\n");
    for (Case const& c : cases)
        files.write("left/dir\n/" + c.name, "x", T0);
    ResultTree tree = compare();
    std::string report = buildReport(tree, 14);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < report.size();) {
        std::size_t end = report.find('\n', start);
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
        EXPECT_NE(std::find(lines.begin(), lines.end(), row), lines.end()) << report;
    }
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

    std::string const x = std::string("file vs folder\tx\t0\t") + T1_TEXT + "\t3\t" + T0_TEXT + "\n";
    std::string const d = std::string("different\td.txt\t2\t") + T0_TEXT + "\t3\t" + T2_TEXT + "\n";
    std::string const n = std::string("only right\tnew.txt\t\t\t7\t") + T0_TEXT + "\n";
    std::string const s = std::string("same\ts.txt\t1\t") + T0_TEXT + "\t1\t" + T0_TEXT + "\n";
    struct Case {
        FilterMask filter;
        std::string rows;
    };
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
    EXPECT_EQ(buildReport(ResultTree{}, FILTER_ALL), HEADER);
    ResultTree tree = compare();
    EXPECT_EQ(buildReport(tree, FILTER_ALL), HEADER);
}

TEST(ReportWords, StatusWords)
{
    struct Case {
        Status status;
        bool error;
        std::string_view word;
    };
    Case const cases[] = {
        {Status::Same, false, "same"},
        {Status::Different, false, "different"},
        {Status::Different, true, "unreadable"},
        {Status::OnlyLeft, false, "only left"},
        {Status::OnlyRight, false, "only right"},
        {Status::TypeMismatch, false, "file vs folder"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.word));
        EXPECT_EQ(reportStatusWord(c.status, c.error), c.word);
    }
}

class ReportUnreadable : public CompareSides {};

TEST_F(ReportUnreadable, FolderRowThenItsRightOnlyRows)
{
    if (test::delegatedToUnprivilegedRun())
        return;
    LocalTimeZone zone("JST-9");
    files.write("left/locked/secret", "s", T0);
    files.setMtime("left/locked", T0 + 2 * DAY);
    files.chmod("left/locked", 0);
    files.write("right/locked/r1.txt", "abc", T0);
    files.write("right/locked/r2.txt", "abcde", T0);
    files.setMtime("right/locked", T0 + DAY);
    files.write("left/fine.txt", "f", T0);
    files.write("right/fine.txt", "f", T0);

    ResultTree tree = compare(CompareMode::Quick);
    std::string const folder = std::string("unreadable\tlocked\t0\t") + T2_TEXT + "\t8\t" + T1_TEXT + "\n";
    std::string const r1 = std::string("only right\tlocked/r1.txt\t\t\t3\t") + T0_TEXT + "\n";
    std::string const r2 = std::string("only right\tlocked/r2.txt\t\t\t5\t") + T0_TEXT + "\n";
    EXPECT_EQ(buildReport(tree, 14), HEADER + folder + r1 + r2);
    EXPECT_EQ(buildReport(tree, BIT_DIFFERENT), HEADER + folder);
    EXPECT_EQ(buildReport(tree, BIT_ONLY_RIGHT), HEADER + r1 + r2);
    EXPECT_EQ(buildReport(tree, BIT_SAME), HEADER + "same\tfine.txt\t1\t" + T0_TEXT + "\t1\t" + T0_TEXT + "\n");
}

}
