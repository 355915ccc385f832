#include "platform/fs/action_progress.h"
#include "platform/fs/count.h"
#include "platform/fs/remove.h"
#include "support/mounts.h"
#include "support/test_trash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace foldmatch::test {

namespace {

enum class MountKind { Bind, Tmpfs };

std::string kindName(MountKind kind) { return kind == MountKind::Bind ? "bind mount" : "tmpfs"; }

// Mounts at `t.path(target)` (an existing empty folder): a bind mount of `outside`, or a fresh tmpfs
// holding one file. Either way the mounted side holds "kept.txt".
ScopedMount mountAt(TempTree& t, MountKind kind, std::string const& target, std::string const& outside)
{
    if (kind == MountKind::Bind)
        return ScopedMount::bind(t.path(outside), t.path(target));
    ScopedMount m = ScopedMount::tmpfs(t.path(target));
    if (m.ok())
        t.write(target + "/kept.txt", "on the tmpfs");
    return m;
}

mode_t modeOf(std::string const& path)
{
    struct stat st{};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Sets or clears the immutable flag of a file (chattr +i): then not even root may remove it. Empty, or
// why not.
std::string setImmutable(std::string const& path, bool on)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return path + ": " + std::strerror(errno);
    int flags = 0;
    int rc = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    if (rc == 0) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        rc = ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    int code = errno;
    ::close(fd);
    return rc == 0 ? std::string() : path + ": " + std::strerror(code);
}

std::size_t entriesIn(std::string const& path)
{
    std::size_t n = 0;
    for ([[maybe_unused]] auto const& e : std::filesystem::directory_iterator(path))
        ++n;
    return n;
}

}

// A delete never reaches behind a mount point inside the deleted folder, nor through the deleted item
// when it is a mount point itself; the failure names the mount point.
TEST(RemoveTree, NeverReachesBehindAMount)
{
    FOLDMATCH_REQUIRE_MOUNTS();
    struct Case {
        MountKind kind;
        bool itemIsTheMount; // else the mount lies inside the deleted folder
    };
    Case const cases[] = {{MountKind::Bind, false}, {MountKind::Tmpfs, false}, {MountKind::Bind, true}, {MountKind::Tmpfs, true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(kindName(c.kind) + (c.itemIsTheMount ? " as the deleted item" : " inside the deleted folder"));
        TempTree t;
        t.write("outside/kept.txt", "outside the compared tree");
        t.write("root/proj/a.txt", "a");
        t.write("root/proj/sub/b.txt", "b");
        t.mkdir("root/proj/zero");
        ScopedMount m = mountAt(t, c.kind, "root/proj/zero", "outside");
        ASSERT_TRUE(m.ok()) << m.error();
        std::string item = c.itemIsTheMount ? "root/proj/zero" : "root/proj";

        platform::ActionProgress progress;
        platform::RemoveRun removed = platform::removeTree(t.path("root"), t.path(item), progress);
        ASSERT_TRUE(removed.failure);
        EXPECT_EQ(removed.failure->code, EBUSY);
        EXPECT_EQ(removed.failure->message, t.path("root/proj/zero") + ": Device or resource busy (os error 16)");
        EXPECT_EQ(readFile(t.path("root/proj/zero/kept.txt")), c.kind == MountKind::Bind ? "outside the compared tree" : "on the tmpfs");
        if (c.kind == MountKind::Bind) {
            EXPECT_EQ(readFile(t.path("outside/kept.txt")), "outside the compared tree");
        }
        // Beside the mount, everything else went.
        EXPECT_EQ(exists(t.path("root/proj/a.txt")), c.itemIsTheMount);
        EXPECT_EQ(exists(t.path("root/proj/sub")), c.itemIsTheMount);
    }
}

// The first failure names the entry that failed, not the selected item above it; the rest is removed.
TEST(RemoveTree, FailureNamesTheEntryThatFailed)
{
    TempTree t;
    t.write("root/del/a.txt", "a");
    t.write("root/del/zero/inner/c.txt", "c");
    t.write("root/del/z.txt", "z");
    // A link in place of a folder inside the tree is removed as a link; the target stays.
    t.write("outside/kept.txt", "kept");
    t.symlink(t.path("outside"), "root/del/link");
    // A name that is not there: the entry itself is named.
    platform::ActionProgress progress;
    platform::RemoveRun gone = platform::removeTree(t.path("root"), t.path("root/del/missing"), progress);
    ASSERT_TRUE(gone.failure);
    EXPECT_EQ(gone.failure->message, t.path("root/del/missing") + ": No such file or directory (os error 2)");

    EXPECT_FALSE(platform::removeTree(t.path("root"), t.path("root/del"), progress).failure);
    EXPECT_FALSE(exists(t.path("root/del")));
    EXPECT_EQ(readFile(t.path("outside/kept.txt")), "kept");
}

// A delete that fails keeps the folders it lent the write bit: each read-only folder on the way to what
// could not be removed has its own mode again, whatever stood in the way.
TEST(RemoveTree, FailedDeleteLeavesReadOnlyFoldersReadOnly)
{
    FOLDMATCH_REQUIRE_MOUNTS();
    enum class Blocker { BindMount, ImmutableFile };
    for (Blocker blocker : {Blocker::BindMount, Blocker::ImmutableFile}) {
        SCOPED_TRACE(blocker == Blocker::BindMount ? "a bind mount inside" : "an immutable file inside");
        TempTree t;
        t.write("outside/kept.txt", "outside");
        t.write("root/ro/gone.txt", "removed");
        t.write("root/ro/inner/gone.txt", "removed");
        t.write("root/ro/open/gone.txt", "removed");
        std::optional<ScopedMount> mount;
        struct Immutable {
            std::string path;
            ~Immutable()
            {
                if (!path.empty())
                    setImmutable(path, false);
            }
        } immutable;
        if (blocker == Blocker::BindMount) {
            t.mkdir("root/ro/inner/stays");
            mount.emplace(ScopedMount::bind(t.path("outside"), t.path("root/ro/inner/stays")));
            ASSERT_TRUE(mount->ok()) << mount->error();
        } else {
            t.write("root/ro/inner/stays", "immutable");
            ASSERT_EQ(setImmutable(t.path("root/ro/inner/stays"), true), "");
            immutable.path = t.path("root/ro/inner/stays");
        }
        t.chmod("root/ro/inner", 0555);
        t.chmod("root/ro", 0555);

        platform::ActionProgress progress;
        platform::RemoveRun run = platform::removeTree(t.path("root"), t.path("root/ro"), progress);
        ASSERT_TRUE(run.failure);
        EXPECT_TRUE(run.failure->message.starts_with(t.path("root/ro/inner/stays") + ": ")) << run.failure->message;
        EXPECT_EQ(modeOf(t.path("root/ro")), 0555u);
        EXPECT_EQ(modeOf(t.path("root/ro/inner")), 0555u);
        EXPECT_TRUE(exists(t.path("root/ro/inner/stays")));
        // Beside it, what could go went.
        EXPECT_FALSE(exists(t.path("root/ro/gone.txt")));
        EXPECT_FALSE(exists(t.path("root/ro/inner/gone.txt")));
        EXPECT_FALSE(exists(t.path("root/ro/open")));
        EXPECT_EQ(readFile(t.path("outside/kept.txt")), "outside");
    }
}

// A stop asked for from another thread while one large folder is being removed takes effect inside it.
TEST(RemoveTree, StopTakesEffectInsideALargeFolder)
{
    constexpr int FILES = 30000;
    // The stop comes from another thread once 100 entries are gone; on a loaded machine that thread may
    // not run before the whole folder went, which proves nothing either way: such a round is tried again.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempTree t;
        t.mkdir("root/big");
        for (int i = 0; i < FILES; ++i)
            t.write("root/big/f" + std::to_string(i), "");
        // Read-only: the write bit the removal lends it is taken back when the stop leaves it there.
        t.chmod("root/big", 0555);
        platform::ActionProgress progress;
        std::atomic<bool> done{false};
        std::thread stopper([&] {
            while (progress.itemsDone.load() < 100 && !done.load())
                std::this_thread::yield();
            progress.requestStop();
        });
        platform::RemoveRun run = platform::removeTree(t.path("root"), t.path("root/big"), progress);
        done = true;
        stopper.join();
        if (!run.stopped && !exists(t.path("root/big")))
            continue;
        EXPECT_TRUE(run.stopped);
        EXPECT_FALSE(run.failure) << run.failure->message;
        ASSERT_TRUE(exists(t.path("root/big")));
        std::size_t left = entriesIn(t.path("root/big"));
        EXPECT_GT(left, 0u);
        EXPECT_LT(left, static_cast<std::size_t>(FILES));
        EXPECT_EQ(progress.itemsDone.load(), FILES - left);
        EXPECT_EQ(modeOf(t.path("root/big")), 0555u);
        return;
    }
    FAIL() << "the stopping thread never ran while the folder was removed";
}

// A stop asked for before the removal or the count starts ends them before the first entry.
TEST(RemoveTree, StopBeforeTheStartRemovesAndCountsNothing)
{
    TempTree t;
    t.write("root/big/sub/a.txt", "aaaa");
    t.write("root/big/b.txt", "bb");
    platform::ActionProgress progress;
    EXPECT_EQ(platform::countTree(t.path("root"), t.path("root/big"), &progress).items, 4u);
    progress.requestStop();
    platform::TreeCount count = platform::countTree(t.path("root"), t.path("root/big"), &progress);
    EXPECT_LT(count.items, 4u);
    platform::RemoveRun run = platform::removeTree(t.path("root"), t.path("root/big"), progress);
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(readFile(t.path("root/big/sub/a.txt")), "aaaa");
    EXPECT_EQ(readFile(t.path("root/big/b.txt")), "bb");
}

}
