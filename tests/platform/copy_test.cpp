// The copy of the file actions at the platform level, with faults put in its way: mounts inside either
// tree, entries changed since the comparison, a process killed or limited part-way, a full file system,
// names that pair by key, and the metadata, links and holes it must keep.
#include "platform/fs/copy.h"
#include "support/file_checks.h"
#include "support/mounts.h"
#include "support/test_trash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>

namespace foldmatch::test {

namespace {

// Whether two files hold the same bytes, read a block at a time (the files here are large).
bool sameContent(std::string const& a, std::string const& b)
{
    // The two handles are opened first and tested together, so a file that can't be opened gives
    // false without a read, and the one that did open is still closed below.
    FILE* fa = std::fopen(a.c_str(), "rb");
    FILE* fb = std::fopen(b.c_str(), "rb");
    bool same = fa && fb;
    std::vector<char> ba(1u << 20), bb(1u << 20);
    // Files of unequal length part at the first block where na != nb. Equal ones end on an empty
    // block: for 200 MiB, 200 full rounds of 1 MiB, then a round where both counts are 0, which
    // compares equal and breaks with same still true.
    while (same) {
        std::size_t na = std::fread(ba.data(), 1, ba.size(), fa), nb = std::fread(bb.data(), 1, bb.size(), fb);
        same = na == nb && std::equal(ba.begin(), ba.begin() + static_cast<std::ptrdiff_t>(na), bb.begin());
        if (na == 0)
            break;
    }
    if (fa)
        std::fclose(fa);
    if (fb)
        std::fclose(fb);
    return same;
}

// Puts one relative path under both roots: item(t, "dir/f.txt") pairs L/dir/f.txt with
// R/dir/f.txt. Only the four paths are given, so the item's seen member keeps its default.
platform::CopyItem item(TempTree const& t, std::string const& rel, char const* from = "L", char const* to = "R")
{
    return {t.path(from), t.path(std::string(from) + "/" + rel), t.path(to), t.path(std::string(to) + "/" + rel)};
}

}

// Each case mounts something over one folder of either tree, copies one item and then looks on
// both sides of the mount. A mount met in the target, or as the source item itself, is a failure
// that names the mount point; one met deeper inside a copied source folder is passed over without
// a failure.
TEST(Copy, NeverWritesIntoOrCopiesFromAMount)
{
    FOLDMATCH_REQUIRE_MOUNTS();
    struct Case {
        char const* name;
        // A bind mount of a folder on the same file system keeps its device number, so comparing
        // st_dev alone would not notice it. That is why both kinds are tried at the same places.
        bool bind;
        char const* mounted; // the folder of the tree that is a mount point
        char const* item; // copied from L to R
        char const* failing; // the path the failure names, or nullptr for none
    };
    // The failing path is the mount point, not the item: copying dir/sub/f.txt below a tmpfs still
    // names R/dir/sub, the folder the copy would have had to enter.
    Case const cases[] = {
        {"tmpfs on the target folder", false, "R/dir/sub", "dir/sub", "R/dir/sub"},
        {"bind mount on the target folder", true, "R/dir/sub", "dir/sub", "R/dir/sub"},
        {"tmpfs inside a merged folder", false, "R/dir/sub", "dir", "R/dir/sub"},
        {"bind mount inside a merged folder", true, "R/dir/sub", "dir", "R/dir/sub"},
        {"a file below a tmpfs", false, "R/dir/sub", "dir/sub/f.txt", "R/dir/sub"},
        {"tmpfs inside the copied source: left out", false, "L/dir/sub", "dir", nullptr},
        {"bind mount inside the copied source: left out", true, "L/dir/sub", "dir", nullptr},
        {"the source item became a mount point", true, "L/dir/sub", "dir/sub", "L/dir/sub"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        t.write("L/dir/sub/f.txt", "left f");
        t.write("L/dir/g.txt", "left g");
        t.mkdir("R/dir/sub");
        t.write("elsewhere/f.txt", "mounted f");
        // The mount is declared after the tree, so it is destroyed before the tree is.
        auto mount = c.bind ? ScopedMount::bind(t.path("elsewhere"), t.path(c.mounted)) : ScopedMount::tmpfs(t.path(c.mounted));
        ASSERT_TRUE(mount.ok()) << mount.error();
        // A new tmpfs is empty and hides what lay beneath it, so its f.txt has to be written
        // through the mount. The bind mount already shows elsewhere/f.txt.
        if (!c.bind)
            t.write(std::string(c.mounted) + "/f.txt", "mounted f");
        std::vector<platform::CopyItem> items{item(t, c.item)};
        platform::ActionProgress progress;
        platform::CopyRun run = platform::copyItems(items, progress);
        if (c.failing) {
            ASSERT_TRUE(run.failure);
            EXPECT_EQ(run.failure->message, t.path(c.failing) + ": a mount point, which the copy does not enter (os error 18)");
            EXPECT_EQ(run.failure->code, EXDEV);
            // The single item either arrives whole or is not counted, even when the failure came
            // from a folder deep inside it.
            EXPECT_EQ(run.itemsCopied, 0u);
        } else {
            EXPECT_FALSE(run.failure) << run.failure->message;
            // Neither text may turn up here: "mounted f" would come out of the mount, and "left f"
            // is hidden beneath it. The sibling g.txt, outside the mount, must still arrive.
            EXPECT_FALSE(exists(t.path("R/dir/sub/f.txt"))) << "copied out of a mount";
            EXPECT_EQ(readFile(t.path("R/dir/g.txt")), "left g");
        }
        // The exact list also rules out a temporary file left in the mount, which a check of f.txt
        // alone would miss.
        EXPECT_EQ(namesIn(t.path(c.mounted)), std::vector<std::string>{"f.txt"});
        EXPECT_EQ(readFile(t.path(std::string(c.mounted) + "/f.txt")), "mounted f");
        EXPECT_EQ(namesIn(t.path("elsewhere")), std::vector<std::string>{"f.txt"});
    }
}

// The mount sits in the middle of the path: dir and dir/sub are there on the right, and only
// deeper would have to be made, inside the mount. The call must fail with EXDEV before it creates
// that folder, on a tmpfs and on a bind mount alike.
TEST(Copy, MakeFoldersRefusesAMountAndMakesNothingInIt)
{
    FOLDMATCH_REQUIRE_MOUNTS();
    for (bool bind : {false, true}) {
        SCOPED_TRACE(bind ? "bind mount" : "tmpfs");
        TempTree t;
        t.mkdir("L/dir/sub/deeper");
        t.mkdir("R/dir/sub");
        t.mkdir("elsewhere");
        auto mount = bind ? ScopedMount::bind(t.path("elsewhere"), t.path("R/dir/sub")) : ScopedMount::tmpfs(t.path("R/dir/sub"));
        ASSERT_TRUE(mount.ok()) << mount.error();
        platform::MadeFolders made;
        auto result = platform::makeFolders(t.path("L"), t.path("L/dir/sub/deeper"), t.path("R"), t.path("R/dir/sub/deeper"), made);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code, EXDEV) << result.error().message;
        EXPECT_TRUE(std::filesystem::is_empty(t.path("R/dir/sub")));
        EXPECT_TRUE(std::filesystem::is_empty(t.path("elsewhere")));
    }
}

// The copy runs in a forked child that is either killed from outside or stopped by a file-size
// limit, while the parent outlives it and inspects the right side. Whatever the moment of death,
// the final name must hold the whole old file or nothing.
TEST(Copy, NoPartialFileUnderItsNameWhenTheProcessDiesPartWay)
{
    FOLDMATCH_REQUIRE_MOUNTS();
    struct Case {
        char const* name;
        bool replace; // an old file of the same name is there
        bool sizeLimit; // else SIGKILL once data is being written
    };
    Case const cases[] = {
        {"new file, SIGKILL", false, false},
        {"new file, file-size limit", false, true},
        {"replaced file, SIGKILL", true, false},
        {"replaced file, file-size limit", true, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        t.mkdir("L");
        t.mkdir("R");
        // With a file system of its own, the right side's count of free blocks changes only
        // through this copy. Its 400 MiB leave room for the 256 MiB file, so a full disk can't be
        // what ends the copy.
        auto right = ScopedMount::tmpfs(t.path("R"), 400u << 20);
        ASSERT_TRUE(right.ok()) << right.error();
        writeDense(t.path("L/big.bin"), 256);
        if (c.replace)
            t.write("R/big.bin", "old");
        std::vector<platform::CopyItem> items{item(t, "big.bin")};
        // The first reading is taken after the old file is written, so that file is not counted as
        // copied data.
        struct statvfs before, now;
        ASSERT_EQ(::statvfs(t.path("R").c_str(), &before), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit, so the destructors of its copies of the tree and the
        // mount do not run and pull them away from the parent. Exit status 3 means that copyItems
        // returned and reported a failure.
        if (child == 0) {
            if (c.sizeLimit) {
                // The 256 MiB file crosses the 8 MiB limit early. The kernel then sends SIGXFSZ,
                // whose default action dumps core, so the core size is set to 0 as well.
                rlimit limit{8u << 20, 8u << 20}, noCore{0, 0};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                ::setrlimit(RLIMIT_CORE, &noCore);
            }
            platform::ActionProgress progress;
            platform::CopyRun run = platform::copyItems(items, progress);
            ::_exit(run.failure ? 3 : 0);
        }
        if (!c.sizeLimit) {
            // Killed as soon as part of the data is on the right's file system.
            for (;;) {
                ASSERT_EQ(::statvfs(t.path("R").c_str(), &now), 0);
                // f_bfree counts units of f_frsize: with 4096-byte units, 1024 fewer free ones are
                // 4 MiB, the amount at which the child is killed.
                std::uint64_t used = (before.f_bfree - now.f_bfree) * now.f_frsize;
                if (used >= (4u << 20)) {
                    // A poll that came late could find nearly all 256 MiB written, and killing a
                    // finished copy would prove nothing. The test fails here rather than pass for
                    // that reason.
                    ASSERT_LT(used, 250u << 20) << "the copy ended before it could be killed";
                    ::kill(child, SIGKILL);
                    break;
                }
            }
        }
        int status = 0;
        // Waiting comes before any look at R, so the child can no longer be writing while the
        // names and contents are checked.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (c.sizeLimit) {
            // Both endings are valid under the limit. By default the signal kills the child; where
            // it is ignored or handled, the write fails instead, and the copy can report that and
            // exit with 3.
            EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) || (WIFEXITED(status) && WEXITSTATUS(status) == 3)) << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        }
        if (c.replace) {
            EXPECT_EQ(readFile(t.path("R/big.bin")), "old");
        } else {
            EXPECT_FALSE(exists(t.path("R/big.bin"))) << "a partial copy under the final name";
        }
        // A process killed by SIGKILL can't clean up, so a leftover is accepted if its name starts
        // with a dot. Any other name besides big.bin would look like a user's file.
        for (std::string const& name : namesIn(t.path("R")))
            EXPECT_TRUE(name == "big.bin" || name.starts_with(".")) << name;
    }
}

// An 8 MiB file can't fit on a 4 MiB file system that already holds its old version. The item
// after it must still be copied, so one item's failure does not end the run.
TEST(Copy, AFullFileSystemLeavesTheOldFileAsItWas)
{
    FOLDMATCH_REQUIRE_MOUNTS();
    TempTree t;
    t.mkdir("L");
    t.mkdir("R");
    auto right = ScopedMount::tmpfs(t.path("R"), 4u << 20);
    ASSERT_TRUE(right.ok()) << right.error();
    writeDense(t.path("L/big.bin"), 8);
    t.write("L/small.txt", "new small");
    t.write("R/big.bin", "old big");
    std::vector<platform::CopyItem> items{item(t, "big.bin"), item(t, "small.txt")};
    platform::ActionProgress progress;
    platform::CopyRun run = platform::copyItems(items, progress);
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->message, t.path("R/big.bin") + ": No space left on device (os error 28)");
    EXPECT_EQ(run.failure->code, ENOSPC);
    EXPECT_EQ(readFile(t.path("R/big.bin")), "old big");
    EXPECT_EQ(readFile(t.path("R/small.txt")), "new small");
    // The exact list shows that the unfinished copy of big.bin was removed. Had it stayed, it
    // would also have held the space small.txt needs.
    EXPECT_EQ(namesIn(t.path("R")), (std::vector<std::string>{"big.bin", "small.txt"}));
    EXPECT_EQ(run.itemsCopied, 1u);
}

// Passing foldCase lets names inside a merged folder pair by key. The content then goes to the
// right side's spelling: Foo.txt is written into foo.txt, and Sub/x.txt into SUB/x.txt.
TEST(Copy, AMergedFolderMeetsTheOtherSidesSpellingByKey)
{
    TempTree t;
    // trashedContents takes no tree as argument, so each text carries this tree's own path. A file
    // trashed by another test or run then can't satisfy the search below.
    std::string const tag = t.path();
    t.write("L/dir/Foo.txt", "new Foo " + tag);
    t.write("R/dir/foo.txt", "old foo " + tag);
    t.write("L/dir/Sub/x.txt", "new x " + tag);
    t.write("R/dir/SUB/x.txt", "old x " + tag);
    // Twins first: Bar.txt meets its own twin, and bar.txt, without one, meets nothing.
    t.write("L/dir/Bar.txt", "new Bar " + tag);
    t.write("L/dir/bar.txt", "new bar " + tag);
    t.write("R/dir/Bar.txt", "old Bar " + tag);
    // A link is not part of the comparison: a name equal by key only is written beside it.
    t.write("L/dir/Link", "new Link " + tag);
    t.symlink("/nonexistent", "R/dir/link");
    std::vector<platform::CopyItem> items{item(t, "dir")};
    platform::ActionProgress progress;
    platform::CopyRun run = platform::copyItems(items, progress, foldCase);
    ASSERT_FALSE(run.failure) << run.failure->message;
    // The names are listed in byte order, capitals before small letters. Six entries mean that
    // bar.txt and Link were added, while Foo.txt and Sub made no second entry.
    EXPECT_EQ(namesIn(t.path("R/dir")), (std::vector<std::string>{"Bar.txt", "Link", "SUB", "bar.txt", "foo.txt", "link"}));
    EXPECT_EQ(readFile(t.path("R/dir/foo.txt")), "new Foo " + tag);
    EXPECT_EQ(readFile(t.path("R/dir/SUB/x.txt")), "new x " + tag);
    EXPECT_EQ(readFile(t.path("R/dir/Bar.txt")), "new Bar " + tag);
    EXPECT_EQ(readFile(t.path("R/dir/bar.txt")), "new bar " + tag);
    auto trashed = trashedContents();
    // Each of the three replaced files, also the one paired by exact name, must be found in the
    // trash with its old text.
    for (char const* old : {"old foo ", "old x ", "old Bar "}) {
        SCOPED_TRACE(old);
        EXPECT_NE(std::find(trashed.begin(), trashed.end(), old + tag), trashed.end());
    }

    // Without a key, names meet their exact twins only.
    TempTree u;
    u.write("L/dir/Foo.txt", "new");
    u.write("R/dir/foo.txt", "old");
    std::vector<platform::CopyItem> plain{item(u, "dir")};
    ASSERT_FALSE(platform::copyItems(plain, progress).failure);
    EXPECT_EQ(namesIn(u.path("R/dir")), (std::vector<std::string>{"Foo.txt", "foo.txt"}));
}

// makeFolders creates the folders and notes them in the MadeFolders object, and their metadata is
// applied only when that object finishes. Filling a folder changes its modification time, so a
// time set at creation would be lost when f.txt arrives.
TEST(Copy, FoldersMadeTakeTheSourcesMetadataOnceFilled)
{
    TempTree t;
    t.write("L/a/private/f.txt", "f");
    t.mkdir("R");
    for (char const* folder : {"L/a", "L/a/private"}) {
        // The value is the folder's own relative path, so the check below would notice if a and
        // a/private got each other's attributes.
        ASSERT_EQ(::setxattr(t.path(folder).c_str(), "user.note", folder, std::strlen(folder), 0), 0) << std::strerror(errno);
        t.chmod(folder, 0710);
    }
    // setMtime takes milliseconds: 1'500'000'000'123 is expected back as 1'500'000'000 seconds and
    // 123'000'000 nanoseconds.
    t.setMtime("L/a/private/f.txt", 1'400'000'000'000);
    t.setMtime("L/a/private", 1'500'000'000'123);
    t.setMtime("L/a", 1'600'000'000'456);
    {
        // Nothing calls finish() in this block. Leaving it destroys the object, and the folders
        // must have their final metadata by then.
        platform::MadeFolders made;
        ASSERT_TRUE(platform::makeFolders(t.path("L"), t.path("L/a/private"), t.path("R"), t.path("R/a/private"), made).ok());
        struct stat st;
        ASSERT_EQ(::stat(t.path("R/a/private").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << "private until filled";
        std::vector<platform::CopyItem> items{item(t, "a/private/f.txt")};
        platform::ActionProgress progress;
        ASSERT_FALSE(platform::copyItems(items, progress).failure);
    }
    struct Expected {
        char const* folder;
        std::int64_t seconds;
        long nanoseconds;
    };
    for (Expected const& e : {Expected{"a", 1'600'000'000, 456'000'000}, Expected{"a/private", 1'500'000'000, 123'000'000}}) {
        SCOPED_TRACE(e.folder);
        std::string made = t.path(std::string("R/") + e.folder);
        struct stat st;
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0710u);
        EXPECT_EQ(xattr(made, "user.note"), std::string("L/") + e.folder);
        EXPECT_EQ(st.st_mtim.tv_sec, e.seconds);
        EXPECT_EQ(st.st_mtim.tv_nsec, e.nanoseconds);
    }
    // A folder that was there keeps its own.
    TempTree u;
    u.write("L/a/f.txt", "f");
    u.mkdir("R/a");
    u.chmod("L/a", 0700);
    // Here R/a existed before the call, so finish() must leave it at 0755 and not give it the 0700
    // of L/a.
    platform::MadeFolders made;
    ASSERT_TRUE(platform::makeFolders(u.path("L"), u.path("L/a"), u.path("R"), u.path("R/a"), made).ok());
    made.finish();
    struct stat st;
    ASSERT_EQ(::stat(u.path("R/a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// These are attributes that the kernel itself drops or alters when a file is written or given a
// new owner, so the result depends on the copy applying them in the right order.
TEST(Copy, KeepsCapabilitiesAclsOwnerAndSetIdBits)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "capabilities and other owners need root";
    TempTree t;
    t.write("L/tool", "#!/bin/sh\n");
    t.write("L/shared.txt", "shared");
    t.write("L/setuid", "s");
    unsigned char const capability[20] = {1, 0, 0, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(::setxattr(t.path("L/tool").c_str(), "security.capability", capability, sizeof capability, 0), 0) << std::strerror(errno);
    // user::rw- user:1234:r-- group::r-- mask::r-- other::r--
    unsigned char const acl[] = {2, 0, 0, 0, //
        1, 0, 6, 0, 0xff, 0xff, 0xff, 0xff, //
        2, 0, 4, 0, 0xd2, 0x04, 0, 0, //
        4, 0, 4, 0, 0xff, 0xff, 0xff, 0xff, //
        0x10, 0, 4, 0, 0xff, 0xff, 0xff, 0xff, //
        0x20, 0, 4, 0, 0xff, 0xff, 0xff, 0xff};
    ASSERT_EQ(::setxattr(t.path("L/shared.txt").c_str(), "system.posix_acl_access", acl, sizeof acl, 0), 0) << std::strerror(errno);
    // On Linux, chown clears the set-id bits of an executable file, even for root, so the mode is
    // set after the owner. A copy that did it the other way round would lose 06000 and fail the
    // last check.
    ASSERT_EQ(::chown(t.path("L/setuid").c_str(), 1234, 5678), 0);
    ASSERT_EQ(::chmod(t.path("L/setuid").c_str(), 06755), 0);
    t.mkdir("R");
    std::vector<platform::CopyItem> items{item(t, "tool"), item(t, "shared.txt"), item(t, "setuid")};
    platform::ActionProgress progress;
    platform::CopyRun run = platform::copyItems(items, progress);
    ASSERT_FALSE(run.failure) << run.failure->message;
    // Linux also removes this attribute when a file is written to or changes owner, so it has to
    // be put on after both. The bytes are compared whole, as they were set.
    EXPECT_EQ(xattr(t.path("R/tool"), "security.capability"), std::string(reinterpret_cast<char const*>(capability), sizeof capability));
    EXPECT_EQ(xattr(t.path("R/shared.txt"), "system.posix_acl_access"), std::string(reinterpret_cast<char const*>(acl), sizeof acl));
    struct stat st;
    ASSERT_EQ(::stat(t.path("R/setuid").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 07777, 06755u);
}

// Links are kept both within one copied folder and across separate items of the same call, so
// copyItems has to remember the files it has copied for the whole run.
TEST(Copy, HardLinksAmongTheItemsStayLinks)
{
    TempTree t;
    t.write("L/set/a.bin", "in set");
    t.hardlink("L/set/a.bin", "L/set/sub/b.bin");
    t.write("L/one.bin", "across items");
    t.hardlink("L/one.bin", "L/two.bin");
    t.write("L/half.bin", "half");
    t.hardlink("L/half.bin", "L/not-copied.bin");
    t.write("R/two.bin", "old two " + t.path()); // a replaced target becomes the link too
    std::vector<platform::CopyItem> items{item(t, "set"), item(t, "one.bin"), item(t, "two.bin"), item(t, "half.bin")};
    platform::ActionProgress progress;
    platform::CopyRun run = platform::copyItems(items, progress);
    ASSERT_FALSE(run.failure) << run.failure->message;
    EXPECT_EQ(run.itemsCopied, 4u);
    // Gives the inode and link count as a pair, so comparing two names checks that they are one
    // file with one count.
    auto inode = [&](char const* rel) {
        struct stat st;
        EXPECT_EQ(::stat(t.path(rel).c_str(), &st), 0) << rel;
        return std::make_pair(st.st_ino, st.st_nlink);
    };
    EXPECT_EQ(inode("R/set/a.bin"), inode("R/set/sub/b.bin"));
    EXPECT_EQ(inode("R/set/a.bin").second, 2u);
    EXPECT_EQ(inode("R/one.bin"), inode("R/two.bin"));
    EXPECT_EQ(readFile(t.path("R/two.bin")), "across items");
    // The source has two links, but not-copied.bin is not among the items. The copy therefore
    // stands alone with a count of 1.
    EXPECT_EQ(inode("R/half.bin").second, 1u) << "a link outside the copied set is not made";
    auto trashed = trashedContents();
    // Making two.bin a link replaces the file that was there, and the old one must go to the trash
    // just as it does for a replacement by content.
    EXPECT_NE(std::find(trashed.begin(), trashed.end(), "old two " + t.path()), trashed.end());
}

// Copies files of 200 MiB that hold only a few bytes of data, and checks the disk space used as
// well as the content, since a hole and written zeros read the same. It is run on two base
// folders, which may lie on different file systems.
TEST(Copy, HolesStayHoles)
{
    for (char const* base : {"/tmp", "/dev/shm"}) {
        SCOPED_TRACE(base);
        TempTree t(base);
        t.mkdir("L");
        t.mkdir("R");
        struct Sparse {
            char const* name;
            std::vector<std::pair<off_t, char const*>> data;
            off_t size;
        };
        // The data lies in the middle, at both ends or nowhere. In ends.bin the 3 bytes of "end"
        // start at 200 MiB - 3, so they finish exactly at the file's size and no hole follows
        // them.
        Sparse const files[] = {
            {"middle.bin", {{100 << 20, "middle"}}, 200 << 20},
            {"ends.bin", {{0, "start"}, {(200 << 20) - 3, "end"}}, 200 << 20},
            {"empty.bin", {}, 200 << 20},
        };
        for (Sparse const& f : files) {
            int fd = ::open(t.path(std::string("L/") + f.name).c_str(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(fd, 0);
            for (auto const& [at, text] : f.data)
                ASSERT_EQ(::pwrite(fd, text, std::strlen(text), at), static_cast<ssize_t>(std::strlen(text)));
            // Writing alone would end middle.bin at 100 MiB + 6 bytes. Setting the size adds the
            // hole at its end, and is all that gives empty.bin its length.
            ASSERT_EQ(::ftruncate(fd, f.size), 0);
            ::close(fd);
        }
        std::vector<platform::CopyItem> items;
        for (Sparse const& f : files)
            items.push_back(item(t, f.name));
        platform::ActionProgress progress;
        progress.bytesTotal = 3 * (200u << 20);
        platform::CopyRun run = platform::copyItems(items, progress);
        ASSERT_FALSE(run.failure) << run.failure->message;
        // Holes count towards progress at their full length. The total is 3 * 200 MiB, though only
        // 14 bytes of text were written to the sources.
        EXPECT_EQ(progress.bytesDone.load(), progress.bytesTotal.load());
        for (Sparse const& f : files) {
            SCOPED_TRACE(f.name);
            std::string path = t.path(std::string("R/") + f.name);
            struct stat st;
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_size, f.size);
            // st_blocks counts units of 512 bytes. A file written out in full would take 409,600
            // of them; the bound of 1 MiB allows fewer than 2048.
            EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the holes were written out";
            EXPECT_TRUE(sameContent(path, t.path(std::string("L/") + f.name)));
        }
    }
}

// A second thread asks for the stop while the copy runs. The run must then end as aborted and not
// as failed, with the half-copied item not counted and no unfinished file left.
TEST(Copy, AStopTakesEffectInsideAFileAndBetweenEntries)
{
    struct Case {
        char const* name;
        bool bigFile; // else a tree of many small files
    };
    for (Case const& c : {Case{"inside a large file", true}, Case{"between the entries of a tree", false}}) {
        SCOPED_TRACE(c.name);
        TempTree t("/dev/shm");
        t.mkdir("L");
        t.mkdir("R");
        if (c.bigFile) {
            writeDense(t.path("L/big.bin"), 512);
        } else {
            // The 3000 files are spread over 30 folders, 100 in each: number 31 becomes d1/f31.
            for (int i = 0; i < 3000; ++i)
                t.write("L/tree/d" + std::to_string(i % 30) + "/f" + std::to_string(i), "small");
        }
        std::vector<platform::CopyItem> items{item(t, c.bigFile ? "big.bin" : "tree")};
        platform::ActionProgress progress;
        // Stopped once the copy is under way.
        std::thread stopper([&] {
            // The wait ends at the first byte copied or at 20 items done, whichever comes first,
            // so the request arrives after the copy has started but well before its end.
            while (progress.bytesDone.load() == 0 && progress.itemsDone.load() < 20) {
            }
            progress.requestStop();
        });
        platform::CopyRun run = platform::copyItems(items, progress);
        // The thread uses progress by reference, and destroying an unjoined std::thread ends the
        // program, so it is joined before any check.
        stopper.join();
        EXPECT_TRUE(run.aborted);
        EXPECT_FALSE(run.failure) << run.failure->message;
        EXPECT_EQ(run.itemsCopied, 0u);
        if (c.bigFile) {
            EXPECT_FALSE(exists(t.path("R/big.bin")));
            EXPECT_LT(progress.bytesDone.load(), 512u << 20);
        } else {
            std::size_t files = 0;
            for (auto const& entry : std::filesystem::recursive_directory_iterator(t.path("R/tree"))) {
                // Unlike a killed process, a stopped run can still clean up, so here even a
                // dot-named leftover is an error.
                EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
                files += entry.is_regular_file();
            }
            EXPECT_LT(files, 3000u) << "the stop did not take effect inside the tree";
        }
    }
}

// Of the four items the first and third fail, and the other two must still be copied. The run
// reports the first failure, so the fifo is named and gone.txt is not.
TEST(Copy, AnItemChangedSinceTheComparisonFailsNamingIt)
{
    TempTree t;
    // A plain open of a fifo for reading waits for a writer, so a copy that did this before
    // looking at the file type would hang here.
    t.mkfifo("L/fifo");
    t.write("L/dir/ok.txt", "ok");
    t.mkfifo("L/dir/fifo"); // inside a folder, left out as the comparison leaves it out
    t.write("L/y.txt", "y");
    t.mkdir("R");
    std::vector<platform::CopyItem> items{item(t, "fifo"), item(t, "dir"), item(t, "gone.txt"), item(t, "y.txt")};
    platform::ActionProgress progress;
    platform::CopyRun run = platform::copyItems(items, progress);
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->message, t.path("L/fifo") + ": no longer a file, folder or link");
    EXPECT_EQ(run.itemsCopied, 2u);
    EXPECT_EQ(namesIn(t.path("R")), (std::vector<std::string>{"dir", "y.txt"}));
    EXPECT_EQ(namesIn(t.path("R/dir")), std::vector<std::string>{"ok.txt"});

    // Copied alone, the missing file is the first failure, so its own message and code can be
    // checked.
    std::vector<platform::CopyItem> gone{item(t, "gone.txt")};
    run = platform::copyItems(gone, progress);
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->message, t.path("L/gone.txt") + ": No such file or directory (os error 2)");
    EXPECT_EQ(run.failure->code, ENOENT);
}

}
