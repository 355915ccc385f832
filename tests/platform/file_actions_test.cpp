#include "platform/file_actions.h"
#include "support/test_trash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace foldmatch::test {

namespace {

std::string readFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(std::string const& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}

TEST(FileActions, TrashIsUsableOnTheHomeVolumeOnly)
{
    TempTree home;
    TempTree shm("/dev/shm");
    home.write("a.txt", "a");
    shm.write("a.txt", "a");
    home.symlink(shm.path("a.txt"), "link-to-shm");
    struct Case {
        std::string path;
        bool can;
    };
    Case const cases[] = {
        {home.path("a.txt"), true},
        {shm.path("a.txt"), false},
        // The link itself lies on the home volume, whatever it points to.
        {home.path("link-to-shm"), true},
        {home.path("missing"), false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::canTrash(c.path), c.can);
    }
}

TEST(FileActions, TrashMovesTheLinkNotItsTarget)
{
    TempTree t;
    t.write("target.txt", "kept");
    t.symlink(t.path("target.txt"), "trash-me");
    ASSERT_TRUE(platform::trashItem(t.path("trash-me")).ok());
    EXPECT_FALSE(exists(t.path("trash-me")));
    EXPECT_EQ(readFile(t.path("target.txt")), "kept");
    struct stat st;
    EXPECT_EQ(::lstat((TEST_TRASH.files() + "/trash-me").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(FileActions, RemoveTreeNeverEntersAFolderSwappedForALink)
{
    TempTree t;
    t.write("root/sub/x.txt", "x");
    t.write("elsewhere/x.txt", "must survive");
    // Since the comparison, root/sub became a link to a folder outside the compared tree.
    ASSERT_EQ(::unlink(t.path("root/sub/x.txt").c_str()), 0);
    ASSERT_EQ(::rmdir(t.path("root/sub").c_str()), 0);
    t.symlink(t.path("elsewhere"), "root/sub");
    auto removed = platform::removeTree(t.path("root"), t.path("root/sub/x.txt"));
    ASSERT_FALSE(removed.ok());
    EXPECT_TRUE(removed.error().code == ELOOP || removed.error().code == ENOTDIR) << removed.error().message;
    EXPECT_EQ(readFile(t.path("elsewhere/x.txt")), "must survive");

    // The link itself, named as the item, is removed as a link.
    ASSERT_TRUE(platform::removeTree(t.path("root"), t.path("root/sub")).ok());
    EXPECT_FALSE(exists(t.path("root/sub")));
    EXPECT_EQ(readFile(t.path("elsewhere/x.txt")), "must survive");
}

TEST(FileActions, CountTreeCountsEntriesAndFileBytesWithoutFollowingLinks)
{
    TempTree t;
    t.write("top/a.txt", "12345");
    t.write("top/sub/b.txt", "123");
    t.write("outside/big.txt", std::string(1000, 'x'));
    t.symlink(t.path("outside"), "top/link");
    platform::TreeCount count = platform::countTree(t.path("top"));
    EXPECT_EQ(count.items, 5u); // top, a.txt, sub, b.txt, link
    EXPECT_EQ(count.bytes, 8u);
    EXPECT_EQ(platform::countTree(t.path("top/a.txt")).items, 1u);
}

TEST(FileActions, CopyStoppedBeforeItStartsCopiesNothing)
{
    TempTree t;
    t.write("from/a.txt", "a");
    t.write("from/b.txt", "b");
    t.mkdir("to");
    platform::ActionProgress progress;
    progress.requestStop();
    std::vector<platform::CopyItem> items{{t.path("from/a.txt"), t.path("to/a.txt")}, {t.path("from/b.txt"), t.path("to/b.txt")}};
    platform::ActionRun run = platform::copyItems(items, progress);
    EXPECT_TRUE(run.aborted);
    EXPECT_FALSE(run.failure);
    EXPECT_FALSE(exists(t.path("to/a.txt")));
    EXPECT_FALSE(exists(t.path("to/b.txt")));
}

TEST(FileActions, CopyOntoAFolderFailsAndKeepsTheFolder)
{
    TempTree t;
    t.write("from/x", "file");
    t.write("to/x/inside.txt", "kept");
    t.write("from/y", "y");
    platform::ActionProgress progress;
    std::vector<platform::CopyItem> items{{t.path("from/x"), t.path("to/x")}, {t.path("from/y"), t.path("to/y")}};
    platform::ActionRun run = platform::copyItems(items, progress);
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(*run.failure, t.path("to/x") + ": Is a directory (os error 21)");
    EXPECT_EQ(readFile(t.path("to/x/inside.txt")), "kept");
    EXPECT_EQ(readFile(t.path("to/y")), "y") << "the copy goes on after a failure";
    for (auto const& entry : std::filesystem::directory_iterator(t.path("to")))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".foldmatch-")) << entry.path();
}

}
