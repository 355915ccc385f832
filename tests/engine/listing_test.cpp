// How the walk meets listing faults that a real tree cannot be made to show on demand: a read error in
// the middle of a folder and a folder swapped for a link between its listing and its walk. Both are
// produced by a stand-in for readdir that this test program puts in front of the C library's.

#include "engine/refresh.h"
#include "engine/walk.h"
#include "platform/fs/folder.h"

#include "support/compare_sides.h"
#include "support/mounts.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace foldmatch;
using namespace foldmatch::engine;
using foldmatch::test::childNames;
using foldmatch::test::CompareSides;
using foldmatch::test::itemAt;
using foldmatch::test::T0;

namespace {

// What the stand-in does; off unless a test switches it on.
struct ListingFaults {
    std::mutex lock;
    // A folder (absolute path) whose listing ends with EIO after its first name.
    std::string failIn;
    // Runs once a listing has reached the end of the folder it names.
    std::function<void(std::string const& folder)> atEnd;
    std::map<DIR*, int> namesGiven;
};

ListingFaults g_faults;

std::string folderOf(DIR* dir)
{
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", ::dirfd(dir));
    ssize_t n = ::readlink(link, target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

class FaultScope {
public:
    FaultScope(std::string failIn, std::function<void(std::string const&)> atEnd)
    {
        std::lock_guard lock(g_faults.lock);
        g_faults.failIn = std::move(failIn);
        g_faults.atEnd = std::move(atEnd);
        g_faults.namesGiven.clear();
    }
    ~FaultScope()
    {
        std::lock_guard lock(g_faults.lock);
        g_faults.failIn.clear();
        g_faults.atEnd = nullptr;
    }
};

}

extern "C" dirent* readdir(DIR* dir)
{
    using Real = dirent* (*)(DIR*);
    static Real const real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "readdir"));
    std::string failIn;
    std::function<void(std::string const&)> atEnd;
    {
        std::lock_guard lock(g_faults.lock);
        failIn = g_faults.failIn;
        atEnd = g_faults.atEnd;
    }
    if (failIn.empty() && !atEnd)
        return real(dir);
    std::string folder = folderOf(dir);
    if (folder == failIn) {
        std::lock_guard lock(g_faults.lock);
        if (g_faults.namesGiven[dir] >= 1) {
            errno = EIO;
            return nullptr;
        }
        for (;;) {
            dirent* e = real(dir);
            if (!e || (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")) {
                g_faults.namesGiven[dir] += e != nullptr;
                return e;
            }
        }
    }
    int saved = errno;
    dirent* e = real(dir);
    if (!e && atEnd && errno == saved)
        atEnd(folder);
    return e;
}

namespace {

class Listing : public CompareSides {};

TEST_F(Listing, AReadErrorInsideAFolderMarksItUnreadable)
{
    for (char const* side : {"left", "right"})
        for (char const* name : {"a.txt", "b.txt", "c.txt"})
            files.write(std::string(side) + "/faulty/" + name, "same", T0);
    files.write("left/fine.txt", "f", T0);
    files.write("right/fine.txt", "f", T0);

    FaultScope faults(files.path("left/faulty"), nullptr);
    ResultTree tree = compare();
    WalkNode const* faulty = itemAt(tree, "faulty");
    ASSERT_NE(faulty, nullptr);
    // The names after the failed read are unknown, not missing from the left.
    EXPECT_TRUE(faulty->error);
    EXPECT_EQ(faulty->status, Status::Different);
    EXPECT_FALSE(tree.find(0)->error);
    EXPECT_EQ(itemAt(tree, "fine.txt")->status, Status::Same);
}

TEST_F(Listing, AFolderSwappedForALinkAfterItsListingIsNotFollowed)
{
    files.write("left/sub/inner.txt", "i", T0);
    files.write("right/sub/inner.txt", "i", T0);
    files.write("outside/planted.txt", "p", T0);
    std::string const left = files.path("left");
    bool swapped = false;
    FaultScope faults({}, [&](std::string const& folder) {
        if (folder != left || swapped)
            return;
        // The left root has been listed and holds the folder "sub"; it is now a link to outside.
        swapped = true;
        std::filesystem::rename(files.path("left/sub"), files.path("sub-was"));
        files.symlink(files.path("outside"), "left/sub");
    });
    for (CompareMode mode : {CompareMode::Quick, CompareMode::Content}) {
        SCOPED_TRACE(std::string(modeName(mode)));
        swapped = false;
        if (std::filesystem::is_symlink(files.path("left/sub"))) {
            std::filesystem::remove(files.path("left/sub"));
            std::filesystem::rename(files.path("sub-was"), files.path("left/sub"));
        }
        ResultTree tree = compare(mode);
        ASSERT_TRUE(swapped);
        WalkNode const* sub = itemAt(tree, "sub");
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(childNames(*sub), (std::vector<std::string>{"inner.txt"}));
        EXPECT_EQ(itemAt(tree, "sub/planted.txt"), nullptr);
        EXPECT_TRUE(sub->error);
        EXPECT_EQ(itemAt(tree, "sub/inner.txt")->status, Status::OnlyRight);
    }
}

TEST_F(Listing, AFileThatIsAMountRootIsLeftOut)
{
    // A bind-mounted file, as containers have them: another mount, never listed or compared.
    files.write("left/mounted.txt", "left", T0);
    files.write("right/mounted.txt", "right", T0);
    files.write("left/plain.txt", "p", T0);
    files.write("right/plain.txt", "p", T0);
    files.write("source.txt", "left", T0);
    if (::mount(files.path("source.txt").c_str(), files.path("left/mounted.txt").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    struct Unmount {
        std::string target;
        ~Unmount() { ::umount2(target.c_str(), MNT_DETACH); }
    } unmount{files.path("left/mounted.txt")};

    ResultTree tree = compare();
    EXPECT_EQ(childNames(*tree.find(0)), (std::vector<std::string>{"mounted.txt", "plain.txt"}));
    EXPECT_EQ(itemAt(tree, "mounted.txt")->status, Status::OnlyRight);
    EXPECT_EQ(progress.entries.load(), 3u);
}

// A compared root that is a mount root holds the volume's own trash, which this program's trash deletes
// fill: those folders are neither listed nor compared there, on the first walk and when a refresh walks
// the root again. The same names below the root, as a file, or at a root that is no mount root are.
TEST_F(Listing, AVolumesOwnTrashAtAMountRootIsNotCompared)
{
    FOLDMATCH_REQUIRE_MOUNTS();
    test::ScopedMount volume = test::ScopedMount::tmpfs(files.path("left"));
    ASSERT_TRUE(volume.ok()) << volume.error();
    for (char const* side : {"left", "right"}) {
        std::string root = side;
        files.write(root + "/.Trash-0/files/a.txt", "a", T0);
        files.write(root + "/.Trash-0/info/a.txt.trashinfo", "i", T0);
        files.write(root + "/.Trash/1000/files/b.txt", "b", T0);
        files.write(root + "/sub/.Trash-0/c.txt", "c", T0);
        files.write(root + "/sub/.Trash/d.txt", "d", T0);
    }
    files.write("left/.Trash-1000/files/e.txt", "e", T0);
    files.write("left/.Trash-0x/f.txt", "f", T0);
    files.write("left/.Trash-/g.txt", "g", T0);
    files.write("left/.Trashes/h.txt", "h", T0);
    files.write("left/.Trash-5", "a file", T0);

    struct Case {
        char const* path;
        std::optional<Status> status; // nothing: no such item
    };
    Case const cases[] = {
        {".Trash-0", Status::OnlyRight},
        {".Trash", Status::OnlyRight},
        {".Trash-1000", std::nullopt},
        {"sub/.Trash-0", Status::Same},
        {"sub/.Trash", Status::Same},
        {".Trash-0x", Status::OnlyLeft},
        {".Trash-", Status::OnlyLeft},
        {".Trashes", Status::OnlyLeft},
        {".Trash-5", Status::OnlyLeft},
        {".Trash-7", std::nullopt},
        {"new.txt", Status::OnlyLeft},
    };
    auto check = [&](ResultTree const& tree, bool refreshed) {
        for (Case const& c : cases) {
            SCOPED_TRACE(c.path);
            if (!refreshed && std::string_view(c.path) == "new.txt")
                continue;
            WalkNode const* item = itemAt(tree, c.path);
            ASSERT_EQ(item != nullptr, c.status.has_value());
            if (item) {
                EXPECT_EQ(item->status, *c.status);
            }
        }
    };
    ResultTree tree = compare();
    {
        SCOPED_TRACE("compared");
        check(tree, false);
    }
    // A trash folder made since, and a file that shows the root was listed again.
    files.write("left/.Trash-7/files/i.txt", "i", T0);
    files.write("left/new.txt", "n", T0);
    ASSERT_TRUE(refreshSubtrees(tree, {NodeId(0)}));
    {
        SCOPED_TRACE("refreshed");
        check(tree, true);
    }
}

TEST_F(Listing, ADeepTreeThatBranchesAtEveryLevelIsWalkedWhole)
{
    // Every level holds three folders and the chain goes on in the one listed first, so that the walk
    // keeps each level open while it descends: far more descriptors than a soft limit of 128.
    constexpr int DEPTH = 200;
    rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 8 * DEPTH)
        GTEST_SKIP() << "the hard limit of open files is too low for this tree";
    std::string rel;
    for (int level = 0; level < DEPTH; ++level) {
        for (char const* name : {"a", "b", "c"}) {
            files.mkdir("left/" + rel + name);
            files.mkdir("right/" + rel + name);
        }
        platform::DirListing entries;
        auto folder = platform::Folder::openRoot(files.path("left/" + rel));
        ASSERT_TRUE(folder.ok() && folder.value().list(entries));
        rel += std::string(entries.name(entries.entries.front())) + "/";
    }
    files.write("left/" + rel + "end.txt", "x", T0);
    files.write("right/" + rel + "end.txt", "x", T0);

    struct RestoreLimit {
        rlimit saved;
        ~RestoreLimit() { ::setrlimit(RLIMIT_NOFILE, &saved); }
    } restore{saved};
    rlimit low = saved;
    low.rlim_cur = 128;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

    ResultTree tree = compare();
    EXPECT_EQ(tree.find(0)->summary(), (Summary{1, 0, 0, 0}));
    EXPECT_EQ(tree.arenaSize(), 1u + 3u * DEPTH + 1u);
    for (NodeId id = 0; id < tree.arenaSize(); ++id) {
        ASSERT_FALSE(tree.find(id)->error) << tree.relPathOf(id);
    }
}

}
