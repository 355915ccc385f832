/*
 * Checks which steps planSync draws up to bring two compared folders in line, without carrying any
 * of them out. A test compares a tree on disk, passes node ids, a direction, the mirror flag and a
 * filter to planSync, and turns the steps into short text rows through planRows. The rows are
 * matched in order, the plan's totals are matched with numbers worked out from the file sizes, and
 * the skip counts are matched with the rows. Node ids belong to the tree they were looked up in,
 * so a plan and its rows must use that same tree.
 */
#include "engine/sync_plan.h"

#include "support/compare_sides.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace foldmatch;
using namespace foldmatch::engine;
using foldmatch::test::CompareSides;
using foldmatch::test::itemAt;
using foldmatch::test::T0;

namespace {

// The expected rows write relative paths with "/"; Windows joins them with "\\" (checked where the
// report is compared with the Linux build's).
std::string slashed(std::string path)
{
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '\\', '/');
#endif
    return path;
}

// Milliseconds in a day, far more than the gap at which two times still count as equal, so files a
// day apart have a clear newer side.
constexpr std::int64_t DAY = 86'400'000;

// The switch has no default, so compilers that check enum switches can point out a reason added
// later. A value outside the list gives "?", which no expected row contains.
std::string reasonWord(SkipReason why)
{
    switch (why) {
    case SkipReason::None: return "none";
    case SkipReason::TypeMismatch: return "typeMismatch";
    case SkipReason::Unreadable: return "unreadable";
    case SkipReason::NotListed: return "notListed";
    case SkipReason::SameTime: return "sameTime";
    }
    return "?";
}

// For a copy or a replace the side is where the data comes from, for a remove it is where the item
// goes away: mirroring from the left gives "copy left" but "remove right". A skipped step shows
// its reason and no side.
std::vector<std::string> planRows(ResultTree const& tree, SyncPlan const& plan)
{
    std::vector<std::string> out;
    for (SyncStep const& step : plan.steps) {
        // Indexed by the numeric value of SyncAction, so the words must stay in the order of its
        // enumerators, starting at 0.
        static constexpr char const* WORDS[] = {"copy", "replace", "remove", "skip"};
        std::string row = slashed(tree.relPathOf(step.id)) + " " + WORDS[static_cast<int>(step.action)];
        // A step that acts should carry no skip reason. If one does, the reason is added to the
        // row, which then matches no expected row.
        if (step.action != SyncAction::Skip)
            row += (step.side == Side::Left ? " left" : " right") + (step.skip == SkipReason::None ? "" : " " + reasonWord(step.skip));
        else
            row += " " + reasonWord(step.skip);
        out.push_back(row);
    }
    return out;
}

// The plan's counts by reason agree with its rows and add up to `conflicts`.
void expectSkipCountsMatchRows(SyncPlan const& plan, std::vector<std::string> const& rows)
{
    // Counts the rows that end in " skip " and the given word. Rows of steps that act never match,
    // since they end in a side or in a side and a reason.
    auto ending = [&](std::string const& word) {
        return static_cast<std::uint64_t>(std::count_if(rows.begin(), rows.end(), [&](std::string const& r) { return r.ends_with(" skip " + word); }));
    };
    EXPECT_EQ(plan.skipped.typeMismatch, ending("typeMismatch"));
    EXPECT_EQ(plan.skipped.unreadable, ending("unreadable"));
    EXPECT_EQ(plan.skipped.notListed, ending("notListed"));
    EXPECT_EQ(plan.skipped.sameTime, ending("sameTime"));
    EXPECT_EQ(plan.skipped.typeMismatch + plan.skipped.unreadable + plan.skipped.notListed + plan.skipped.sameTime, plan.conflicts);
}

// One tree with every kind of item a synchronization meets. Sizes in bytes are chosen so that every
// plan's byte count tells which side each copy came from.
class SyncPlanTest : public CompareSides {
protected:
    // The tree is compared once, after all the writes. Files added later in a test are not in it
    // and need a comparison of their own.
    void SetUp() override
    {
        write("same.txt", "s", T0, "s", T0);
        write("newer-left.txt", "L2", T0 + DAY, "R", T0);
        write("newer-right.txt", "L", T0, "R2!", T0 + DAY);
        write("tie.txt", "aa", T0, "bbb", T0); // different, and neither side newer
        write("both/same.txt", "s", T0, "s", T0);
        files.write("left/both/only-left.txt", "ol", T0);
        files.write("right/both/only-right.txt", "orr", T0);
        files.write("left/deep/a/b.txt", "bbbb", T0);
        files.write("left/deep/c.txt", "cc", T0);
        files.write("right/rdeep/x.txt", "xxxxx", T0);
        files.write("left/tm/inside.txt", "i", T0); // a folder on the left, a file on the right
        files.write("right/tm", "tm", T0);
        write("allsame/x.txt", "x", T0, "x", T0);
        tree = compare();
    }

    void write(std::string const& rel, std::string_view left, std::int64_t leftTime, std::string_view right, std::int64_t rightTime)
    {
        files.write("left/" + rel, left, leftTime);
        files.write("right/" + rel, right, rightTime);
    }

    // An unknown path fails the test but does not stop it: NO_NODE is returned, so a null pointer
    // is not followed.
    NodeId id(std::string_view rel) const
    {
        WalkNode const* node = itemAt(tree, rel);
        EXPECT_NE(node, nullptr) << rel;
        return node ? node->id : NO_NODE;
    }

    // "relPath action side" per step, "relPath skip reason" per skipped one.
    std::vector<std::string> rows(SyncPlan const& plan) const { return planRows(tree, plan); }

    ResultTree tree;
};

// The order of the fields matters, because the cases fill them by position.
struct Counts {
    std::uint64_t copy, replace, remove, bytes, same, conflicts;
};

struct Case {
    char const* name;
    std::vector<std::string> ids; // relPaths; empty: [0]
    SyncFrom from;
    bool mirror;
    FilterMask filter;
    std::vector<std::string> rows;
    Counts counts;
};

}

TEST_F(SyncPlanTest, PlansEachDirectionMirrorAndFilter)
{
    // Bytes count what is copied or replaced, on the source side. From the left: only-left.txt 2,
    // deep 4 + 2, newer-left 2, newer-right 1, tie 2, in all 13. From the right it is 3 + 5 + 1 +
    // 3 + 3 = 15, and by newer 21. Mirroring adds removals but no bytes, so both plans from the
    // left have 13. A one-sided folder is one copy or one removal, however many files it holds.
    Case const cases[] = {
        {"left to right", {}, SyncFrom::Left, false, 14,
            {"both/only-left.txt copy left", "deep copy left", "tm skip typeMismatch", "newer-left.txt replace left",
                "newer-right.txt replace left", "tie.txt replace left"},
            {2, 3, 0, 2 + 6 + 2 + 1 + 2, 3, 1}},
        {"left to right, mirror", {}, SyncFrom::Left, true, 14,
            {"both/only-left.txt copy left", "both/only-right.txt remove right", "deep copy left", "rdeep remove right",
                "tm skip typeMismatch", "newer-left.txt replace left", "newer-right.txt replace left", "tie.txt replace left"},
            {2, 3, 2, 13, 3, 1}},
        {"right to left, mirror", {}, SyncFrom::Right, true, 14,
            {"both/only-left.txt remove left", "both/only-right.txt copy right", "deep remove left", "rdeep copy right",
                "tm skip typeMismatch", "newer-left.txt replace right", "newer-right.txt replace right", "tie.txt replace right"},
            {2, 3, 2, 3 + 5 + 1 + 3 + 3, 3, 1}},
        {"by newer", {}, SyncFrom::Newer, false, 14,
            {"both/only-left.txt copy left", "both/only-right.txt copy right", "deep copy left", "rdeep copy right",
                "tm skip typeMismatch", "newer-left.txt replace left", "newer-right.txt replace right", "tie.txt skip sameTime"},
            {4, 2, 0, 2 + 3 + 6 + 5 + 2 + 3, 3, 2}},
        {"mirror is never taken with newer", {}, SyncFrom::Newer, true, 14,
            {"both/only-left.txt copy left", "both/only-right.txt copy right", "deep copy left", "rdeep copy right",
                "tm skip typeMismatch", "newer-left.txt replace left", "newer-right.txt replace right", "tie.txt skip sameTime"},
            {4, 2, 0, 21, 3, 2}},
        {"only left items", {}, SyncFrom::Left, true, BIT_ONLY_LEFT, {"both/only-left.txt copy left", "deep copy left"},
            {2, 0, 0, 8, 3, 0}},
        {"only right items, mirror", {}, SyncFrom::Left, true, BIT_ONLY_RIGHT,
            {"both/only-right.txt remove right", "rdeep remove right"}, {0, 0, 2, 0, 3, 0}},
        {"only right items, no mirror", {}, SyncFrom::Left, false, BIT_ONLY_RIGHT, {}, {0, 0, 0, 0, 3, 0}},
        {"different items from the right", {}, SyncFrom::Right, true, BIT_DIFFERENT,
            {"tm skip typeMismatch", "newer-left.txt replace right", "newer-right.txt replace right", "tie.txt replace right"},
            {0, 3, 0, 7, 3, 1}},
        {"the same bit acts on nothing", {}, SyncFrom::Left, true, BIT_SAME, {}, {0, 0, 0, 0, 3, 0}},
        {"items below the root", {"both", "deep/a/b.txt", "newer-left.txt"}, SyncFrom::Left, true, 14,
            {"both/only-left.txt copy left", "both/only-right.txt remove right", "deep/a/b.txt copy left",
                "newer-left.txt replace left"},
            {2, 1, 1, 2 + 4 + 2, 1, 0}},
        {"a nested one-sided folder counts once", {"deep/a", "deep", "deep/a/b.txt"}, SyncFrom::Left, false, 14,
            {"deep copy left"}, {1, 0, 0, 6, 0, 0}},
        {"a selected one-sided folder on the target", {"rdeep"}, SyncFrom::Left, true, 14, {"rdeep remove right"},
            {0, 0, 1, 0, 0, 0}},
        {"identical items are only counted", {"both/same.txt", "allsame", "same.txt"}, SyncFrom::Left, true, 15, {},
            {0, 0, 0, 0, 3, 0}},
        {"the root among other ids is the whole comparison", {"", "tie.txt"}, SyncFrom::Newer, false, BIT_DIFFERENT,
            {"tm skip typeMismatch", "newer-left.txt replace left", "newer-right.txt replace right", "tie.txt skip sameTime"},
            {0, 2, 0, 5, 3, 2}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NodeId> ids;
        // An empty path stands for the root, whose id is 0. The root covers everything below it,
        // so tie.txt beside it in the last case does not get a second row.
        for (std::string const& rel : c.ids)
            ids.push_back(rel.empty() ? 0 : id(rel));
        if (ids.empty())
            ids.push_back(0);
        // Ids may overlap and come in any order. For deep/a, deep and deep/a/b.txt the plan has
        // the single step "deep copy left", with 6 bytes.
        SyncPlan plan = planSync(tree, ids, c.from, c.mirror, c.filter);
        EXPECT_EQ(rows(plan), c.rows);
        EXPECT_EQ(plan.copy, c.counts.copy);
        EXPECT_EQ(plan.replace, c.counts.replace);
        EXPECT_EQ(plan.remove, c.counts.remove);
        EXPECT_EQ(plan.bytes, c.counts.bytes);
        // Same files are counted whatever the filter: the whole tree gives 3 even for
        // BIT_ONLY_LEFT. Selecting "both", deep/a/b.txt and newer-left.txt gives 1, for
        // both/same.txt.
        EXPECT_EQ(plan.same, c.counts.same);
        // A file facing a folder is a conflict in every direction. tie.txt is one only when the
        // newer side decides, since its two times are equal; with a fixed direction it is
        // replaced.
        EXPECT_EQ(plan.conflicts, c.counts.conflicts);
        expectSkipCountsMatchRows(plan, rows(plan));
    }
}

TEST_F(SyncPlanTest, ContentModeLeavesFilesOfEqualBytesAloneWhateverTheirTimes)
{
    // Equal bytes with times a day apart: different in quick mode, the same in content mode.
    write("retimed.txt", "same bytes", T0, "same bytes", T0 + DAY);
    // The fixture's own tree was made before retimed.txt was written, so both modes compare again,
    // and each plan takes its id from its own tree.
    ResultTree quick = compare(CompareMode::Quick);
    ResultTree content = compare(CompareMode::Content);
    SyncPlan byQuick = planSync(quick, {test::itemAt(quick, "retimed.txt")->id}, SyncFrom::Left, false, 14);
    SyncPlan byContent = planSync(content, {test::itemAt(content, "retimed.txt")->id}, SyncFrom::Left, false, 14);
    EXPECT_EQ(byQuick.replace, 1u);
    EXPECT_EQ(byContent.replace, 0u);
    EXPECT_TRUE(byContent.steps.empty());
    EXPECT_EQ(byContent.same, 1u);
}

TEST_F(SyncPlanTest, NothingWithoutAComparison)
{
    ResultTree empty;
    // An empty tree has no node 0, so the id leads nowhere and even a mirror plans nothing.
    SyncPlan plan = planSync(empty, {0}, SyncFrom::Left, true, 14);
    EXPECT_TRUE(plan.steps.empty());
    EXPECT_EQ(plan.same, 0u);
}

class SyncPlanUnreadable : public CompareSides {
protected:
    void SetUp() override
    {
#ifdef _WIN32
        GTEST_SKIP() << "POSIX modes (unreadable files and folders) have no Windows counterpart";
#endif
    }
};

// What a folder unreadable on one side seems to hold shows as one-sided: a mirror would remove it, or a
// copy send it back, on a guess. It is skipped, also when an item inside it is selected.
TEST_F(SyncPlanUnreadable, NothingIsDoneInsideAFolderThatCouldNotBeListed)
{
    if (test::delegatedToUnprivilegedRun())
        return;
    files.write("left/locked/hidden.txt", "h", T0);
    files.write("right/locked/r1.txt", "one", T0);
    files.write("right/locked/sub/r2.txt", "two", T0);
    files.write("left/open/l.txt", "l", T0);
    files.write("right/open/r.txt", "r", T0);
    files.write("left/unreadable.txt", "left", T0);
    files.write("right/unreadable.txt", "rite", T0);
    // Modes change only after the files exist, as nothing can be created in a folder of mode 0.
    files.chmod("left/locked", 0);
    files.chmod("left/unreadable.txt", 0);
    // "left" and "rite" are both 4 bytes, so content mode has to open the pair and meets the
    // locked file. Quick mode would not open it.
    ResultTree tree = compare(CompareMode::Content);
    // Makes sure that the locks took hold. Without them the skipped rows below would fail for a
    // less obvious reason.
    ASSERT_TRUE(itemAt(tree, "locked")->error);
    ASSERT_TRUE(itemAt(tree, "unreadable.txt")->error);

    struct Case {
        char const* name;
        std::vector<std::string> ids;
        SyncFrom from;
        std::vector<std::string> rows;
    };
    // The locked folder gives one row for all it holds. Selected by themselves, locked/sub and
    // locked/r1.txt are skipped too, although they can be read: what counts is the folder above
    // them. The readable folder "open" is still mirrored as usual.
    Case const cases[] = {
        {"the whole comparison, mirror from the left", {}, SyncFrom::Left,
            {"locked skip notListed", "open/l.txt copy left", "open/r.txt remove right", "unreadable.txt skip unreadable"}},
        {"the whole comparison from the right", {}, SyncFrom::Right,
            {"locked skip notListed", "open/l.txt remove left", "open/r.txt copy right", "unreadable.txt skip unreadable"}},
        {"items selected inside", {"locked/sub", "locked/r1.txt"}, SyncFrom::Left, {"locked/sub skip notListed", "locked/r1.txt skip notListed"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NodeId> ids;
        for (std::string const& rel : c.ids)
            ids.push_back(itemAt(tree, rel)->id);
        if (ids.empty())
            ids.push_back(0);
        SyncPlan plan = planSync(tree, ids, c.from, true, 14);
        std::vector<std::string> got = planRows(tree, plan);
        EXPECT_EQ(got, c.rows);
        // In these cases a conflict is a row with " skip " in it, so the total is checked against
        // the rows as well as against the counts by reason.
        EXPECT_EQ(plan.conflicts, static_cast<std::uint64_t>(std::count_if(got.begin(), got.end(), [](std::string const& r) { return r.find(" skip ") != std::string::npos; })));
        expectSkipCountsMatchRows(plan, got);
    }
}
