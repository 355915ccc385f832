/*
 * Checks refreshSubtrees, which compares chosen folders again after the disk has changed and puts
 * the results into an existing ResultTree. The fixture writes two sides, compares them once and
 * records each item's id by path; a test then changes the disk, refreshes by those old ids and
 * reads the tree afresh through items(). The checks cover the new statuses, the totals carried up
 * to the root, and which ids survive.
 */
#include "engine/refresh.h"

#include "support/compare_sides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

namespace foldmatch::test {

namespace {

using engine::NodeId;
using engine::Status;
using engine::Summary;
using engine::WalkNode;

// Every item below `node`, keyed by its raw names joined with "/" on every system.
void collectItems(WalkNode const& node, std::string const& prefix, std::map<std::string, WalkNode const*>& out)
{
    // The starting node itself gets no entry, so the root is not in the map. The pointers lead
    // into the tree and hold only as long as its nodes do.
    for (WalkNode const& child : node.children) {
        std::string key = prefix.empty() ? std::string(child.name()) : prefix + "/" + std::string(child.name());
        out[key] = &child;
        collectItems(child, key, out);
    }
}

// Both sides hold top/keep/k.txt, top/gone/g1.txt, top/gone/g2.txt and z.txt; the left also
// top/newdir/n.txt.
class RefreshTest : public CompareSides {
protected:
    void SetUp() override
    {
        for (char const* side : {"left", "right"}) {
            std::string s(side);
            files.write(s + "/top/keep/k.txt", "keep", T0);
            files.write(s + "/top/gone/g1.txt", "g1", T0);
            files.write(s + "/top/gone/g2.txt", "g2", T0);
            files.write(s + "/z.txt", "z", T0);
        }
        files.write("left/top/newdir/n.txt", "new", T0);
        tree = compare();
        // The four equal files count one each. A one-sided folder counts once as a whole, so
        // newdir adds 1 however many files it holds.
        ASSERT_EQ(tree.find(0)->summary(), (Summary{4, 0, 1, 0}));
        // Ids are recorded rather than pointers, since a refresh replaces nodes.
        for (auto const& [path, item] : items()) {
            before[path] = item->id;
            maxId = std::max(maxId, item->id);
        }
    }

    // Builds a new map on each call, so call it after the refresh and not before.
    std::map<std::string, WalkNode const*> items() const
    {
        std::map<std::string, WalkNode const*> out;
        collectItems(*tree.find(0), "", out);
        return out;
    }

    // Gives the id from before the refresh. A path that was not in the first comparison makes at()
    // throw.
    NodeId idOf(std::string const& path) const { return before.at(path); }

    engine::ResultTree tree;
    std::map<std::string, NodeId> before;
    NodeId maxId = 0;
};

}

TEST_F(RefreshTest, DeletedRightCopyReappearsAsLeftOnly)
{
    std::filesystem::remove_all(files.path("right/top/gone"));
    auto root = engine::refreshSubtrees(tree, {idOf("top")});
    ASSERT_TRUE(root);
    // k.txt and z.txt are the two equal files; newdir and gone are the two left-only folders, each
    // counted once although gone holds two files.
    EXPECT_EQ(root->summary, (Summary{2, 0, 2, 0}));
    EXPECT_EQ(root->status, Status::Different);

    auto after = items();
    EXPECT_EQ(after.at("top")->id, idOf("top"));
    EXPECT_EQ(after.at("top")->summary(), (Summary{1, 0, 2, 0}));
    WalkNode const* gone = after.at("top/gone");
    EXPECT_EQ(gone->status, Status::OnlyLeft);
    EXPECT_FALSE(gone->right());
    EXPECT_EQ(gone->summary(), (Summary{0, 0, 1, 0}));
    ASSERT_TRUE(gone->left());
    // A folder's size is the sum of its files: "g1" and "g2" are two bytes each.
    EXPECT_EQ(gone->left()->size, 4u);
    EXPECT_EQ(after.at("top/gone/g1.txt")->status, Status::OnlyLeft);
    // Everything below the refreshed folder is new; everything outside it kept its id.
    for (auto const& [path, item] : after) {
        SCOPED_TRACE(path);
        // "top" lacks the slash and so falls in the other branch: the refreshed folder keeps its
        // own id. Comparing with maxId shows that old ids are not handed out again.
        if (path.starts_with("top/"))
            EXPECT_GT(item->id, maxId);
        else
            EXPECT_EQ(item->id, before.at(path));
    }
    // The old ids below it name removed items.
    EXPECT_EQ(tree.find(idOf("top/gone")), nullptr);
    // k.txt did not change on disk, yet its old id is gone too, because the whole content of "top"
    // was replaced.
    EXPECT_EQ(tree.find(idOf("top/keep/k.txt")), nullptr);
}

TEST_F(RefreshTest, CopiedLeftOnlyFolderBecomesSame)
{
    // The right copy's date is 1500 away from the left one, and the pair must still come out as
    // Same.
    files.write("right/top/newdir/n.txt", "new", T0 + 1500);
    auto root = engine::refreshSubtrees(tree, {idOf("top")});
    ASSERT_TRUE(root);
    // Once newdir exists on both sides its file is counted instead of the folder, which makes five
    // equal files.
    EXPECT_EQ(root->summary, (Summary{5, 0, 0, 0}));
    EXPECT_EQ(root->status, Status::Same);
    auto after = items();
    EXPECT_EQ(after.at("top/newdir")->status, Status::Same);
    ASSERT_TRUE(after.at("top/newdir")->right());
    EXPECT_EQ(after.at("top/newdir")->right()->size, 3u);
    EXPECT_EQ(after.at("top")->status, Status::Same);
}

TEST_F(RefreshTest, FolderGoneFromBothSidesIsDropped)
{
    std::filesystem::remove_all(files.path("left/top/gone"));
    std::filesystem::remove_all(files.path("right/top/gone"));
    // The repeated id and the file inside the folder must be absorbed by the first entry, even
    // though the folder they belong to no longer exists on either side.
    auto root = engine::refreshSubtrees(tree, {idOf("top/gone"), idOf("top/gone"), idOf("top/gone/g1.txt")});
    ASSERT_TRUE(root);
    EXPECT_EQ(root->summary, (Summary{2, 0, 1, 0}));
    auto after = items();
    EXPECT_FALSE(after.contains("top/gone"));
    ASSERT_TRUE(after.at("top")->left());
    // Only top/gone was refreshed, so this shows that the folder above is brought up to date too:
    // its left size falls from 11 to 7.
    EXPECT_EQ(after.at("top")->left()->size, 7u); // keep/k.txt and newdir/n.txt
    EXPECT_EQ(after.at("top/keep")->id, idOf("top/keep"));
    EXPECT_EQ(tree.find(idOf("top/gone")), nullptr);
}

TEST_F(RefreshTest, OnlyOutermostFoldersAreWalked)
{
    NodeId top = idOf("top"), gone = idOf("top/gone"), keep = idOf("top/keep"), z = idOf("z.txt");
    // Duplicates and items below another listed folder collapse into that folder, and in the next
    // check this holds when the inner id comes first.
    EXPECT_EQ(engine::outermostIds(tree, {gone, gone, idOf("top/gone/g2.txt")}), std::vector<NodeId>{gone});
    EXPECT_EQ(engine::outermostIds(tree, {keep, top, z}), (std::vector<NodeId>{top, z}));
    // The root's id 0 is dropped rather than absorbing keep, and an id that names no item is
    // skipped.
    EXPECT_EQ(engine::outermostIds(tree, {0, 999999, keep}), std::vector<NodeId>{keep});
}

TEST_F(RefreshTest, AFolderSwappedForALinkIsNotFollowed)
{
#ifdef _WIN32
    GTEST_SKIP() << "The link swap needs POSIX symbolic links made by the test";
#endif
    // After the comparison, left/top is replaced by a link to an outside folder that holds a "keep" of
    // its own: the refreshed left/top/keep must not show what lies outside the tree.
    files.write("outside/keep/planted.txt", "p", T0);
    std::filesystem::rename(files.path("left/top"), files.path("left-top-was"));
    files.symlink(files.path("outside"), "left/top");
    // The refresh starts below the link, so looking at top/keep alone is not enough: the path
    // leading to it passes through the link as well.
    auto root = engine::refreshSubtrees(tree, {idOf("top/keep")});
    ASSERT_TRUE(root);
    auto after = items();
    EXPECT_FALSE(after.contains("top/keep/planted.txt"));
    WalkNode const* keep = after.at("top/keep");
    EXPECT_EQ(keep->status, Status::OnlyRight);
    EXPECT_FALSE(keep->left());
    EXPECT_EQ(after.at("top/keep/k.txt")->status, Status::OnlyRight);
    // The left side counts as missing, so keep becomes a right-only folder and counts once, with
    // k.txt not added on top.
    EXPECT_EQ(root->summary.onlyRight, 1u);
}

}
