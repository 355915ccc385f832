/*
 * Checks the comparison result model from its smallest values up to the whole tree: times,
 * statuses, per-side metadata, names and errors first, then numbering, paths, views and removal.
 * Small builders make finished nodes bottom-up, because a folder's counts and filter mask are
 * summed from children that must already be complete. Those nodes get their ids only when they are
 * handed to a ResultTree, so the tree tests start from one five-item tree and then append, detach
 * or remove. Much of what they assert is that an id keeps finding its own item while the child
 * lists around it grow, move or shrink.
 */
#include "engine/model.h"

#include "platform/fs/os_error.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace foldmatch::engine;

namespace {

// A base time in milliseconds, the unit of the tolerance. Cases add small offsets to it, and it
// lies well inside the range SideMetas keeps, so it comes back unchanged.
constexpr std::int64_t T = 1'700'000'000'000;

// A path as the tree builds it: the steps joined with this system's separator.
std::string joined(std::initializer_list<std::string_view> steps)
{
    std::string out;
    // The first step is taken as it is, so a root such as "/L/" keeps its spelling; joinPath
    // decides the separator only from the second step on.
    for (std::string_view step : steps)
        out = out.empty() ? std::string(step) : foldmatch::platform::joinPath(out, step);
    return out;
}

// The size comes first here but second in EntryMeta. Leaving out the time gives T, while passing
// std::nullopt means a file whose time is unknown.
EntryMeta file(std::uint64_t size, std::optional<std::int64_t> modified = T)
{
    return EntryMeta{modified, size, false};
}

EntryMeta folder(std::optional<std::int64_t> modified = T)
{
    return EntryMeta{modified, 0, true};
}

// Both sides get a one-byte file whatever the status, so an OnlyLeft item from here still has
// right-hand metadata. Tests that depend on which sides exist must set them themselves. The mask
// holds just the item's own status bit, ready for a parent to combine.
WalkNode item(std::string name, Status status, std::optional<std::string> rightName = std::nullopt)
{
    WalkNode node;
    node.setNames(std::move(name), rightName ? std::optional<std::string_view>(*rightName) : std::nullopt);
    node.setSide(Side::Left, file(1));
    node.setSide(Side::Right, file(1));
    node.status = status;
    node.setSummary(summaryOf(status));
    node.subtreeMask = statusBit(status);
    return node;
}

// Builds a folder present on both sides whose summary and mask come from its children alone; its
// own status stays at the default and adds nothing. The children must be finished first, since
// they are read once and later changes to them do not reach the parent.
WalkNode folderItem(std::string name, std::vector<WalkNode> children, std::optional<std::string> rightName = std::nullopt)
{
    WalkNode node;
    node.setNames(std::move(name), rightName ? std::optional<std::string_view>(*rightName) : std::nullopt);
    node.setSide(Side::Left, folder());
    node.setSide(Side::Right, folder());
    for (WalkNode& child : children)
        node.children.push_back(std::move(child));
    Summary sum;
    // Reads the node's own list, because the items of the argument vector have just been moved
    // from. With one same and one different child the sum is {1, 1, 0, 0} and the mask is BIT_SAME
    // | BIT_DIFFERENT.
    for (WalkNode const& c : node.children) {
        sum += c.summary();
        node.subtreeMask |= c.subtreeMask;
    }
    node.setSummary(sum);
    return node;
}

// An empty newer means that neither side counts as newer, either because the times are close
// enough or because one is unknown.
struct NewerCase {
    std::optional<std::int64_t> left, right;
    std::optional<Side> newer;
};

// The tolerance is inclusive: a gap of exactly TIME_TOLERANCE_MS is still "the same time".
std::vector<NewerCase> const NEWER_CASES = {
    {T, T, std::nullopt},
    {T, T + 2000, std::nullopt},
    {T + 2000, T, std::nullopt},
    {T, T + 2001, Side::Right},
    {T + 2001, T, Side::Left},
    {0, 2001, Side::Right},
    {std::nullopt, T + 100000, std::nullopt},
    {T + 100000, std::nullopt, std::nullopt},
};

// A gap of 2000 ms gives no newer side and 2001 ms does, in both directions. Time 0 is a real
// time, not a missing one, so 0 against 2001 makes the right side newer.
TEST(ModelNewerSide, ToleranceIsInclusive)
{
    for (NewerCase const& c : NEWER_CASES) {
        SCOPED_TRACE(testing::PrintToString(c.left) + " vs " + testing::PrintToString(c.right));
        EXPECT_EQ(newerSide(file(1, c.left), file(1, c.right)), c.newer);
    }
    // A side that does not exist has no time to compare, so the existing side is not reported as
    // newer.
    EXPECT_EQ(newerSide(std::nullopt, file(1)), std::nullopt);
    EXPECT_EQ(newerSide(file(1), std::nullopt), std::nullopt);
}

// TypeMismatch has a name of its own but shares the bit and the count of Different, so neither a
// filter nor a summary can tell the two apart.
TEST(ModelStatus, BitsNamesAndCounts)
{
    struct Case {
        Status status;
        FilterMask bit;
        std::string_view name;
        Summary summary;
    };
    Case const cases[] = {
        {Status::Same, BIT_SAME, "same", {1, 0, 0, 0}},
        {Status::Different, BIT_DIFFERENT, "different", {0, 1, 0, 0}},
        {Status::OnlyLeft, BIT_ONLY_LEFT, "onlyLeft", {0, 0, 1, 0}},
        {Status::OnlyRight, BIT_ONLY_RIGHT, "onlyRight", {0, 0, 0, 1}},
        {Status::TypeMismatch, BIT_DIFFERENT, "typeMismatch", {0, 1, 0, 0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(statusBit(c.status), c.bit);
        EXPECT_EQ(statusName(c.status), c.name);
        EXPECT_EQ(summaryOf(c.status), c.summary);
    }
}

TEST(ModelSideMetas, EachSideKeepsItsOwnValues)
{
    // Pairs each value with each other one, 64 combinations in all. They cover an absent side, an
    // unknown time, time 0, the largest size, negative times and both ends of the kept time range,
    // where a value packed too tightly would spill into its neighbour.
    std::optional<EntryMeta> const values[] = {
        std::nullopt,
        file(0, std::nullopt),
        file(std::numeric_limits<std::uint64_t>::max(), 0),
        file(1536, T),
        folder(std::nullopt),
        EntryMeta{SideMetas::TIME_LIMIT - 1, 77, true},
        file(5, -SideMetas::TIME_LIMIT),
        file(5, -1),
    };
    for (auto const& left : values)
        for (auto const& right : values) {
            SCOPED_TRACE(testing::PrintToString(left.has_value()) + "/" + testing::PrintToString(right.has_value()));
            SideMetas metas;
            // The right side is filled first so that the later calls have something to disturb:
            // setting the left must not touch it, and setting the right again must replace it
            // fully, even with nothing.
            metas.set(Side::Right, file(5));
            metas.set(Side::Left, left);
            metas.set(Side::Right, right);
            EXPECT_EQ(metas.get(Side::Left), left);
            EXPECT_EQ(metas.get(Side::Right), right);
            EXPECT_EQ(metas.has(Side::Left), left.has_value());
            // An absent side answers false to isDir instead of keeping the answer of what was
            // there before.
            EXPECT_EQ(metas.isDir(Side::Right), right && right->isDir);
        }
}

// Times are kept in 48 bits: one beyond them (no file system in use writes one) is unknown rather than
// wrapped into another time.
TEST(ModelSideMetas, TimesBeyondTheKeptRangeAreUnknown)
{
    // The kept range runs from -TIME_LIMIT to TIME_LIMIT - 1, so the first two values are the
    // nearest ones outside it at either end.
    for (std::int64_t t : {SideMetas::TIME_LIMIT, -SideMetas::TIME_LIMIT - 1, std::numeric_limits<std::int64_t>::max(),
             std::numeric_limits<std::int64_t>::min()}) {
        SCOPED_TRACE(t);
        SideMetas metas;
        metas.set(Side::Left, file(9, t));
        // Only the time is lost; the size and the fact that the side exists remain.
        EXPECT_EQ(metas.get(Side::Left), file(9, std::nullopt));
    }
}

TEST(ModelWalkNode, RightNameOnlyWhenBytesDiffer)
{
    WalkNode node;
    node.setNames("Readme.TXT", "readme.txt");
    EXPECT_EQ(node.name(), "Readme.TXT");
    EXPECT_EQ(node.rightName(), "readme.txt");

    // The same node is reused on purpose: the right name left by the previous call must disappear
    // once both names are equal.
    node.setNames("same.txt", "same.txt");
    EXPECT_EQ(node.name(), "same.txt");
    EXPECT_EQ(node.rightName(), std::nullopt);

    // One name is a prefix of the other, so comparing only as many bytes as the shorter one has
    // would wrongly call them equal.
    node.setNames("a", "ab");
    EXPECT_EQ(node.name(), "a");
    EXPECT_EQ(node.rightName(), "ab");

    node.setNames("only");
    EXPECT_EQ(node.rightName(), std::nullopt);
}

// An item's failure keeps each side's errno in one byte; a failure without one, or with a code a byte
// cannot hold, still counts as a failure on that side. Sides are kept apart and combine.
TEST(ModelWalkNode, ErrorKeepsItsReasonPerSide)
{
    // The code is what comes back for the given errno. 254 is returned as it is, while 255, 256
    // and -1 come back as 0, which reads as a failure without a known reason.
    struct Case {
        int given;
        int code;
    };
    // 133 is Linux's largest errno (EHWPOISON).
    Case const cases[] = {{EACCES, EACCES}, {ELOOP, ELOOP}, {EXDEV, EXDEV}, {133, 133}, {0, 0}, {254, 254},
        {255, 0}, {256, 0}, {-1, 0}};
    for (Side side : {Side::Left, Side::Right}) {
        Side other = side == Side::Left ? Side::Right : Side::Left;
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(sideName(side)) + " " + std::to_string(c.given));
            ItemError error = ItemError::on(side, c.given);
            EXPECT_TRUE(error);
            // Holds for a given code of 0 too, so whether a side failed has to be asked with
            // failed() and not by testing the code.
            EXPECT_TRUE(error.failed(side));
            EXPECT_FALSE(error.failed(other));
            EXPECT_EQ(error.code(side), c.code);
            EXPECT_EQ(error.code(other), 0);
            // Takes the error through move construction and then move assignment, as happens to
            // nodes when child lists grow. The local name hides the item() helper inside this
            // loop.
            WalkNode item;
            item.error = error;
            WalkNode moved(std::move(item));
            EXPECT_EQ(moved.error, error);
            WalkNode assigned;
            assigned = std::move(moved);
            EXPECT_EQ(assigned.error, error);

            ItemError both = error | ItemError::on(other, EIO);
            EXPECT_TRUE(both.failed(side) && both.failed(other));
            EXPECT_EQ(both.code(side), c.code);
            EXPECT_EQ(both.code(other), EIO);
            // An empty error changes nothing on either side of the operator, so errors can be
            // gathered starting from a default one.
            EXPECT_EQ(both | ItemError{}, both);
            EXPECT_EQ(ItemError{} | both, both);
            EXPECT_NE(both, error);
        }
    }
    EXPECT_NE(ItemError::on(Side::Left, EACCES), ItemError::on(Side::Right, EACCES));
    EXPECT_FALSE(ItemError{});
    EXPECT_FALSE(ItemError{}.failed(Side::Left) || ItemError{}.failed(Side::Right));
    EXPECT_EQ(ItemError{}.code(Side::Left), 0);
    EXPECT_FALSE(WalkNode{}.error);
}

// A node is a folder when at least one side is a directory and no side is a file; it is a folder
// pair when both are directories. A directory facing a file is therefore neither, and neither is a
// node with no sides.
TEST(ModelWalkNode, FolderKinds)
{
    struct Case {
        std::optional<EntryMeta> left, right;
        bool folderPair, folder;
    };
    Case const cases[] = {
        {folder(), folder(), true, true},
        {folder(), std::nullopt, false, true},
        {std::nullopt, folder(), false, true},
        {folder(), file(1), false, false},
        {file(1), folder(), false, false},
        {file(1), file(1), false, false},
        {std::nullopt, std::nullopt, false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(&c - cases));
        WalkNode node;
        node.setSide(Side::Left, c.left);
        node.setSide(Side::Right, c.right);
        EXPECT_EQ(node.isFolderPair(), c.folderPair);
        EXPECT_EQ(node.isFolder(), c.folder);
    }
}

// root(0) ─ A(1) ─ A1(2)
//                └ A2(3)
//         └ B(4)
ResultTree smallTree()
{
    ResultTree tree("/L", "/R", {});
    std::vector<WalkNode> aChildren;
    aChildren.push_back(item("A1", Status::Same));
    aChildren.push_back(item("A2", Status::Different));
    std::vector<WalkNode> rootChildren;
    rootChildren.push_back(folderItem("A", std::move(aChildren)));
    rootChildren.push_back(item("B", Status::OnlyLeft));
    // The root has an empty name and no parent. The ids 0 to 4 are given out here in one go, to
    // the root and all that lies below it.
    tree.appendSubtree(folderItem("", std::move(rootChildren)), std::nullopt);
    return tree;
}

TEST(ModelResultTree, NumbersDepthFirstInDisplayOrder)
{
    ResultTree tree = smallTree();
    ASSERT_EQ(tree.arenaSize(), 5u);
    // The position in the list is the id, paired with the expected name and parent. A1 and A2
    // coming before B shows the order is depth first; numbering level by level would give B the id
    // 2.
    std::vector<std::pair<std::string_view, NodeId>> const expected = {{"", NO_NODE}, {"A", 0}, {"A1", 1}, {"A2", 1}, {"B", 0}};
    for (NodeId id = 0; id < expected.size(); ++id) {
        SCOPED_TRACE(id);
        WalkNode const* node = tree.find(id);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->id, id);
        EXPECT_EQ(node->name(), expected[id].first);
        EXPECT_EQ(node->parent, expected[id].second);
    }
}

// Appending moves a parent's child vector; every id must still find its own item afterwards.
TEST(ModelResultTree, IdsSurviveAppendsThatGrowAChildList)
{
    ResultTree tree = smallTree();
    std::vector<NodeId> added;
    for (int i = 0; i < 100; ++i) {
        std::vector<WalkNode> grandchildren;
        grandchildren.push_back(item("g" + std::to_string(i), Status::Same));
        // Each append adds two items, a folder and the file in it, and returns the folder's id.
        // For i = 99 the folder is 5 + 2 * 99 = 203 and its file is 204, the last of 205 ids.
        added.push_back(tree.appendSubtree(folderItem("f" + std::to_string(i), std::move(grandchildren)), NodeId{1}));
    }
    EXPECT_EQ(tree.arenaSize(), 5u + 200u);
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(added[i], 5u + 2u * i);
        ASSERT_NE(tree.find(added[i]), nullptr);
        EXPECT_EQ(tree.find(added[i])->name(), "f" + std::to_string(i));
        EXPECT_EQ(tree.find(added[i])->parent, 1u);
        ASSERT_NE(tree.find(added[i] + 1), nullptr);
        EXPECT_EQ(tree.find(added[i] + 1)->name(), "g" + std::to_string(i));
        EXPECT_EQ(tree.find(added[i] + 1)->parent, added[i]);
    }
    EXPECT_EQ(tree.find(2)->name(), "A1");
    EXPECT_EQ(tree.find(3)->name(), "A2");
    // A1 and A2 plus the hundred appended folders; the files inside those belong to their own
    // parents.
    EXPECT_EQ(tree.find(1)->children.size(), 102u);
    EXPECT_EQ(tree.relPathOf(added[99] + 1), joined({"A", "f99", "g99"}));
}

TEST(ModelResultTree, AppendChildrenKeepsOrderAndIds)
{
    ResultTree tree = smallTree();
    std::vector<WalkNode> more;
    for (int i = 0; i < 50; ++i)
        more.push_back(item("m" + std::to_string(i), Status::Same));
    tree.appendChildren(0, std::move(more));
    WalkNode const* root = tree.find(0);
    ASSERT_EQ(root->children.size(), 52u);
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        // A and B hold the first two places, so the new items start at index 2, while their ids go
        // on from 5.
        WalkNode const& child = root->children[2 + i];
        EXPECT_EQ(child.name(), "m" + std::to_string(i));
        EXPECT_EQ(child.id, 5u + i);
        // Compares addresses: find must lead to the very item in the parent's list, not to where
        // it stood before the list grew.
        EXPECT_EQ(tree.find(child.id), &child);
    }
    EXPECT_EQ(tree.find(1)->name(), "A");
    EXPECT_EQ(tree.find(2)->name(), "A1");
    EXPECT_EQ(tree.find(4)->name(), "B");
}

// A refresh walks a folder into a list of its own, hands the list to the tree and drops the rest: the
// names, stored with the list, must outlive it, both side's names of every item and of items below.
TEST(ModelResultTree, AppendedListsKeepTheirNamesAfterTheyAreGone)
{
    ResultTree tree = smallTree();
    {
        WalkNode fresh;
        fresh.setSide(Side::Left, folder());
        fresh.setSide(Side::Right, folder());
        for (int i = 0; i < 300; ++i) {
            // The tail runs from 0 to 60 characters, so short and long names are mixed. Both
            // strings die at the end of each turn, which means the list must hold its own copy of
            // the bytes.
            std::string name = "Name" + std::to_string(i) + std::string(i % 7 * 10, 'x');
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(c)); });
            // Only odd items get a right name. It differs from the left one by the capital N, so
            // it is kept and not dropped as equal.
            WalkNode& child = fresh.children.appendNamed(name, i % 2 ? std::optional<std::string_view>(lower) : std::nullopt);
            child.setSide(Side::Left, file(1));
            child.setSide(Side::Right, file(1));
            // Puts a ready-made folder with names of its own between the items named in place, at
            // index 1, so the list mixes both ways of adding.
            if (i == 0) {
                std::vector<WalkNode> inner;
                inner.push_back(item("Deep.txt", Status::Same, "deep.txt"));
                WalkNode sub = folderItem("Sub", std::move(inner), "sub");
                fresh.children.push_back(std::move(sub));
            }
        }
        tree.appendChildren(1, std::move(fresh.children));
    }
    WalkNode const* a = tree.find(1);
    ASSERT_EQ(a->children.size(), 2u + 301u);
    EXPECT_EQ(a->children[1].name(), "A2");
    for (std::size_t k = 0; k < 301; ++k) {
        SCOPED_TRACE(k);
        WalkNode const& child = a->children[2 + k];
        if (k == 1) {
            EXPECT_EQ(child.name(), "Sub");
            EXPECT_EQ(child.rightName(), "sub");
            // A has no right name of its own, so the right path falls back to the shared one
            // there, and uses the right spelling for the two steps below.
            EXPECT_EQ(tree.sidePath(child.children[0].id, Side::Right), joined({"/R", "A", "sub", "deep.txt"}));
            continue;
        }
        // Undoes the shift made by Sub at index 1: k = 0 is Name0, k = 2 is Name1 and k = 300 is
        // Name299.
        int i = static_cast<int>(k == 0 ? 0 : k - 1);
        std::string name = "Name" + std::to_string(i) + std::string(i % 7 * 10, 'x');
        EXPECT_EQ(child.name(), name);
        EXPECT_EQ(child.rightName().has_value(), i % 2 == 1);
        EXPECT_EQ(tree.relPathOf(child.id), joined({"A", name}));
    }
}

// Only folders keep a summary; any other item's follows its status, whatever is set.
TEST(ModelWalkNode, SummaryIsKeptByFoldersOnly)
{
    WalkNode f = item("a.txt", Status::OnlyLeft);
    f.setSummary(Summary{7, 7, 7, 7});
    EXPECT_EQ(f.summary(), summaryOf(Status::OnlyLeft));
    // Changing the status alone moves the count from only-left to different, with no second call
    // to setSummary.
    f.status = Status::Different;
    EXPECT_EQ(f.summary(), summaryOf(Status::Different));
    WalkNode d = folderItem("d", {});
    EXPECT_EQ(d.summary(), Summary{});
    d.setSummary(Summary{1, 2, 3, 4});
    d.status = Status::Different;
    // A folder's counts stay as set when its status changes. The extra parentheses keep the
    // preprocessor from splitting the macro arguments at the commas inside the braces.
    EXPECT_EQ(d.summary(), (Summary{1, 2, 3, 4}));
}

TEST(ModelResultTree, PathsUseEachSidesOwnNames)
{
    std::vector<WalkNode> docs;
    docs.push_back(item("Readme.TXT", Status::Same, "readme.txt"));
    docs.push_back(item("bad\xFF.txt", Status::Same));
    std::vector<WalkNode> top;
    top.push_back(folderItem("Docs", std::move(docs), "docs"));
    ResultTree tree("/L/", "/R", {});
    tree.appendSubtree(folderItem("", std::move(top)), std::nullopt);

    EXPECT_EQ(tree.relPathOf(0), "");
    // The root's side path is the text given to the constructor, trailing separator included.
    EXPECT_EQ(tree.sidePath(0, Side::Left), "/L/");
    EXPECT_EQ(tree.sidePath(0, Side::Right), "/R");
    // Relative paths are built from the left names, even where the right side spells them
    // differently.
    EXPECT_EQ(tree.relPathOf(2), joined({"Docs", "Readme.TXT"}));
    EXPECT_EQ(tree.sidePath(2, Side::Left), joined({"/L/", "Docs", "Readme.TXT"}));
    EXPECT_EQ(tree.sidePath(2, Side::Right), joined({"/R", "docs", "readme.txt"}));
    // Shown as valid UTF-8; the side paths keep the bytes the file system needs.
    EXPECT_EQ(tree.relPathOf(3), joined({"Docs", "bad\xEF\xBF\xBD.txt"}));
    EXPECT_EQ(tree.sidePath(3, Side::Right), joined({"/R", "docs", "bad\xFF.txt"}));

    auto view = tree.nodeView(3, FILTER_ALL);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->name, "bad\xEF\xBF\xBD.txt");
    EXPECT_EQ(view->relPath, joined({"Docs", "bad\xEF\xBF\xBD.txt"}));
}

TEST(ModelResultTree, NodeViewCopiesTheItem)
{
    ResultTree tree = smallTree();
    // find gives access to the stored item itself, so these edits show up in a view taken
    // afterwards. The newer side is set by hand because the view copies it and does not work it
    // out from the times.
    WalkNode* a2 = tree.find(3);
    a2->newer = Side::Right;
    a2->error = ItemError::on(Side::Right, EIO);
    a2->setSide(Side::Right, file(9, T + 5000));
    auto view = tree.nodeView(3, FILTER_ALL);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->id, 3u);
    EXPECT_EQ(view->name, "A2");
    EXPECT_EQ(view->relPath, joined({"A", "A2"}));
    EXPECT_EQ(view->left, file(1));
    EXPECT_EQ(view->right, file(9, T + 5000));
    EXPECT_EQ(view->status, Status::Different);
    EXPECT_EQ(view->newer, Side::Right);
    EXPECT_TRUE(view->error);
    EXPECT_EQ(view->error, ItemError::on(Side::Right, EIO));
#ifdef _WIN32
    // The reason is the system's own text for the code.
    EXPECT_EQ(view->errorText, "The right file could not be read: " + foldmatch::platform::osReasonText(EIO));
#else
    EXPECT_EQ(view->errorText, "The right file could not be read: Input/output error");
#endif
    EXPECT_EQ(view->summary, summaryOf(Status::Different));
    EXPECT_FALSE(view->hasChildren);
}

TEST(ModelResultTree, HasChildrenFollowsTheFilter)
{
    // A's mask has the same and different bits; the root's also has only-left, from B. With
    // BIT_ONLY_LEFT the root therefore has children to show and A has none, and a filter of 0
    // hides them for both.
    ResultTree tree = smallTree(); // A holds one same and one different item
    struct Case {
        FilterMask filter;
        bool aHasChildren;
    };
    Case const cases[] = {{0, false}, {BIT_SAME, true}, {BIT_DIFFERENT, true}, {BIT_ONLY_LEFT, false},
        {BIT_ONLY_RIGHT, false}, {BIT_ONLY_LEFT | BIT_ONLY_RIGHT, false}, {FILTER_ALL, true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(int(c.filter));
        EXPECT_EQ(tree.nodeView(1, c.filter)->hasChildren, c.aHasChildren);
        EXPECT_EQ(tree.nodeView(0, c.filter)->hasChildren, (c.filter & (BIT_SAME | BIT_DIFFERENT | BIT_ONLY_LEFT)) != 0);
    }
}

TEST(ModelResultTree, OutOfRangeIdsGiveNothing)
{
    ResultTree tree = smallTree();
    // Ids 0 to 4 exist, so 5 is the first one past the end.
    for (NodeId id : {NodeId{5}, NodeId{1000}, NO_NODE}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(tree.find(id), nullptr);
        EXPECT_FALSE(tree.nodeView(id, FILTER_ALL));
        EXPECT_FALSE(tree.sidePath(id, Side::Left));
        // The root's relative path is empty as well, so an empty result does not tell whether an
        // id exists; find does.
        EXPECT_EQ(tree.relPathOf(id), "");
    }
    ResultTree empty;
    EXPECT_EQ(empty.arenaSize(), 0u);
    EXPECT_EQ(empty.find(0), nullptr);
    EXPECT_FALSE(empty.nodeView(0, FILTER_ALL));
}

TEST(ModelResultTree, RemovedIdsStayRemovedAndOthersKeepTheirs)
{
    ResultTree tree = smallTree();
    tree.removeItem(1); // A with A1 and A2
    // Removal does not shrink the id space: the ids of A, A1 and A2 stay used up and lead nowhere.
    EXPECT_EQ(tree.arenaSize(), 5u);
    for (NodeId id : {1u, 2u, 3u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(tree.find(id), nullptr);
        EXPECT_FALSE(tree.nodeView(id, FILTER_ALL));
        EXPECT_FALSE(tree.sidePath(id, Side::Right));
        EXPECT_EQ(tree.relPathOf(id), "");
    }
    ASSERT_NE(tree.find(4), nullptr);
    EXPECT_EQ(tree.find(4)->name(), "B");
    EXPECT_EQ(tree.nodeView(4, FILTER_ALL)->relPath, "B");
    ASSERT_EQ(tree.find(0)->children.size(), 1u);
    // B moves from index 1 to index 0 of the root's list when A goes, and its id has to follow it
    // to the new place.
    EXPECT_EQ(&tree.find(0)->children[0], tree.find(4));

    // Asking to remove the root leaves it in place, so the tree keeps its starting point.
    tree.removeItem(0);
    EXPECT_NE(tree.find(0), nullptr);
}

TEST(ModelResultTree, DetachedChildrenAreGoneAndNewOnesGetFreshIds)
{
    ResultTree tree = smallTree();
    // Drops what lies below A but keeps A, which can then be filled again as after a fresh walk of
    // the folder.
    tree.detachChildren(1);
    EXPECT_EQ(tree.find(2), nullptr);
    EXPECT_EQ(tree.find(3), nullptr);
    ASSERT_NE(tree.find(1), nullptr);
    EXPECT_TRUE(tree.find(1)->children.empty());
    NodeId fresh = tree.appendSubtree(item("A3", Status::Same), NodeId{1});
    // The new item gets 5 and not the freed 2, so an id still held for A1 cannot end up pointing
    // at A3.
    EXPECT_EQ(fresh, 5u);
    EXPECT_EQ(tree.relPathOf(fresh), joined({"A", "A3"}));
    EXPECT_EQ(tree.find(4)->name(), "B");
}

}
