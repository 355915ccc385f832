/*
 * Checks the content pass that runs over a finished quick comparison: it reads the pairs that look
 * the same by size and time and corrects their verdicts in place. The main yardstick is a fresh
 * content-mode comparison of the same folders, with both trees written out as text and compared
 * whole. Where no such twin exists, because the pass was stopped or a verdict came too late, the
 * folder totals are recomputed from the children instead. A last group tests when a modification
 * time shared by many such pairs is reported.
 */
#include "engine/content_check.h"

#include "engine/refresh.h"
#include "support/compare_sides.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <string>

namespace foldmatch::test {

namespace {

using engine::CompareMode;
using engine::NodeId;
using engine::ResultTree;
using engine::Side;
using engine::Status;
using engine::Summary;
using engine::WalkNode;

// One line per item, depth first: its path, status, error per side, summary, mask and sizes, so that two
// trees built differently can be compared whole (ids left out: they follow from the order).
void describe(WalkNode const& node, std::string const& path, std::ostringstream& out)
{
    Summary s = node.summary();
    out << path << ' ' << engine::statusName(node.status) << " err " << node.error.code(Side::Left) << '/'
        << node.error.code(Side::Right) << " sum " << s.same << ',' << s.different << ',' << s.onlyLeft << ','
        << s.onlyRight << " mask " << int(node.subtreeMask);
    // A side without the item adds no size, so an item found on one side prints one size and a
    // pair prints two.
    for (Side side : {Side::Left, Side::Right})
        if (auto meta = node.side(side))
            out << " size " << meta->size;
    out << '\n';
    for (WalkNode const& child : node.children)
        describe(child, path + "/" + std::string(child.name()), out);
}

std::string describe(ResultTree const& tree)
{
    std::ostringstream out;
    // Node 0 is the root. Its own path is empty, so the items below it print as "/pkg/lib".
    describe(*tree.find(0), "", out);
    return out.str();
}

// Every folder pair's summary and mask as its children make them, so a tree cut off between two batches
// can be told consistent.
void expectRolledUp(WalkNode const& node, std::string const& path)
{
    // Files and folders present on one side alone have no children's totals to check here, so the
    // recursion ends at them.
    if (!node.isFolderPair())
        return;
    Summary sum;
    engine::FilterMask mask = 0;
    for (WalkNode const& child : node.children) {
        // Children are checked before their totals are added up, so a wrong count is reported at
        // the deepest folder that has it as well as above.
        expectRolledUp(child, path + "/" + std::string(child.name()));
        sum += child.summary();
        mask |= child.subtreeMask;
    }
    // With no children no bit is ever set, yet an empty folder pair counts as the same.
    if (node.children.empty())
        mask = engine::BIT_SAME;
    EXPECT_EQ(node.summary(), sum) << path;
    EXPECT_EQ(node.subtreeMask, mask) << path;
    EXPECT_EQ(node.status, (mask & ~engine::BIT_SAME) ? Status::Different : Status::Same) << path;
}

// Builds seven pairs that the quick mode takes for equal, three of them edited, spread over the
// top folder, pkg, pkg/lib and pkg/deep/a/b. Each of the three edits sits in a different folder,
// which the test of a stopped check relies on.
class ContentCheckTest : public CompareSides {
protected:
    // Same size and the same time on both sides; `left` and `right` may differ in bytes.
    void pair(std::string const& rel, std::string const& left, std::string const& right)
    {
        files.write("left/" + rel, left, T0);
        files.write("right/" + rel, right, T0);
    }

    void SetUp() override
    {
        pair("same.txt", "equal bytes", "equal bytes");
        pair("edit.txt", "version one", "version two");
        pair("pkg/lib/index.js", "module.exports = 1;", "module.exports = 2;");
        pair("pkg/lib/keep.js", "kept", "kept");
        pair("pkg/empty", "", "");
        // Only the last of 300000 bytes differs, so a check that read just the beginning would
        // call this pair equal.
        std::string big(300000, 'x');
        std::string bigEdited = big;
        bigEdited.back() = 'y';
        pair("pkg/big.bin", big, bigEdited);
        pair("pkg/deep/a/b/same.md", "# same", "# same");
        // The sizes differ, so the quick mode already reports this pair as different and the
        // content check has no need to read it. Neither it nor only.txt is among the seven files.
        files.write("left/grown.txt", "short", T0);
        files.write("right/grown.txt", "longer one", T0);
        files.write("left/only.txt", "left only", T0);
    }
};

TEST_F(ContentCheckTest, FindsSameSizeSameTimeEditsAndEndsAsContentModeWould)
{
    ResultTree tree = compare(CompareMode::Quick);
    ASSERT_EQ(itemAt(tree, "edit.txt")->status, Status::Same) << "the quick mode must be fooled for the test to mean anything";

    engine::ProgressShared checkProgress;
    engine::CheckCounts counts;
    engine::CheckOutcome outcome = engine::checkContentsInPlace(tree, checkProgress, counts);
    EXPECT_EQ(counts.total.load(), 7u);
    EXPECT_EQ(counts.checked.load(), 7u);

    struct Case { char const* path; Status status; };
    Case const cases[] = {
        {"same.txt", Status::Same}, {"edit.txt", Status::Different}, {"pkg/lib/index.js", Status::Different},
        {"pkg/lib/keep.js", Status::Same}, {"pkg/empty", Status::Same}, {"pkg/big.bin", Status::Different},
        {"pkg/deep/a/b/same.md", Status::Same}, {"pkg/lib", Status::Different}, {"pkg/deep", Status::Same},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_NE(itemAt(tree, c.path), nullptr);
        EXPECT_EQ(itemAt(tree, c.path)->status, c.status);
    }
    EXPECT_EQ(outcome.checked, 7u);
    // The three edited files count; pkg and pkg/lib, which turn different because of them, do not.
    EXPECT_EQ(outcome.changed, 3u);
    EXPECT_FALSE(outcome.stopped);
    // Both sides of each pair are counted and the empty pair adds nothing: 2 * 300051 = 600102
    // bytes.
    EXPECT_EQ(checkProgress.bytesCompared.load(), 2u * (11 + 11 + 19 + 4 + 300000 + 6));

    engine::ProgressShared contentProgress;
    ResultTree content = compareOrThrow(files.path("left"), files.path("right"), CompareMode::Content, {}, contentProgress);
    EXPECT_EQ(describe(tree), describe(content));

    // The tree holds content verdicts now: walking it again (as after a copy) keeps them.
    EXPECT_EQ(tree.options().mode, CompareMode::Content);
    engine::refreshSubtrees(tree, {0});
    EXPECT_EQ(describe(tree), describe(content));
}

TEST_F(ContentCheckTest, UnreadableFileIsMarkedAsContentModeMarksIt)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX modes (unreadable files and folders) have no Windows counterpart";
#endif
    // Root can read a file whatever its mode, so the EACCES expected below needs a process without
    // that privilege.
    if (delegatedToUnprivilegedRun())
        return;
    // Both pairs have equal sizes and times, so the quick mode lets them through to the check. One
    // is locked on the left and the other on the right, to show that the error lands on the side
    // that failed.
    pair("pkg/locked.txt", "abc", "abd");
    pair("pkg/locked-same.txt", "abc", "abc");
    files.chmod("left/pkg/locked.txt", 0);
    files.chmod("right/pkg/locked-same.txt", 0);
    ResultTree tree = compare(CompareMode::Quick);
    engine::CheckCounts counts;
    engine::checkContentsInPlace(tree, progress, counts);

    WalkNode const* locked = itemAt(tree, "pkg/locked.txt");
    EXPECT_EQ(locked->status, Status::Different);
    EXPECT_EQ(locked->error.code(Side::Left), EACCES);
    EXPECT_FALSE(locked->error.failed(Side::Right));
    EXPECT_EQ(itemAt(tree, "pkg/locked-same.txt")->error.code(Side::Right), EACCES);

    engine::ProgressShared contentProgress;
    ResultTree content = compareOrThrow(files.path("left"), files.path("right"), CompareMode::Content, {}, contentProgress);
    EXPECT_EQ(describe(tree), describe(content));
}

TEST_F(ContentCheckTest, StoppedHalfWayLeavesAConsistentTree)
{
    ResultTree tree = compare(CompareMode::Quick);
    engine::CheckPlan plan = engine::planContentCheck(tree);
    ASSERT_EQ(plan.files, 7u);
    ASSERT_GE(plan.folders.size(), 3u);

    engine::ProgressShared checkProgress;
    std::atomic<std::uint64_t> checked{0};
    std::size_t applied = 0;
    // The loop goes on after the stop is requested: the remaining folders are still handed over,
    // and the stop flag alone must keep them from being read.
    for (engine::CheckFolder const& folder : plan.folders) {
        // The check gets the two root paths and the folder's list, not the tree; the tree changes
        // only when the verdicts are applied.
        auto verdicts = engine::checkFolderContents(tree.leftRoot(), tree.rightRoot(), folder, checkProgress, checked);
        applied += engine::applyVerdicts(tree, verdicts).size();
        // Stopped after the first folder holding an edit: the rest is neither read nor changed.
        if (applied > 0)
            checkProgress.requestStop();
    }
    EXPECT_LT(checked.load(), plan.files);
    EXPECT_GE(applied, 1u);
    // The three edits lie in three folders, so stopping after the first one found must leave at
    // least one unapplied.
    EXPECT_LT(applied, 3u);
    expectRolledUp(*tree.find(0), "");
    Summary root = tree.find(0)->summary();
    EXPECT_EQ(root.different, 1u + applied) << "grown.txt plus what was applied";
    EXPECT_EQ(tree.options().mode, CompareMode::Quick) << "a refresh must not take the unread pairs for read";
}

TEST_F(ContentCheckTest, VerdictOfAnItemARefreshReplacedIsDropped)
{
    ResultTree tree = compare(CompareMode::Quick);
    NodeId edit = itemAt(tree, "pkg/lib/index.js")->id;
    NodeId lib = itemAt(tree, "pkg/lib")->id;
    // Walking pkg/lib again replaces the nodes below it, so the id taken before now names a node
    // that is no longer in the tree.
    engine::refreshSubtrees(tree, {lib});
    engine::CheckVerdict const stale[] = {{edit, {}}};
    EXPECT_TRUE(engine::applyVerdicts(tree, stale).empty());
    // The bytes do differ, but the refresh ran in quick mode and the old verdict must not reach
    // the new node.
    EXPECT_EQ(itemAt(tree, "pkg/lib/index.js")->status, Status::Same);
    expectRolledUp(*tree.find(0), "");
}

TEST_F(ContentCheckTest, APlanFromAnArenaLengthHoldsOnlyWhatARefreshWalkedAgain)
{
    ResultTree tree = compare(CompareMode::Quick);
    engine::CheckPlan first = engine::planContentCheck(tree);
    EXPECT_EQ(first.arenaSize, tree.arenaSize());
    NodeId lib = itemAt(tree, "pkg/lib")->id;
    engine::refreshSubtrees(tree, {lib});
    // The second argument is the lowest id to plan for. New nodes are added at the end of the
    // arena, so its earlier length separates them from those already planned.
    engine::CheckPlan again = engine::planContentCheck(tree, static_cast<NodeId>(first.arenaSize));
    ASSERT_EQ(again.folders.size(), 1u);
    EXPECT_EQ(again.folders[0].folder, itemAt(tree, "pkg/lib")->id);
    for (engine::CheckFile const& file : again.folders[0].files)
        EXPECT_GE(file.id, first.arenaSize) << file.leftName;
    EXPECT_EQ(again.files, again.folders[0].files.size());
    // Without this, an empty file list would pass the loop above unnoticed.
    EXPECT_GT(again.files, 0u);
    // Starting at the present length leaves no node to plan for.
    EXPECT_TRUE(engine::planContentCheck(tree, static_cast<NodeId>(tree.arenaSize())).folders.empty());
}

TEST(SharedModifiedTime, NamedWhenHalfOfManySameLookingPairsShareOneSecond)
{
    struct Case { int stamped; int spread; bool named; };
    Case const cases[] = {
        {100, 0, true},   // every pair on one second
        {60, 60, true},   // half of 120
        {59, 61, false},  // just under half
        {99, 0, false},   // too few to say
        {0, 150, false},  // every pair its own time
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.stamped) + " stamped, " + std::to_string(c.spread) + " spread");
        TempTree files;
        for (int i = 0; i < c.stamped + c.spread; ++i) {
            // Stamped pairs all get T0 plus 300 ms. The others lie 10 seconds apart, so no two
            // share a second: with 60 stamped, the first of them gets T0 + 610000.
            std::int64_t time = i < c.stamped ? T0 + 300 : T0 + 10'000 * (i + 1);
            std::string name = "/f" + std::to_string(i);
            files.write("left" + name, "x", time);
            // Same size and time but another byte, so the quick mode takes the pair for equal.
            files.write("right" + name, "y", time);
        }
        files.write("left/only", "", T0); // not a pair: does not count
        engine::ProgressShared progress;
        ResultTree tree = compareOrThrow(files.path("left"), files.path("right"), CompareMode::Quick, {}, progress);
        auto shared = engine::sharedModifiedTime(tree);
        ASSERT_EQ(shared.has_value(), c.named);
        if (c.named) {
            // The time is given as the start of the shared second, so the 300 ms are gone.
            EXPECT_EQ(shared->modifiedMs, T0);
            EXPECT_EQ(shared->files, std::uint64_t(c.stamped));
            EXPECT_EQ(shared->sameLooking, std::uint64_t(c.stamped + c.spread));
        }
    }
}

}

}
