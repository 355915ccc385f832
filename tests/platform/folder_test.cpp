// Which names a folder opens as its children, with openat2 answering as the kernel does and as it does
// where it is missing or filtered out. A stand-in for the C library's syscall, put in front of it by this
// test program, plays the missing call.

#include "platform/fs/folder.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

using namespace foldmatch;
using foldmatch::test::TempTree;

// A stand-in for the C library's syscall that can make openat2 look missing (ENOSYS) or filtered out
// (EPERM). A system call takes at most six register-sized arguments; on x86-64 reading six from any
// caller reads registers and one slot of its frame, and the kernel ignores those the call does not use.
std::atomic<int> g_openat2Answer{0};
std::atomic<int> g_openat2Refused{0};

using RealSyscall = long (*)(long, ...);
// Not a function-local static: its guard would wait with a futex, through this very function.
std::atomic<RealSyscall> g_realSyscall{nullptr};

// The sixth argument is read from the caller's frame whatever the caller passed, which AddressSanitizer
// rightly reports when a caller with fewer arguments (a guard waiting on a futex) has a red zone there.
extern "C" __attribute__((no_sanitize("address"))) long syscall(long number, ...)
{
    RealSyscall real = g_realSyscall.load(std::memory_order_acquire);
    if (!real) {
        real = reinterpret_cast<RealSyscall>(::dlsym(RTLD_NEXT, "syscall"));
        g_realSyscall.store(real, std::memory_order_release);
    }
    va_list args;
    va_start(args, number);
    long a[6];
    for (long& arg : a)
        arg = va_arg(args, long);
    va_end(args);
    if (number == SYS_openat2) {
        if (int answer = g_openat2Answer.load()) {
            g_openat2Refused.fetch_add(1);
            errno = answer;
            return -1;
        }
    }
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

namespace {

class Openat2Scope {
public:
    explicit Openat2Scope(int answer) { g_openat2Answer.store(answer); }
    ~Openat2Scope() { g_openat2Answer.store(0); }
};

TEST(Folder, OnlyPlainFoldersOpenAsChildren)
{
    TempTree files;
    files.mkdir("right");
    files.write("left/dir/inside.txt", "i");
    files.write("left/file.txt", "f");
    files.mkdir("left/locked");
    files.chmod("left/locked", 0);
    files.symlink("dir", "left/link-to-dir");
    files.symlink(files.path("right"), "left/link-outside");
    files.mkdir("left/mounted");
    files.mkdir("elsewhere");
    auto left = platform::Folder::openRoot(files.path("left"));
    ASSERT_TRUE(left.ok());

    // A folder with another mount on it is another file system, even one bound from this one.
    bool mounted = ::mount(files.path("elsewhere").c_str(), files.path("left/mounted").c_str(), nullptr, MS_BIND, nullptr) == 0;
    std::string why = mounted ? std::string() : std::strerror(errno);
    struct Unmount {
        std::string target;
        bool mounted;
        ~Unmount()
        {
            if (mounted)
                ::umount2(target.c_str(), MNT_DETACH);
        }
    } unmount{files.path("left/mounted"), mounted};

    struct Case {
        std::string name;
        bool opens;
    };
    Case const cases[] = {
        {"dir", true},
        {"locked", true}, // entered, not read: its listing is what fails
        {"link-to-dir", false},
        {"link-outside", false},
        {"file.txt", false},
        {"missing", false},
        {"..", false},
        {".", false},
        {"", false},
        {"dir/..", false},
        {std::string("dir\0x", 5), false},
    };
    // The same answers where openat2 is missing or filtered out, as on old kernels and in some sandboxes.
    for (int missing : {0, ENOSYS, EPERM}) {
        SCOPED_TRACE("openat2 answering " + std::string(missing ? std::strerror(missing) : "as the kernel does"));
        Openat2Scope scope(missing);
        for (Case const& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(left.value().openChild(c.name).ok(), c.opens);
        }
        if (mounted) {
            EXPECT_FALSE(left.value().openChild("mounted").ok());
        }

        auto dir = left.value().openChild("dir");
        ASSERT_TRUE(dir.ok());
        platform::DirListing entries;
        ASSERT_TRUE(dir.value().list(entries));
        ASSERT_EQ(entries.entries.size(), 1u);
        EXPECT_EQ(entries.name(entries.entries[0]), "inside.txt");
        EXPECT_TRUE(dir.value().openFile("inside.txt").ok());
        EXPECT_FALSE(left.value().openFile("link-to-dir").ok());
        EXPECT_EQ(g_openat2Refused.exchange(0) > 0, missing != 0);
    }
    if (!mounted)
        GTEST_SKIP() << "cannot bind-mount here: " << why;
    // Roots may be mount roots and links.
    EXPECT_TRUE(platform::Folder::openRoot(files.path("left/mounted")).ok());
    EXPECT_TRUE(platform::Folder::openRoot(files.path("left/link-to-dir")).ok());
}


// Metadata and resolution fail with the system's code and text, not a bare "nothing": a missing entry
// is told from one that cannot be reached, and a link is itself unless it is followed.
TEST(Folder, MetadataFailuresCarryTheSystemsCode)
{
    TempTree files;
    files.write("dir/file.txt", "four");
    files.symlink("dir", "link");
    files.symlink("nowhere", "dangling");

    auto file = platform::pathMetadata(files.path("dir/file.txt"), platform::FollowLinks::No);
    ASSERT_TRUE(file.ok()) << file.error().message;
    EXPECT_FALSE(file->isDir);
    EXPECT_EQ(file->size, 4u);
    auto linkItself = platform::pathMetadata(files.path("link"), platform::FollowLinks::No);
    ASSERT_TRUE(linkItself.ok());
    EXPECT_FALSE(linkItself->isDir);
    auto linked = platform::pathMetadata(files.path("link"), platform::FollowLinks::Yes);
    ASSERT_TRUE(linked.ok());
    EXPECT_TRUE(linked->isDir);

    struct Case {
        std::string path;
        int code;
    };
    Case const cases[] = {{files.path("missing"), ENOENT}, {files.path("dir/file.txt/below"), ENOTDIR}, {files.path("dangling"), ENOENT}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        auto meta = platform::pathMetadata(c.path, platform::FollowLinks::Yes);
        ASSERT_FALSE(meta.ok());
        EXPECT_EQ(meta.error().code, c.code);
        EXPECT_EQ(meta.error().message, platform::describeOsError(c.code));
        auto resolved = platform::resolvePath(c.path);
        ASSERT_FALSE(resolved.ok());
        EXPECT_EQ(resolved.error().code, c.code);
    }
    auto resolved = platform::resolvePath(files.path("link/file.txt"));
    ASSERT_TRUE(resolved.ok()) << resolved.error().message;
    EXPECT_EQ(*resolved, platform::resolvePath(files.path("dir/file.txt")).value_or(""));
    auto opened = platform::Folder::openRoot(files.path("dir"));
    ASSERT_TRUE(opened.ok());
    auto own = opened->meta();
    ASSERT_TRUE(own.ok());
    EXPECT_TRUE(own->isDir);
}

}
