// What the Windows build's commands answer where it differs from the Linux build: the file actions and
// the differences view it does not have yet, and relative paths joined with a backslash. The folder rules
// and the log folder's fallback are in tests/platform/windows_platform_test.cpp.
#include "command_fixture.h"

#include "platform/paths.h"

#include <windows.h>

#include <optional>

namespace foldmatch::test {

namespace {

constexpr std::string_view MISSING =
    "Copying, deleting, Open in Explorer and Properties are not available in the Windows build yet.";

bool exists(std::string const& path)
{
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}

// Every file action is refused with one plain sentence, and nothing on either side changes: no copy
// appears, nothing is deleted.
TEST_F(CommandTest, FileActionsAreRefusedAndTouchNothing)
{
    tree.write("L/only.txt", "left only");
    tree.write("L/both.txt", "left");
    tree.write("R/both.txt", "right!");
    Json root = compare(tree.path("L"), tree.path("R"));
    std::uint64_t generation = root["generation"].get<std::uint64_t>();
    std::map<std::string, Json> all = items(generation);
    ASSERT_EQ(all.size(), 2u);
    std::uint32_t only = all.at("only.txt")["id"].get<std::uint32_t>();
    std::uint32_t both = all.at("both.txt")["id"].get<std::uint32_t>();

    struct Case {
        std::string_view command;
        Json args;
    };
    Case const cases[] = {
        {"copy_across", {{"generation", generation}, {"ids", {only, both}}, {"from", "left"}}},
        {"copy_check", {{"generation", generation}, {"ids", {only, both}}, {"from", "left"}}},
        {"delete_items", {{"generation", generation}, {"ids", {both}}, {"side", "right"}, {"permanent", true}}},
        {"delete_items", {{"generation", generation}, {"ids", {both}}, {"side", "left"}, {"permanent", false}}},
        {"no_trash_items", {{"generation", generation}, {"ids", {both}}, {"side", "left"}}},
        {"reveal", {{"generation", generation}, {"id", both}, {"side", "left"}}},
        {"properties", {{"generation", generation}, {"id", only}, {"side", "left"}}},
        {"sync", {{"generation", generation}, {"ids", {0}}, {"from", "left"}, {"mirror", true}}},
        {"sync", {{"generation", generation}, {"ids", {both}}, {"from", "newer"}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        EXPECT_EQ(rejection(c.command, c.args), MISSING);
    }
    EXPECT_FALSE(exists(tree.path("R/only.txt")));
    EXPECT_TRUE(exists(tree.path("L/both.txt")));
    EXPECT_TRUE(exists(tree.path("R/both.txt")));
    // The plan alone needs no file action: a dry run answers it.
    Json plan = ok("sync", {{"generation", generation}, {"ids", {0}}, {"from", "left"}, {"dryRun", true}});
    EXPECT_EQ(plan["copy"], 1);
    EXPECT_EQ(plan["replace"], 1);
    // Nothing was counted as done: the stored result still has the items as compared.
    EXPECT_EQ(items(generation).at("only.txt")["status"], "onlyLeft");
    // No long operation was left holding the busy flag.
    EXPECT_TRUE(call("refresh_folders", {{"generation", generation}, {"ids", {0}}}).ok());
}

TEST_F(CommandTest, FileDifferencesAreRefusedWithAPlainSentence)
{
    tree.write("L/a.txt", "one\n");
    tree.write("R/a.txt", "two\n");
    Json root = compare(tree.path("L"), tree.path("R"), "content");
    std::uint64_t generation = root["generation"].get<std::uint64_t>();
    std::uint32_t id = items(generation).at("a.txt")["id"].get<std::uint32_t>();
    EXPECT_EQ(rejection("file_diff", {{"generation", generation}, {"id", id}}),
        "The differences view is not available in the Windows build yet.");
}

// Relative paths of items join names with a backslash, at every depth.
TEST_F(CommandTest, RelativePathsJoinWithABackslash)
{
    tree.write("L/a/b/c.txt", "x");
    tree.write("R/a/b/c.txt", "y");
    Json root = compare(tree.path("L"), tree.path("R"), "content");
    std::map<std::string, Json> all = items(root["generation"].get<std::uint64_t>());
    std::vector<std::string> paths;
    for (auto const& [key, item] : all)
        paths.push_back(item["relPath"].get<std::string>());
    EXPECT_EQ(paths, (std::vector<std::string>{"a", "a\\b", "a\\b\\c.txt"}));
    EXPECT_EQ(all.at("a/b/c.txt")["status"], "different");
}

}
