/*
 * Runs the trash, folder-making, copy, remove and count operations on real temporary trees, above
 * all when a folder has turned into a symbolic link between comparison and action. The trash,
 * copy, remove and folder-making calls take a root beside the full path of the item: the root may
 * be a link, but a folder between root and item may not. The tests build a TempTree, often swap a
 * folder for a link, run one operation, then check its result and that files outside the tree are
 * untouched. Several compare exact message texts and Linux error numbers, so a change of wording
 * in the platform code breaks them.
 */
#include "platform/desktop/trash.h"
#include "platform/fs/copy.h"
#include "platform/fs/count.h"
#include "platform/fs/remove.h"
#include "support/test_trash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace foldmatch::test {

namespace {

// Turns the folder `rel` of `t` (emptied first) into a link to `target`: a folder swapped for a link
// after the comparison.
void swapForLink(TempTree& t, std::string const& rel, std::string const& target)
{
    // The name must be free before a link can take it, so the folder goes first with all its
    // contents. Anything a test wants to find behind the link has to be in the target already.
    std::filesystem::remove_all(t.path(rel));
    t.symlink(target, rel);
}

}

TEST(FileActions, TrashIsUsableOnTheHomeVolumeOnly)
{
    TempTree home;
    TempTree shm("/dev/shm");
    home.write("a.txt", "a");
    shm.write("a.txt", "a");
    // A check that followed this link would look at the /dev/shm volume and answer NoTrash, while
    // the table expects Usable.
    home.symlink(shm.path("a.txt"), "link-to-shm");
    struct Case {
        std::string root;
        std::string path;
        platform::TrashCheck check;
    };
    Case const cases[] = {
        {home.path(), home.path("a.txt"), platform::TrashCheck::Usable},
        {shm.path(), shm.path("a.txt"), platform::TrashCheck::NoTrash},
        // The link itself lies on the home volume, whatever it points to.
        {home.path(), home.path("link-to-shm"), platform::TrashCheck::Usable},
        {home.path(), home.path("missing"), platform::TrashCheck::Missing},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::checkTrash(c.root, c.path), c.check);
    }
}

TEST(FileActions, TrashMovesTheLinkNotItsTarget)
{
    TempTree t;
    t.write("target.txt", "kept");
    t.symlink(t.path("target.txt"), "trash-me");
    ASSERT_TRUE(platform::trashItem(t.path(), t.path("trash-me")).ok());
    EXPECT_FALSE(exists(t.path("trash-me")));
    EXPECT_EQ(readFile(t.path("target.txt")), "kept");
    struct stat st;
    // lstat describes the link itself. Plain stat would follow it to target.txt, and S_ISLNK could
    // not be true.
    EXPECT_EQ(::lstat((TEST_TRASH.files() + "/trash-me").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(FileActions, TrashRefusesAnItemWhoseFolderBecameALink)
{
    TempTree t;
    t.write("root/sub/x.txt", "x");
    t.write("root/kept/y.txt", "y");
    // Has the same name as the item, so root/sub/x.txt still resolves after the swap, now to this
    // file. Without it the call could fail just because the file is missing, which would say
    // nothing about links.
    t.write("elsewhere/x.txt", "must survive");
    swapForLink(t, "root/sub", t.path("elsewhere"));
    auto trashed = platform::trashItem(t.path("root"), t.path("root/sub/x.txt"));
    ASSERT_FALSE(trashed.ok());
    // The message names both the item and the folder that stopped the move: root/sub is now a
    // link, so it is refused as a folder with ENOTDIR, 20 on Linux.
    EXPECT_EQ(trashed.error().message, "Cannot move " + t.path("root/sub/x.txt") + " to the trash: " + t.path("root/sub")
            + ": Not a directory (os error 20)");
    EXPECT_EQ(readFile(t.path("elsewhere/x.txt")), "must survive");
    EXPECT_FALSE(exists(TEST_TRASH.files() + "/x.txt"));

    // The root itself may be a link, as when it was compared.
    t.symlink(t.path("root"), "root-link");
    ASSERT_TRUE(platform::trashItem(t.path("root-link"), t.path("root-link/kept/y.txt")).ok());
    EXPECT_FALSE(exists(t.path("root/kept/y.txt")));
}

TEST(FileActions, MakeFoldersCreatesNothingBehindALink)
{
    TempTree t;
    t.mkdir("root/a");
    t.mkdir("elsewhere");
    t.write("root/file", "f");
    swapForLink(t, "root/a", t.path("elsewhere"));
    t.symlink(t.path("root"), "root-link");
    // The source folders the made ones stand for.
    for (char const* folder : {"src/a/b/c", "src/file/b", "src/new/deeper", "src/other"})
        t.mkdir(folder);
    struct Case {
        std::string root;
        std::string folder;
        int code; // 0 for success
    };
    // Each source folder derived in the loop exists, so a missing source cannot account for an
    // expected error. A link and a plain file in the middle of the path give the same ENOTDIR, and
    // asking for the root itself succeeds with nothing to make.
    Case const cases[] = {
        {t.path("root"), t.path("root/a/b"), ENOTDIR},
        {t.path("root"), t.path("root/a/b/c"), ENOTDIR},
        {t.path("root"), t.path("root/file/b"), ENOTDIR},
        {t.path("root"), t.path("elsewhere/b"), EINVAL}, // not below the root
        {t.path("root"), t.path("root/new/deeper"), 0},
        {t.path("root"), t.path("root"), 0},
        {t.path("root-link"), t.path("root-link/other"), 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.folder);
        platform::MadeFolders madeFolders;
        // Puts the part below the root under src: root/a/b/c leaves "/a/b/c" and gives src/a/b/c.
        // The root itself leaves an empty rest and gives src, as does elsewhere/b, which does not
        // start with the root.
        std::string source = c.folder.starts_with(c.root) ? t.path("src") + c.folder.substr(c.root.size()) : t.path("src");
        auto made = platform::makeFolders(t.path("src"), source, c.root, c.folder, madeFolders);
        if (c.code == 0) {
            ASSERT_TRUE(made.ok()) << made.error().message;
            EXPECT_TRUE(std::filesystem::is_directory(c.folder));
        } else {
            ASSERT_FALSE(made.ok());
            EXPECT_EQ(made.error().code, c.code) << made.error().message;
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(t.path("elsewhere"))) << "a folder was made behind the link";
}

TEST(FileActions, CopyNeverGoesThroughAFolderSwappedForALink)
{
    struct Case {
        char const* item; // below from/ and to/
        char const* swapped; // the folder that became a link to "outside" since the comparison
        char const* failure; // after the tree's path
    };
    // The swapped folder is either a parent of the item, refused as not a directory, or the item's
    // own target. In that second case (a/b with to/a/b swapped) creating the folder meets the link
    // and fails with EEXIST, 17.
    Case const cases[] = {
        {"a/b/x.txt", "to/a/b", "/to/a/b: Not a directory (os error 20)"},
        {"a/b/x.txt", "to/a", "/to/a: Not a directory (os error 20)"},
        {"a/b", "to/a", "/to/a: Not a directory (os error 20)"},
        {"a/b", "to/a/b", "Cannot create {}/to/a/b: File exists (os error 17)"},
        {"a/b/x.txt", "from/a", "/from/a: Not a directory (os error 20)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " with " + c.swapped + " swapped");
        TempTree t;
        t.write("from/a/b/x.txt", "new");
        t.write("from/y.txt", "y");
        t.write("to/a/b/x.txt", "old");
        // The two outside files give a path through the link something to hit at either depth:
        // with to/a swapped, to/a/b/x.txt leads to outside/b/x.txt; with to/a/b swapped, it leads
        // to outside/x.txt.
        t.write("outside/b/x.txt", "outside");
        t.write("outside/x.txt", "outside");
        swapForLink(t, c.swapped, t.path("outside"));
        std::vector<platform::CopyItem> items{
            {t.path("from"), t.path("from/") + c.item, t.path("to"), t.path("to/") + c.item},
            {t.path("from"), t.path("from/y.txt"), t.path("to"), t.path("to/y.txt")},
        };
        platform::ActionProgress progress;
        platform::ActionRun run = platform::copyItems(items, progress);
        ASSERT_TRUE(run.failure);
        std::string expected = c.failure;
        // Most expected texts begin with a path, so the tree's path goes in front. The one with {}
        // has words before the path, so the tree's path replaces the two characters there.
        if (auto at = expected.find("{}"); at != std::string::npos)
            expected.replace(at, 2, t.path());
        else
            expected = t.path() + expected;
        EXPECT_EQ(run.failure->message, expected);
        EXPECT_FALSE(run.aborted);
        EXPECT_EQ(readFile(t.path("outside/b/x.txt")), "outside");
        EXPECT_EQ(readFile(t.path("outside/x.txt")), "outside");
        // The three entries are b, b/x.txt and x.txt. Counting them catches a new file or folder
        // that the content checks above would miss.
        std::size_t outsideEntries = 0;
        for (auto it = std::filesystem::recursive_directory_iterator(t.path("outside")); it != std::filesystem::recursive_directory_iterator(); ++it)
            ++outsideEntries;
        EXPECT_EQ(outsideEntries, 3u) << "something was written outside the tree";
        // Checked only when the source side was swapped, as otherwise this path runs through the
        // swapped folder and no longer leads to the old file.
        if (std::string(c.swapped).starts_with("from")) {
            EXPECT_EQ(readFile(t.path("to/a/b/x.txt")), "old") << "a file outside the tree was read into it";
        }
        EXPECT_EQ(readFile(t.path("to/y.txt")), "y") << "the copy goes on with the next item";
        // The failed item counts as done too, so progress reaches the number of items given.
        EXPECT_EQ(progress.itemsDone.load(), 2u);
    }
}

TEST(FileActions, CopyIntoARootThatIsALinkWorks)
{
    TempTree t;
    t.write("from/a/x.txt", "new");
    t.write("real-to/a/x.txt", "old");
    t.symlink(t.path("real-to"), "to");
    t.symlink(t.path("from"), "from-link");
    // Both roots are links and the item is a whole folder, so the copy must merge into the
    // existing real-to/a and replace the x.txt in it.
    std::vector<platform::CopyItem> items{{t.path("from-link"), t.path("from-link/a"), t.path("to"), t.path("to/a")}};
    platform::ActionProgress progress;
    platform::ActionRun run = platform::copyItems(items, progress);
    // The message is streamed only when the expectation fails, so the failure is read only when
    // there is one.
    EXPECT_FALSE(run.failure) << run.failure->message;
    EXPECT_EQ(readFile(t.path("real-to/a/x.txt")), "new");
}

TEST(FileActions, RemoveTreeNeverEntersAFolderSwappedForALink)
{
    TempTree t;
    t.write("root/sub/x.txt", "x");
    t.write("elsewhere/x.txt", "must survive");
    // Since the comparison, root/sub became a link to a folder outside the compared tree.
    ASSERT_EQ(::unlink(t.path("root/sub/x.txt").c_str()), 0);
    // rmdir takes only an empty folder, which is why x.txt is unlinked first.
    ASSERT_EQ(::rmdir(t.path("root/sub").c_str()), 0);
    t.symlink(t.path("elsewhere"), "root/sub");
    platform::ActionProgress progress;
    platform::RemoveRun removed = platform::removeTree(t.path("root"), t.path("root/sub/x.txt"), progress);
    ASSERT_TRUE(removed.failure);
    // Linux reports a refused link as ELOOP or ENOTDIR depending on how the folder is opened, so
    // either is accepted.
    EXPECT_TRUE(removed.failure->code == ELOOP || removed.failure->code == ENOTDIR) << removed.failure->message;
    EXPECT_EQ(readFile(t.path("elsewhere/x.txt")), "must survive");

    // The link itself, named as the item, is removed as a link.
    ASSERT_FALSE(platform::removeTree(t.path("root"), t.path("root/sub"), progress).failure);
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
    t.symlink(t.path("outside/big.txt"), "top/sub/file-link");
    // A blocking open of a fifo for reading waits for a writer, and none comes here, so a count
    // that opened entries that way would hang.
    t.mkfifo("top/sub/fifo");
    t.mkdir("top/sub/deeper/deepest");
    // top, a.txt, sub, b.txt, link, file-link, fifo, deeper, deepest
    for (auto bytes : {platform::CountBytes::Yes, platform::CountBytes::No}) {
        bool withBytes = bytes == platform::CountBytes::Yes;
        SCOPED_TRACE(withBytes ? "with bytes" : "items only");
        platform::TreeCount count = platform::countTree(t.path(), t.path("top"), nullptr, bytes);
        EXPECT_EQ(count.items, 9u);
        // The 8 bytes are 5 from a.txt and 3 from b.txt. Folders, links and the fifo add none,
        // while following a link would add the 1000 bytes of big.txt.
        EXPECT_EQ(count.bytes, withBytes ? 8u : 0u);
        EXPECT_EQ(platform::countTree(t.path(), t.path("top/a.txt"), nullptr, bytes).items, 1u);
    }
}

TEST(FileActions, CopyStoppedBeforeItStartsCopiesNothing)
{
    TempTree t;
    t.write("from/a.txt", "a");
    t.write("from/b.txt", "b");
    t.mkdir("to");
    platform::ActionProgress progress;
    // The stop is requested before copyItems runs, so it must be noticed ahead of the first item,
    // not just between items. It is reported as aborted, with no failure set.
    progress.requestStop();
    std::vector<platform::CopyItem> items{
        {t.path("from"), t.path("from/a.txt"), t.path("to"), t.path("to/a.txt")},
        {t.path("from"), t.path("from/b.txt"), t.path("to"), t.path("to/b.txt")},
    };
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
    // The target folder has a file in it, so replacing the folder with the file x would lose data.
    // The copy has to fail with EISDIR instead.
    t.write("to/x/inside.txt", "kept");
    t.write("from/y", "y");
    platform::ActionProgress progress;
    std::vector<platform::CopyItem> items{
        {t.path("from"), t.path("from/x"), t.path("to"), t.path("to/x")},
        {t.path("from"), t.path("from/y"), t.path("to"), t.path("to/y")},
    };
    platform::ActionRun run = platform::copyItems(items, progress);
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->message, t.path("to/x") + ": Is a directory (os error 21)");
    EXPECT_EQ(run.failure->code, EISDIR);
    EXPECT_EQ(readFile(t.path("to/x/inside.txt")), "kept");
    EXPECT_EQ(readFile(t.path("to/y")), "y") << "the copy goes on after a failure";
    // Neither the failed copy nor the successful one may leave an entry with this prefix beside
    // its target. Both targets lie directly in to, so its top level is enough to look at.
    for (auto const& entry : std::filesystem::directory_iterator(t.path("to")))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".foldmatch-")) << entry.path();
}

}
