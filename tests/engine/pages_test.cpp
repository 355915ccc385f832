/*
 * Checks childPage, which lists one folder's children a page at a time: the filter picks them, the
 * order arranges them, and the offset and CHILD_PAGE_LIMIT cut out the page. The trees made
 * without a disk start as WalkNode items whose sides, status, summary and mask are set by hand;
 * rollUp then fills in the folders above them, and the ResultTree gives the root id 0. flatTree
 * supplies thousands of files for the page edges and mixedTree ten uneven items for the sort keys,
 * while ChildPageOnDisk runs a real comparison. Each test builds its own tree, so none depends on
 * another having run.
 */
#include "engine/pages.h"

#include "engine/walk.h"
#include "platform/paths.h"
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

// The number is not padded, so as text "c10" would come before "c2". The tests that use these
// names expect the order of insertion, or an order by size, and never one by name.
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
        // A one-sided status leaves the other side unset, so an OnlyRight child has no left size
        // at all, which is not the same as a left size of 0. Index i doubles as the file size,
        // which gives the size sorts distinct values to work with.
        if (status != Status::OnlyRight)
            child.setSide(Side::Left, EntryMeta{T0, i, false});
        if (status != Status::OnlyLeft)
            child.setSide(Side::Right, EntryMeta{T0, i, false});
        // Status, summary and mask must agree, because no comparison runs here to derive them and
        // rollUp builds the root's totals from what the children carry.
        child.status = status;
        child.setSummary(summaryOf(status));
        child.subtreeMask = statusBit(status);
        root.children.push_back(std::move(child));
    }
    // The roll-up has to come first: the next step moves root into the tree, and the local node is
    // not to be used after that.
    rollUp(root);
    ResultTree tree("/left", "/right", {});
    tree.appendSubtree(std::move(root), std::nullopt);
    return tree;
}

// The counts sit on both sides of the limit, where an off-by-one would show: one below it and
// exactly at it leave moreCount 0, one above leaves 1, and 12000 leaves 7000.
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
            // The root takes id 0 and its children follow in order, so child i has id i + 1.
            ASSERT_EQ(page->items[i].id, i + 1) << "item " << i;
            ASSERT_EQ(page->items[i].name, childName(i)) << "item " << i;
            ASSERT_EQ(page->items[i].status, Status::Different) << "item " << i;
            ASSERT_FALSE(page->items[i].hasChildren) << "item " << i;
        }
        // A filter that matches nothing still gives a page, just an empty one. A missing page is
        // kept for ids that name no item, and children hidden by the filter do not count in
        // moreCount.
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
    // The second append names its parent, the root's id 0. The returned id is 1 here, but the
    // checks below are written relative to bigId.
    NodeId bigId = tree.appendSubtree(std::move(big), NodeId{0});
    for (std::size_t i = 0; i < 12000; ++i) {
        WalkNode child;
        child.setNames(childName(i));
        child.setSide(Side::Left, EntryMeta{T0, 1, false});
        child.setSide(Side::Right, EntryMeta{T0, 2, false});
        child.status = Status::Different;
        child.setSummary(summaryOf(Status::Different));
        child.subtreeMask = BIT_DIFFERENT;
        // Ids are handed out in append order without gaps, so child i gets bigId + 1 + i: the
        // first is 2 and the last 12001.
        ASSERT_EQ(tree.appendSubtree(std::move(child), bigId), bigId + 1 + i);
    }
    // The inner folder goes first, since the root's totals are built from those of "big". In the
    // other order the root would still see an empty folder and the 12000 below would not reach it.
    rollUp(*tree.find(bigId));
    rollUp(*tree.find(0));
    EXPECT_EQ(tree.find(0)->summary(), (Summary{0, 12000, 0, 0}));

    auto page = childPage(tree, bigId, 14);
    ASSERT_TRUE(page);
    // The page size is written out as a number here, so a change to CHILD_PAGE_LIMIT fails this
    // test, while the tests that compute with the constant would follow it.
    ASSERT_EQ(page->items.size(), 5000u);
    EXPECT_EQ(page->moreCount, 7000u);
    for (std::size_t i = 0; i < page->items.size(); ++i) {
        ASSERT_EQ(page->items[i].name, childName(i)) << "item " << i;
        // relPath starts from the root and not from the listed folder, and uses the platform's
        // separator, hence joinPath.
        ASSERT_EQ(page->items[i].relPath, platform::joinPath("big", childName(i))) << "item " << i;
        ASSERT_EQ(page->items[i].id, bigId + 1 + i) << "item " << i;
    }
    // Seen from the root there is a single row: the 12000 items show up in the summary of "big",
    // not as children of the root, and moreCount is not involved.
    auto top = childPage(tree, 0, 14);
    ASSERT_TRUE(top);
    ASSERT_EQ(top->items.size(), 1u);
    EXPECT_EQ(top->items[0].id, bigId);
    EXPECT_TRUE(top->items[0].hasChildren);
    EXPECT_EQ(top->items[0].summary, (Summary{0, 12000, 0, 0}));
}

TEST(ChildPage, FilterPicksChildrenAndCountsTheRest)
{
    // Each status gets 3000 of the 12000 children, so one phase fits on a page, two phases give
    // 6000 matches with 1000 left over, three leave 4000 and all four leave 7000.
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
        // The expected list is worked out from the index alone, without asking the tree, so it
        // stays independent of how childPage filters.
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
    // Offset 3 shows that an offset need not be a multiple of the page size: 12000 - 3 - 5000
    // leaves 6997. The last three rows start at or past the end and must give an empty page with
    // moreCount 0; with unsigned numbers, a plain 12000 - offset would wrap to a huge count there.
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
    // A quarter of 24000 is 6000 matches per status. Offset 5999 is therefore the last match and
    // 6000 the first position past the end, although the folder itself goes on to 24000. For Same,
    // 4000 leaves 2000.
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
        // The match at position p is child 4 * p + phase. With phase 2 and offset 5999 that is 4 *
        // 5999 + 2, so the page holds "c23998" alone.
        for (std::size_t k = 0; k < c.size; ++k)
            ASSERT_EQ(page->items[k].name, childName(4 * (c.offset + k) + c.phase)) << "item " << k;
    }
}

// ---- sorted pages -------------------------------------------------------------------------------

struct Mixed {
    char const* name;
    Status status;
    // An empty optional means the item does not exist on that side. That differs from an entry
    // whose date is unknown, which still has a size.
    std::optional<EntryMeta> left;
    std::optional<EntryMeta> right;
};

// This and fileMeta differ only in the last field, the folder flag, which decides the group an
// item sorts in.
EntryMeta folderMeta(std::optional<std::int64_t> modified, std::uint64_t size)
{
    return EntryMeta{modified, size, true};
}

EntryMeta fileMeta(std::optional<std::int64_t> modified, std::uint64_t size)
{
    return EntryMeta{modified, size, false};
}

// Folders then files, each group by name, as the walk places them. Ties, missing sides and an unknown
// date are planted so that every key has something to get wrong.
std::vector<Mixed> mixedChildren()
{
    // Some of the planted cases: f1 and f4 tie on left size 5 and left date T0 + 2; f3 has a real
    // left size of 0 next to f2, which has no left side; f3 and f2 tie on left date, one unknown
    // and one missing. f6 mirrors dD, a file on the left and a folder on the right, and stays with
    // the files. Changing a number here means working out the expected lists again.
    return {
        {"dA", Status::Different, folderMeta(T0 + 3, 30), folderMeta(T0 + 1, 5)},
        {"dB", Status::OnlyLeft, folderMeta(T0 + 1, 10), std::nullopt},
        {"dC", Status::OnlyRight, std::nullopt, folderMeta(T0 + 2, 20)},
        // A folder on the left and a file on the right: goes with the folders by its left side.
        {"dD", Status::TypeMismatch, folderMeta(T0, 1), fileMeta(T0 + 9, 2)},
        {"f1", Status::Different, fileMeta(T0 + 2, 5), fileMeta(T0, 7)},
        {"f2", Status::OnlyRight, std::nullopt, fileMeta(T0 + 5, 0)},
        {"f3", Status::Different, fileMeta(std::nullopt, 0), fileMeta(T0 + 1, 3)},
        {"f4", Status::OnlyLeft, fileMeta(T0 + 2, 5), std::nullopt},
        {"f5", Status::Same, fileMeta(T0 + 1, 9), fileMeta(T0 + 1, 9)},
        {"f6", Status::TypeMismatch, fileMeta(T0 + 4, 1), folderMeta(T0 + 3, 4)},
    };
}

ResultTree mixedTree()
{
    WalkNode root;
    root.setSide(Side::Left, EntryMeta{T0, 0, true});
    root.setSide(Side::Right, EntryMeta{T0, 0, true});
    // The children go in exactly as listed, so the order of mixedChildren is the display order
    // that the sort tests fall back on for ties.
    for (Mixed const& m : mixedChildren()) {
        WalkNode child;
        child.setNames(m.name);
        child.setSide(Side::Left, m.left);
        child.setSide(Side::Right, m.right);
        child.status = m.status;
        child.setSummary(summaryOf(m.status));
        child.subtreeMask = statusBit(m.status);
        root.children.push_back(std::move(child));
    }
    rollUp(root);
    ResultTree tree("/left", "/right", {});
    tree.appendSubtree(std::move(root), std::nullopt);
    return tree;
}

// Keeps the page's order, so comparing the result with a list checks order, completeness and
// duplicates in one go.
std::vector<std::string> namesOf(ChildPage const& page)
{
    std::vector<std::string> names;
    for (DiffNode const& item : page.items)
        names.push_back(item.name);
    return names;
}

using Names = std::vector<std::string>;

// Every key in both directions. Folders stay ahead of files whichever way a key runs; a side an item
// lacks (and an unknown date) sorts as the smallest value, below a real size of 0; equal values keep the
// display order in both directions.
TEST(SortedChildPage, EachKeyBothWays)
{
    ResultTree tree = mixedTree();
    struct Case {
        SortKey key;
        bool descending;
        Names expected;
    };
    // Reading one pair: by left size the files run f2 (no side), f3 (0), f6 (1), f1 and f4 (5
    // each), f5 (9). Descending is not that list reversed, as f1 still comes before f4. Display
    // ignores the direction altogether, while Name turns each group round but leaves the folders
    // in front.
    Case const cases[] = {
        {SortKey::Display, false, {"dA", "dB", "dC", "dD", "f1", "f2", "f3", "f4", "f5", "f6"}},
        {SortKey::Display, true, {"dA", "dB", "dC", "dD", "f1", "f2", "f3", "f4", "f5", "f6"}},
        {SortKey::Name, false, {"dA", "dB", "dC", "dD", "f1", "f2", "f3", "f4", "f5", "f6"}},
        {SortKey::Name, true, {"dD", "dC", "dB", "dA", "f6", "f5", "f4", "f3", "f2", "f1"}},
        {SortKey::LeftSize, false, {"dC", "dD", "dB", "dA", "f2", "f3", "f6", "f1", "f4", "f5"}},
        {SortKey::LeftSize, true, {"dA", "dB", "dD", "dC", "f5", "f1", "f4", "f6", "f3", "f2"}},
        {SortKey::RightSize, false, {"dB", "dD", "dA", "dC", "f4", "f2", "f3", "f6", "f1", "f5"}},
        {SortKey::RightSize, true, {"dC", "dA", "dD", "dB", "f5", "f1", "f6", "f3", "f2", "f4"}},
        {SortKey::LeftModified, false, {"dC", "dD", "dB", "dA", "f2", "f3", "f5", "f1", "f4", "f6"}},
        {SortKey::LeftModified, true, {"dA", "dB", "dD", "dC", "f6", "f1", "f4", "f5", "f2", "f3"}},
        {SortKey::RightModified, false, {"dB", "dA", "dC", "dD", "f4", "f1", "f3", "f5", "f6", "f2"}},
        {SortKey::RightModified, true, {"dD", "dC", "dA", "dB", "f2", "f6", "f3", "f5", "f1", "f4"}},
        {SortKey::Status, false, {"dA", "dB", "dC", "dD", "f5", "f1", "f3", "f4", "f2", "f6"}},
        {SortKey::Status, true, {"dD", "dC", "dB", "dA", "f6", "f2", "f4", "f1", "f3", "f5"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.key)) + (c.descending ? " descending" : " ascending"));
        auto page = childPage(tree, 0, FILTER_ALL, 0, ChildOrder{c.key, c.descending});
        ASSERT_TRUE(page);
        EXPECT_EQ(namesOf(*page), c.expected);
        EXPECT_EQ(page->moreCount, 0u);
    }
}

// The filter picks the children first and the order applies to what is left; the offset then counts in
// the sorted list.
TEST(SortedChildPage, FilterThenSortThenOffset)
{
    ResultTree tree = mixedTree();
    struct Case {
        FilterMask filter;
        SortKey key;
        bool descending;
        std::uint64_t offset;
        Names expected;
    };
    // BIT_DIFFERENT also lets the TypeMismatch items dD and f6 through. In the first row the
    // folders come as dA (30), dD (1) and then the files as f1 (5), f6 (1), f3 (0); offset 2 in
    // the next row skips just the two folders. Offset 10 equals the number of items and is already
    // past the end.
    Case const cases[] = {
        {BIT_DIFFERENT, SortKey::LeftSize, true, 0, {"dA", "dD", "f1", "f6", "f3"}},
        {BIT_DIFFERENT, SortKey::LeftSize, true, 2, {"f1", "f6", "f3"}},
        {BIT_ONLY_LEFT | BIT_ONLY_RIGHT, SortKey::RightSize, false, 0, {"dB", "dC", "f4", "f2"}},
        {BIT_ONLY_LEFT | BIT_ONLY_RIGHT, SortKey::RightSize, false, 3, {"f2"}},
        {BIT_SAME, SortKey::Status, true, 0, {"f5"}},
        {BIT_SAME, SortKey::Status, true, 1, {}},
        {FILTER_ALL, SortKey::Name, true, 10, {}},
        {FILTER_ALL, SortKey::Name, true, UINT64_MAX, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.filter)) + " by " + std::to_string(int(c.key)) + " at " + std::to_string(c.offset));
        auto page = childPage(tree, 0, c.filter, c.offset, ChildOrder{c.key, c.descending});
        ASSERT_TRUE(page);
        EXPECT_EQ(namesOf(*page), c.expected);
        EXPECT_EQ(page->moreCount, 0u);
    }
}

// A folder read in pages under an order: the pages join into the whole sorted list, every child once.
// Child i has size i on both sides it has; the only-right children lack a left side and so sort as the
// smallest left size (below child 0's real 0), in display order among themselves either way.
TEST(SortedChildPage, PagesJoinUp)
{
    // The 12000 children split into 9000 with a left side and 3000 without, so the seam between
    // the two groups falls inside a page in both directions: at position 3000 ascending and 9000
    // descending.
    ResultTree tree = flatTree(12000, [](std::size_t i) { return CYCLE[i % 4]; });
    std::vector<std::string> withLeftUp;
    std::vector<std::string> withoutLeft;
    for (std::size_t i = 0; i < 12000; ++i)
        (CYCLE[i % 4] == Status::OnlyRight ? withoutLeft : withLeftUp).push_back(childName(i));
    // Ascending starts c3, c7, c11 and so on through the children without a left side, then c0,
    // c1, c2, c4. The second page begins at position 5000, which is entry 2000 of the other group,
    // c2666.
    std::vector<std::string> ascending = withoutLeft;
    ascending.insert(ascending.end(), withLeftUp.begin(), withLeftUp.end());
    // Only the group with real sizes is reversed. The children without a left side all tie, so
    // they keep display order at the end, and the third page starts at their entry 1000, c4003.
    std::vector<std::string> descending(withLeftUp.rbegin(), withLeftUp.rend());
    descending.insert(descending.end(), withoutLeft.begin(), withoutLeft.end());

    struct Step {
        std::uint64_t offset;
        std::size_t size;
        std::uint64_t more;
    };
    Step const steps[] = {{0, 5000, 7000}, {5000, 5000, 2000}, {10000, 2000, 0}};
    for (bool down : {false, true}) {
        SCOPED_TRACE(down ? "descending" : "ascending");
        std::vector<std::string> joined;
        for (Step const& step : steps) {
            SCOPED_TRACE(step.offset);
            // Every page is a separate call that sorts anew. The pages join up only if ties are
            // settled the same way each time; otherwise a child could appear twice or not at all.
            auto page = childPage(tree, 0, FILTER_ALL, step.offset, ChildOrder{SortKey::LeftSize, down});
            ASSERT_TRUE(page);
            ASSERT_EQ(page->items.size(), step.size);
            EXPECT_EQ(page->moreCount, step.more);
            for (DiffNode const& item : page->items)
                joined.push_back(item.name);
        }
        EXPECT_EQ(joined, down ? descending : ascending);
    }
}

// Names must match exactly, including case: "Name" is refused although "name" is known, and "size"
// is refused because it does not say which side. An unknown name gives nullopt and not some
// default key.
TEST(SortedChildPage, KeyNames)
{
    struct Case {
        char const* name;
        std::optional<SortKey> key;
    };
    Case const cases[] = {
        {"name", SortKey::Name},
        {"leftSize", SortKey::LeftSize},
        {"rightSize", SortKey::RightSize},
        {"leftModified", SortKey::LeftModified},
        {"rightModified", SortKey::RightModified},
        {"status", SortKey::Status},
        {"Name", std::nullopt},
        {"size", std::nullopt},
        {"", std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sortKeyFromName(c.name), c.key);
    }
}

// Adds nothing to CompareSides; it gives these tests a suite name of their own along with the
// base's files and compare().
class ChildPageOnDisk : public CompareSides {};

// A folder passes the filter by the statuses below it. "calm" holds two equal files, so it is
// listed under BIT_SAME and absent among the differences, where d.txt stands alone: one byte on
// the left, two on the right.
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

    // The folder left out of the differences above can still be asked for by id. It exists, so the
    // answer is a page without items and not a missing page.
    auto inside = childPage(tree, calm, 14);
    ASSERT_TRUE(inside);
    EXPECT_TRUE(inside->items.empty());
    auto insideSame = childPage(tree, calm, BIT_SAME);
    ASSERT_TRUE(insideSame);
    ASSERT_EQ(insideSame->items.size(), 2u);
    EXPECT_EQ(insideSame->items[1].relPath, platform::joinPath("calm", "b.txt"));
}

TEST_F(ChildPageOnDisk, UnknownIdsGiveNothing)
{
    files.write("left/sub/a.txt", "a", T0);
    files.write("right/sub/a.txt", "b", T0);
    ResultTree tree = compare();
    // The root, "sub" and a.txt take ids 0, 1 and 2, which makes 3 the first id never given out.
    // If the fixture grows, this check fails before the loop can test the wrong id.
    ASSERT_EQ(tree.arenaSize(), 3u);
    for (NodeId id : {NodeId{3}, NodeId{4000}, NO_NODE}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(childPage(tree, id, FILTER_ALL));
        EXPECT_FALSE(tree.nodeView(id, FILTER_ALL));
    }
    // Removing "sub" takes a.txt with it, so id 2 must stop answering as well as id 1. The root
    // stays valid and now lists nothing.
    tree.removeItem(1);
    EXPECT_FALSE(childPage(tree, 1, FILTER_ALL));
    EXPECT_FALSE(childPage(tree, 2, FILTER_ALL));
    auto rootPage = childPage(tree, 0, FILTER_ALL);
    ASSERT_TRUE(rootPage);
    EXPECT_TRUE(rootPage->items.empty());
}

}
