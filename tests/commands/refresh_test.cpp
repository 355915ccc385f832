#include "command_fixture.h"

#include "engine/refresh.h"
#include "engine/walk.h"

#include <filesystem>

namespace foldmatch::test {

namespace {

constexpr std::int64_t T = 1'700'000'000'000;

class RefreshTest : public CommandTest {
protected:
    void SetUp() override
    {
        for (char const* side : {"L", "R"}) {
            std::string s(side);
            tree.write(s + "/top/keep/k.txt", "keep", T);
            tree.write(s + "/top/gone/g1.txt", "g1", T);
            tree.write(s + "/top/gone/g2.txt", "g2", T);
            tree.write(s + "/z.txt", "z", T);
        }
        tree.write("L/top/newdir/n.txt", "new", T);
        Json result = compare(tree.path("L"), tree.path("R"));
        ASSERT_EQ(result["root"]["summary"].dump(), R"({"same":4,"different":0,"onlyLeft":1,"onlyRight":0})");
        before = items(1);
        for (auto const& [path, item] : before)
            maxId = std::max(maxId, item["id"].get<std::uint32_t>());
    }

    std::uint32_t idOf(std::string const& relPath) { return before.at(relPath)["id"].get<std::uint32_t>(); }

    Json refresh(std::vector<std::uint32_t> ids, std::uint64_t generation = 1)
    {
        return ok("refresh_folders", {{"generation", generation}, {"ids", ids}});
    }

    std::map<std::string, Json> before;
    std::uint32_t maxId = 0;
};

}

TEST_F(RefreshTest, DeletedRightCopyReappearsAsLeftOnly)
{
    std::filesystem::remove_all(tree.path("R/top/gone"));
    Json root = refresh({idOf("top")});
    EXPECT_EQ(root["summary"].dump(), R"({"same":2,"different":0,"onlyLeft":2,"onlyRight":0})");
    EXPECT_EQ(root["status"], "different");

    auto after = items(1);
    EXPECT_EQ(after.at("top")["id"], idOf("top"));
    EXPECT_EQ(after.at("top")["summary"].dump(), R"({"same":1,"different":0,"onlyLeft":2,"onlyRight":0})");
    Json gone = after.at("top/gone");
    EXPECT_EQ(gone["status"], "onlyLeft");
    EXPECT_EQ(gone["right"], nullptr);
    EXPECT_EQ(gone["summary"].dump(), R"({"same":0,"different":0,"onlyLeft":1,"onlyRight":0})");
    EXPECT_EQ(gone["left"]["size"], 4);
    EXPECT_EQ(after.at("top/gone/g1.txt")["status"], "onlyLeft");
    // Everything below the refreshed folder is new; everything outside it kept its id.
    for (auto const& [path, item] : after) {
        SCOPED_TRACE(path);
        if (path.starts_with("top/"))
            EXPECT_GT(item["id"].get<std::uint32_t>(), maxId);
        else
            EXPECT_EQ(item["id"], before.at(path)["id"]);
    }
    EXPECT_EQ(rejection("children", {{"generation", 1}, {"id", idOf("top/gone")}, {"filter", 15}}), "STALE");
    EXPECT_EQ(rejection("children", {{"generation", 1}, {"id", idOf("top/keep/k.txt")}, {"filter", 15}}), "STALE");
    EXPECT_FALSE(state.busy->load());
}

TEST_F(RefreshTest, CopiedLeftOnlyFolderBecomesSame)
{
    tree.write("R/top/newdir/n.txt", "new", T + 1500);
    Json root = refresh({idOf("top")});
    EXPECT_EQ(root["summary"].dump(), R"({"same":5,"different":0,"onlyLeft":0,"onlyRight":0})");
    EXPECT_EQ(root["status"], "same");
    auto after = items(1);
    EXPECT_EQ(after.at("top/newdir")["status"], "same");
    EXPECT_EQ(after.at("top/newdir")["right"]["size"], 3);
    EXPECT_EQ(after.at("top")["status"], "same");
}

TEST_F(RefreshTest, FolderGoneFromBothSidesIsDropped)
{
    std::filesystem::remove_all(tree.path("L/top/gone"));
    std::filesystem::remove_all(tree.path("R/top/gone"));
    Json root = refresh({idOf("top/gone"), idOf("top/gone"), idOf("top/gone/g1.txt")});
    EXPECT_EQ(root["summary"].dump(), R"({"same":2,"different":0,"onlyLeft":1,"onlyRight":0})");
    auto after = items(1);
    EXPECT_FALSE(after.contains("top/gone"));
    EXPECT_EQ(after.at("top")["left"]["size"], 7); // keep/k.txt and newdir/n.txt
    EXPECT_EQ(after.at("top/keep")["id"], idOf("top/keep"));
    EXPECT_EQ(rejection("children", {{"generation", 1}, {"id", idOf("top/gone")}, {"filter", 15}}), "STALE");
}

TEST_F(RefreshTest, RootAndOutdatedGeneration)
{
    tree.write("R/extra.txt", "e", T);
    EXPECT_EQ(rejection("refresh_folders", {{"generation", 2}, {"ids", {0}}}), "STALE");
    EXPECT_EQ(items(1).size(), before.size());
    EXPECT_FALSE(state.busy->load());

    // An empty list, or any list holding 0, walks the whole tree again.
    Json root = refresh({});
    EXPECT_EQ(root["summary"]["onlyRight"], 1);
    tree.write("R/extra2.txt", "e", T);
    root = refresh({idOf("top/keep"), 0});
    EXPECT_EQ(root["summary"]["onlyRight"], 2);
    for (auto const& [path, item] : items(1))
        EXPECT_GT(item["id"].get<std::uint32_t>(), maxId) << path;
}

TEST_F(RefreshTest, OnlyOutermostFoldersAreWalked)
{
    auto access = commands::currentResult(*state.result, 1);
    ASSERT_TRUE(access.ok());
    engine::ResultTree const& t = access.value()->tree;
    std::uint32_t top = idOf("top"), gone = idOf("top/gone"), keep = idOf("top/keep"), z = idOf("z.txt");
    EXPECT_EQ(engine::outermostIds(t, {gone, gone, idOf("top/gone/g2.txt")}), std::vector<std::uint32_t>{gone});
    EXPECT_EQ(engine::outermostIds(t, {keep, top, z}), (std::vector<std::uint32_t>{top, z}));
    EXPECT_EQ(engine::outermostIds(t, {0, 999999, keep}), std::vector<std::uint32_t>{keep});
}

TEST_F(RefreshTest, AFolderSwappedForALinkIsNotFollowed)
{
    // After the comparison, L/top is replaced by a link to an outside folder that holds a "keep" of its
    // own: the refreshed L/top/keep must not show what lies outside the tree.
    tree.write("outside/keep/planted.txt", "p", T);
    std::filesystem::rename(tree.path("L/top"), tree.path("L-top-was"));
    tree.symlink(tree.path("outside"), "L/top");
    Json root = refresh({idOf("top/keep")});
    auto after = items(1);
    EXPECT_FALSE(after.contains("top/keep/planted.txt"));
    Json keep = after.at("top/keep");
    EXPECT_EQ(keep["status"], "onlyRight");
    EXPECT_EQ(keep["left"], nullptr);
    EXPECT_EQ(after.at("top/keep/k.txt")["status"], "onlyRight");
    EXPECT_EQ(root["summary"]["onlyRight"], 1);
}

TEST_F(CommandTest, RefreshingTheRootFollowsRootsThatAreLinks)
{
    // Only the roots may be links; a refresh of the whole tree treats them as the comparison did.
    tree.write("real/a.txt", "a", T);
    tree.write("real/sub/b.txt", "b", T);
    tree.write("R/a.txt", "a", T);
    tree.write("R/sub/b.txt", "b", T);
    tree.symlink(tree.path("real"), "L");
    Json compared = compare(tree.path("L"), tree.path("R"));
    ASSERT_EQ(compared["root"]["status"], "same");
    std::uint64_t generation = compared["generation"].get<std::uint64_t>();
    for (std::vector<std::uint32_t> ids : {std::vector<std::uint32_t>{0}, std::vector<std::uint32_t>{}}) {
        SCOPED_TRACE(ids.size());
        Json root = ok("refresh_folders", {{"generation", generation}, {"ids", ids}});
        EXPECT_EQ(root["status"], "same");
        EXPECT_NE(root["left"], nullptr);
        EXPECT_EQ(root["summary"].dump(), R"({"same":2,"different":0,"onlyLeft":0,"onlyRight":0})");
        EXPECT_EQ(items(generation).at("sub/b.txt")["status"], "same");
    }
}

}
