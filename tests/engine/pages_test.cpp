#include "engine/pages.h"

#include "engine/walk.h"
#include "support/compare_sides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace foldmatch;
using namespace foldmatch::engine;
using foldmatch::test::CompareSides;
using foldmatch::test::itemAt;
using foldmatch::test::T0;

namespace {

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

}
