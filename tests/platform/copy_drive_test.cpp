// The copy onto the drives people sync to: an exFAT stick (no letter case, no hard links, no atomic swap)
// and a folder that only takes additions, and a source written to while it is copied.
#include "base/messages.h"
#include "platform/fs/copy.h"
#include "platform/fs/journal.h"
#include "support/exfat_mount.h"
#include "support/file_checks.h"
#include "support/test_trash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

namespace foldmatch::test {

namespace {

platform::CopyRun copy(std::vector<platform::CopyItem> const& items)
{
    platform::ActionProgress progress;
    return platform::copyItems(items, progress, foldCase);
}

}

TEST(CopyOntoExfat, NeverWritesANameTheDriveResolvesToAnUnselectedEntry)
{
    TempTree t;
    t.mkdir("R");
    ExfatVolume stick(t.path("R"));
    FOLDMATCH_REQUIRE_EXFAT(stick);
    t.write("L/a.txt", "left a");
    t.write("L/A.txt", "left A, another file");
    t.write("R/a.txt", "right a");

    // The only-left A.txt would land on the right's a.txt, which pairs with the left's a.txt.
    platform::CopyItem onlyLeft{t.path("L"), t.path("L/A.txt"), t.path("R"), t.path("R/A.txt"),
        platform::SeenPair{{false, 20, std::nullopt}, std::nullopt}};
    onlyLeft.seen.reset(); // as a caller that names only paths
    platform::CopyRun run = copy({onlyLeft});
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->message,
        messages::fillIn(messages::SPELLED_OTHERWISE, {t.path("R/A.txt"), "a.txt", "A.txt", "a.txt"}));
    EXPECT_EQ(readFile(t.path("R/a.txt")), "right a");
    EXPECT_EQ(namesIn(t.path("R")), (std::vector<std::string>{"a.txt"})); // nothing trashed, nothing left over

    // The paired a.txt is replaced as ever, its old version kept in the stick's own trash.
    platform::CopyRun paired = copy({{t.path("L"), t.path("L/a.txt"), t.path("R"), t.path("R/a.txt")}});
    EXPECT_FALSE(paired.failure) << paired.failure->message;
    EXPECT_EQ(readFile(t.path("R/a.txt")), "left a");
    EXPECT_EQ(readFile(t.path("R/.Trash-0/files/a.txt")), "right a");
    EXPECT_TRUE(std::filesystem::exists(t.path("R/.Trash-0/info/a.txt.trashinfo")));
}

TEST(CopyOntoExfat, TwoSpellingsInOneCopiedFolderKeepTheFirstAndReportTheSecond)
{
    TempTree t;
    t.mkdir("R");
    ExfatVolume stick(t.path("R"));
    FOLDMATCH_REQUIRE_EXFAT(stick);
    t.write("L/d/n.txt", "lower");
    t.write("L/d/N.txt", "upper");

    platform::CopyRun run = copy({{t.path("L"), t.path("L/d"), t.path("R"), t.path("R/d")}});
    ASSERT_TRUE(run.failure);
    std::vector<std::string> names = namesIn(t.path("R/d"));
    ASSERT_EQ(names.size(), 1u) << run.failure->message;
    // Whichever the listing gave first is copied whole; the other is refused, and the first not trashed.
    std::string const& kept = names[0];
    std::string other = kept == "n.txt" ? "N.txt" : "n.txt";
    EXPECT_EQ(readFile(t.path("R/d/" + kept)), kept == "n.txt" ? "lower" : "upper");
    EXPECT_EQ(run.failure->message, messages::fillIn(messages::SPELLED_OTHERWISE, {t.path("R/d/" + other), kept, other, kept}));
    EXPECT_FALSE(std::filesystem::exists(t.path("R/.Trash-0/files")) && !namesIn(t.path("R/.Trash-0/files")).empty());
}

TEST(CopyIntoLockedFolder, AppendOnlyOrImmutableFolderGetsNothingWritten)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "setting append-only needs root";
    for (int flag : {FS_APPEND_FL, FS_IMMUTABLE_FL}) {
        TempTree t;
        t.write("L/f.txt", "new");
        t.write("L/g.txt", "added");
        t.write("R/f.txt", "old");
        int fd = ::open(t.path("R").c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        ASSERT_EQ(::ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
        flags |= flag;
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
            ::close(fd);
            GTEST_SKIP() << "this file system takes no append-only flag";
        }
        platform::CopyRun run = copy({{t.path("L"), t.path("L/f.txt"), t.path("R"), t.path("R/f.txt")},
            {t.path("L"), t.path("L/g.txt"), t.path("R"), t.path("R/g.txt")}});
        std::vector<std::string> after = namesIn(t.path("R"));
        flags &= ~flag;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        ::close(fd);
        ASSERT_TRUE(run.failure);
        EXPECT_EQ(run.failure->message, messages::fillIn(messages::FOLDER_LOCKED, t.path("R/f.txt")));
        EXPECT_EQ(after, (std::vector<std::string>{"f.txt"})) << "flag " << flag; // no copy left behind
        EXPECT_EQ(readFile(t.path("R/f.txt")), "old");
    }
}

TEST(CopyJournal, AKilledRunsHalfDoneStepsAreFinishedAtTheNextStart)
{
    // A record as a run killed between the two renames of a replacement leaves it on a drive without
    // hard links: the old file in the trash, the new one under its hidden name, the name empty.
    TempTree t;
    ::setenv("LOCALAPPDATA", t.path("state").c_str(), 1);
    t.write("R/f.txt.new", "new");
    t.write("trash/files/f.txt", "old");
    t.write("trash/info/f.txt.trashinfo", "[Trash Info]\n");
    t.write("R/.foldmatch-1.part", "unfinished");
    t.write("trash/info/g.txt.trashinfo", "[Trash Info]\n");
    t.mkdir("R/made");
    ::chmod(t.path("R/made").c_str(), 0700);
    struct stat made, newFile, oldFile;
    ::stat(t.path("R/made").c_str(), &made);
    ::stat(t.path("R/f.txt.new").c_str(), &newFile);
    ::stat(t.path("trash/files/f.txt").c_str(), &oldFile);
    {
        auto journal = platform::Journal::start("copy", t.path("L"), t.path("R"));
        ASSERT_TRUE(journal);
        auto folder = platform::Folder::openRoot(t.path("R"));
        auto trash = platform::Folder::openRoot(t.path("trash"));
        ASSERT_TRUE(folder && trash);
        journal->placing(folder.value(), ".foldmatch-1.part");
        journal->replacing(folder.value(), "f.txt", "f.txt.new", {oldFile.st_ino, 3}, {newFile.st_ino, 3},
            {t.path("trash/files"), "f.txt", t.path("trash/info/f.txt.trashinfo")});
        journal->trashing(folder.value(), "g.txt", {t.path("trash/files"), "g.txt", t.path("trash/info/g.txt.trashinfo")});
        journal->makingFolder(folder.value(), "made", made.st_ino, {0750, 0, 0, 1000000000, 0});
        // Killed here: the record never ends. A record ends when its journal goes, so it is left open by
        // copying the file as it stands now.
        std::filesystem::copy_file(journal->path(), t.path("cut.journal"));
        std::string path = journal->path();
        journal.reset();
        std::filesystem::copy_file(t.path("cut.journal"), path, std::filesystem::copy_options::overwrite_existing);
    }
    std::vector<std::string> repaired = platform::recoverInterruptedActions().repaired;
    EXPECT_EQ(repaired.size(), 4u);
    EXPECT_EQ(readFile(t.path("R/f.txt")), "new");
    EXPECT_EQ(readFile(t.path("trash/files/f.txt")), "old");
    EXPECT_FALSE(std::filesystem::exists(t.path("R/f.txt.new")));
    EXPECT_FALSE(std::filesystem::exists(t.path("R/.foldmatch-1.part")));
    EXPECT_FALSE(std::filesystem::exists(t.path("trash/info/g.txt.trashinfo")));
    EXPECT_TRUE(std::filesystem::exists(t.path("trash/info/f.txt.trashinfo")));
    struct stat after;
    ::stat(t.path("R/made").c_str(), &after);
    EXPECT_EQ(after.st_mode & 07777, 0750u);
    EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
    // Once ended, a record is never acted on again.
    EXPECT_TRUE(platform::recoverInterruptedActions().repaired.empty());
    ::unsetenv("LOCALAPPDATA");
}

}
