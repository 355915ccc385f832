// The refresh_folders command: its generation rule, the whole tree for an empty list or 0, and the busy
// flag. What a refresh finds on disk is tested with the engine (tests/engine/refresh_test.cpp).
#include "command_fixture.h"

namespace foldmatch::test {

namespace {

constexpr std::int64_t T = 1'700'000'000'000;

class RefreshFoldersTest : public CommandTest {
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

TEST_F(RefreshFoldersTest, RootAndOutdatedGeneration)
{
    tree.write("R/extra.txt", "e", T);
    EXPECT_EQ(rejection("refresh_folders", {{"generation", 2}, {"ids", {0}}}), "STALE");
    EXPECT_EQ(items(1).size(), before.size());
    EXPECT_FALSE(state.busy->load());

    // An empty list, or any list holding 0, walks the whole tree again.
    Json root = refresh({});
    EXPECT_EQ(root["summary"]["onlyRight"], 1);
    EXPECT_FALSE(state.busy->load());
    tree.write("R/extra2.txt", "e", T);
    root = refresh({idOf("top/keep"), 0});
    EXPECT_EQ(root["summary"]["onlyRight"], 2);
    for (auto const& [path, item] : items(1))
        EXPECT_GT(item["id"].get<std::uint32_t>(), maxId) << path;
}

TEST_F(CommandTest, RefreshingTheRootFollowsRootsThatAreLinks)
{
#ifdef _WIN32
    GTEST_SKIP() << "The link needs POSIX symbolic links made by the test";
#endif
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
