// copy_across driven through the real `foldmatch-cli --commands`, as the page drives it: mounts inside
// both trees, sources changed since the comparison, a copy killed part-way, names that pair by case or
// normalization inside a copied folder, and what the copy must keep (folder metadata, hard links,
// holes, capabilities).
#include "commands/json_forms.h"
#include "support/command_process.h"
#include "support/file_checks.h"
#include "support/mounts.h"
#include "support/test_trash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace foldmatch::test {

namespace {

Json copyAcross(CommandProcess& p, Compared const& compared, std::vector<std::string> const& relPaths, std::string const& from = "left")
{
    Json ids = Json::array();
    for (std::string const& rel : relPaths) {
        auto it = compared.items.find(rel);
        if (it == compared.items.end())
            throw std::runtime_error("no item " + rel);
        ids.push_back(it->second["id"]);
    }
    return p.call("copy_across", {{"generation", compared.generation}, {"ids", ids}, {"from", from}});
}

bool contains(std::vector<std::string> const& list, std::string const& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}


}

TEST(CopyThroughCommands, NeverWritesIntoAMountTheComparisonLeftOut)
{
    FOLDMATCH_REQUIRE_MOUNTS();
    struct Case {
        char const* name;
        bool bind; // else a tmpfs
        char const* item; // copied from the left
    };
    Case const cases[] = {
        {"tmpfs, the folder itself", false, "dir/sub"},
        {"bind mount, the folder itself", true, "dir/sub"},
        {"tmpfs, inside a copied folder", false, "dir"},
        {"bind mount, inside a copied folder", true, "dir"},
        {"tmpfs, a file below it", false, "dir/sub/f.txt"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        t.write("L/dir/sub/f.txt", "left f");
        t.write("L/dir/g.txt", "left g");
        t.mkdir("R/dir/sub");
        t.write("elsewhere/f.txt", "mounted f");
        auto mount = c.bind ? ScopedMount::bind(t.path("elsewhere"), t.path("R/dir/sub")) : ScopedMount::tmpfs(t.path("R/dir/sub"));
        ASSERT_TRUE(mount.ok()) << mount.error();
        if (!c.bind)
            t.write("R/dir/sub/f.txt", "mounted f");
        CommandProcess p(t.path("log"));
        Compared compared = compareThrough(p, t.path("L"), t.path("R"));
        ASSERT_EQ(compared.items["dir/sub"]["status"], "onlyLeft") << "the comparison leaves the mount out";
        Json outcome = copyAcross(p, compared, {c.item});
        ASSERT_TRUE(outcome.contains("ok")) << outcome.dump();
        ASSERT_TRUE(outcome["ok"]["error"].is_string()) << outcome.dump();
        EXPECT_NE(outcome["ok"]["error"].get<std::string>().find(t.path("R/dir/sub")), std::string::npos) << outcome.dump();
        EXPECT_EQ(namesIn(t.path("R/dir/sub")), std::vector<std::string>{"f.txt"});
        EXPECT_EQ(readFile(t.path("R/dir/sub/f.txt")), "mounted f");
        if (std::string(c.item) == "dir") {
            EXPECT_EQ(readFile(t.path("R/dir/g.txt")), "left g") << "the rest of the folder is copied";
        }
    }
}

TEST(CopyThroughCommands, AKilledCopyLeavesNoPartialFileUnderItsName)
{
    FOLDMATCH_REQUIRE_MOUNTS();
    struct Case {
        char const* name;
        bool sizeLimit; // else SIGKILL once part of the data is written
    };
    Case const cases[] = {{"SIGKILL part-way", false}, {"file-size limit", true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        t.mkdir("L");
        t.mkdir("R");
        auto left = ScopedMount::tmpfs(t.path("L"), 600u << 20);
        auto right = ScopedMount::tmpfs(t.path("R"), 600u << 20);
        ASSERT_TRUE(left.ok() && right.ok()) << left.error() << right.error();
        writeDense(t.path("L/big.bin"), 512);
        CommandProcess p(t.path("log"), c.sizeLimit ? rlim_t(8) << 20 : 0);
        Compared compared = compareThrough(p, t.path("L"), t.path("R"));
        struct statvfs before;
        ASSERT_EQ(::statvfs(t.path("R").c_str(), &before), 0);
        p.send("copy_across", {{"generation", compared.generation}, {"ids", {compared.items["big.bin"]["id"]}}, {"from", "left"}});
        if (!c.sizeLimit) {
            // Killed as soon as a part of the data is on the right's file system.
            for (;;) {
                struct statvfs now;
                ASSERT_EQ(::statvfs(t.path("R").c_str(), &now), 0);
                std::uint64_t used = (before.f_bfree - now.f_bfree) * now.f_frsize;
                if (used >= (4u << 20)) {
                    ASSERT_LT(used, 500u << 20) << "the copy ended before it could be killed";
                    ::kill(p.pid(), SIGKILL);
                    break;
                }
                std::this_thread::yield();
            }
        }
        if (c.sizeLimit) {
            // Past the limit the write fails: an ordinary failure of the copy, not the end of the program.
            Json outcome = p.answer();
            ASSERT_TRUE(outcome.contains("ok")) << outcome.dump();
            EXPECT_TRUE(outcome["ok"]["error"].is_string()) << outcome.dump();
            EXPECT_NE(outcome["ok"]["error"].get<std::string>().find("(os error 27)"), std::string::npos) << outcome.dump();
        }
        p.closeInput();
        while (!p.next().is_null()) {
        }
        int ended = p.wait();
        if (c.sizeLimit) {
            EXPECT_EQ(ended, 0);
        } else {
            EXPECT_EQ(ended, 128 + SIGKILL);
        }
        for (std::string const& name : namesIn(t.path("R")))
            EXPECT_TRUE(name.starts_with(".")) << name << " is a partial copy under a normal name";
        EXPECT_FALSE(exists(t.path("R/big.bin")));
    }
}

TEST(CopyThroughCommands, ACopiedFolderMeetsTheOtherSidesSpellingsAndTrashesThem)
{
    TempTree t;
    std::string const tag = t.path(); // contents unique to this run, as the trash is shared
    std::string const composed = "caf\xC3\xA9.txt";
    std::string const decomposed = "cafe\xCC\x81.txt";
    // The old files are older: of equal size and time the comparison would find them the same, and a
    // copy leaves such files alone.
    std::int64_t const older = 1'600'000'000'000;
    t.write("L/dir/Foo.txt", "new Foo " + tag);
    t.write("R/dir/foo.txt", "old foo " + tag, older);
    t.write("L/dir/" + composed, "new cafe " + tag);
    t.write("R/dir/" + decomposed, "old cafe " + tag, older);
    t.write("L/dir/Sub/x.txt", "new x " + tag);
    t.write("R/dir/sub/x.txt", "old x " + tag, older);
    t.write("L/dir/same.txt", "new same " + tag);
    t.write("R/dir/same.txt", "old same " + tag, older);
    CommandProcess p(t.path("log"));
    Compared compared = compareThrough(p, t.path("L"), t.path("R"));
    Json outcome = copyAcross(p, compared, {"dir"});
    ASSERT_TRUE(outcome.contains("ok")) << outcome.dump();
    EXPECT_TRUE(outcome["ok"]["error"].is_null()) << outcome.dump();
    EXPECT_EQ(namesIn(t.path("R/dir")), (std::vector<std::string>{"cafe\xCC\x81.txt", "foo.txt", "same.txt", "sub"}));
    EXPECT_EQ(readFile(t.path("R/dir/foo.txt")), "new Foo " + tag);
    EXPECT_EQ(readFile(t.path("R/dir/" + decomposed)), "new cafe " + tag);
    EXPECT_EQ(readFile(t.path("R/dir/sub/x.txt")), "new x " + tag);
    EXPECT_EQ(readFile(t.path("R/dir/same.txt")), "new same " + tag);
    std::vector<std::string> trashed = trashedContents();
    for (char const* old : {"old foo ", "old cafe ", "old x ", "old same "}) {
        SCOPED_TRACE(old);
        EXPECT_TRUE(contains(trashed, old + tag)) << "the replaced file is not in the trash";
    }
}

TEST(CopyThroughCommands, FoldersMadeForACopyTakeTheirSourcesMetadata)
{
    struct Case {
        char const* name;
        char const* item; // copied from the left
        char const* folder; // the folder the copy makes on the right
    };
    Case const cases[] = {
        {"the destination folder of a file", "private/f.txt", "private"},
        {"a copied folder", "tree", "tree"},
        {"a folder inside a copied folder", "tree", "tree/inner"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        t.write("L/private/f.txt", "f");
        t.write("L/tree/inner/g.txt", "g");
        t.mkdir("R");
        std::string const source = t.path(std::string("L/") + c.folder);
        ASSERT_EQ(::setxattr(source.c_str(), "user.note", "kept", 4, 0), 0) << std::strerror(errno);
        t.chmod(std::string("L/") + c.folder, 0710);
        t.setMtime(std::string("L/") + c.folder, 1'500'000'000'123);
        CommandProcess p(t.path("log"));
        Compared compared = compareThrough(p, t.path("L"), t.path("R"));
        // A folder made for the copy exists on one side only: the right's own folder is made on the
        // way to the item.
        Json outcome = copyAcross(p, compared, {c.item});
        ASSERT_TRUE(outcome.contains("ok") && outcome["ok"]["error"].is_null()) << outcome.dump();
        std::string const made = t.path(std::string("R/") + c.folder);
        struct stat st;
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0710u);
        EXPECT_EQ(xattr(made, "user.note"), "kept");
        EXPECT_EQ(st.st_mtim.tv_sec, 1'500'000'000);
        EXPECT_EQ(st.st_mtim.tv_nsec, 123'000'000);
    }
}

TEST(CopyThroughCommands, KeepsHardLinksHolesAndCapabilitiesAsCpDoes)
{
    TempTree t;
    t.write("L/set/a.bin", "linked");
    t.hardlink("L/set/a.bin", "L/set/sub/b.bin");
    t.write("L/top1.bin", "top linked");
    t.hardlink("L/top1.bin", "L/top2.bin");
    // 200 MiB with one data block in the middle.
    {
        int fd = ::open(t.path("L/sparse.bin").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "data", 4, 100 << 20), 4);
        ASSERT_EQ(::ftruncate(fd, 200 << 20), 0);
        ::close(fd);
    }
    t.write("L/tool", "#!/bin/sh\n");
    // security.capability, revision 2: cap_net_bind_service permitted and effective.
    unsigned char const capability[20] = {1, 0, 0, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    bool capabilities = ::geteuid() == 0
        && ::setxattr(t.path("L/tool").c_str(), "security.capability", capability, sizeof capability, 0) == 0;
    t.mkdir("R");
    CommandProcess p(t.path("log"));
    Compared compared = compareThrough(p, t.path("L"), t.path("R"));
    Json outcome = copyAcross(p, compared, {"set", "top1.bin", "top2.bin", "sparse.bin", "tool"});
    ASSERT_TRUE(outcome.contains("ok") && outcome["ok"]["error"].is_null()) << outcome.dump();

    struct stat a, b, top1, top2, sparse;
    ASSERT_EQ(::stat(t.path("R/set/a.bin").c_str(), &a), 0);
    ASSERT_EQ(::stat(t.path("R/set/sub/b.bin").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino) << "two links inside a copied folder became two files";
    ASSERT_EQ(::stat(t.path("R/top1.bin").c_str(), &top1), 0);
    ASSERT_EQ(::stat(t.path("R/top2.bin").c_str(), &top2), 0);
    EXPECT_EQ(top1.st_ino, top2.st_ino) << "two links among the copied items became two files";
    EXPECT_EQ(readFile(t.path("R/top2.bin")), "top linked");

    ASSERT_EQ(::stat(t.path("R/sparse.bin").c_str(), &sparse), 0);
    EXPECT_EQ(sparse.st_size, 200 << 20);
    EXPECT_LT(sparse.st_blocks * 512, 1 << 20) << "the holes were written out";
    // Zeros but for the data, read a block at a time.
    FILE* in = std::fopen(t.path("R/sparse.bin").c_str(), "rb");
    ASSERT_TRUE(in);
    std::vector<char> block(1u << 20);
    std::string nonZero;
    for (std::size_t n; (n = std::fread(block.data(), 1, block.size(), in)) > 0;)
        for (std::size_t i = 0; i < n; ++i)
            if (block[i] != 0)
                nonZero += block[i];
    std::fclose(in);
    EXPECT_EQ(nonZero, "data");

    if (capabilities) {
        EXPECT_EQ(xattr(t.path("R/tool"), "security.capability"), std::string(reinterpret_cast<char const*>(capability), sizeof capability));
    } else {
        std::printf("capabilities not checked: they need root\n");
    }
}

TEST(CopyThroughCommands, ASourceThatIsNoLongerAFileFailsNamingIt)
{
    struct Case {
        char const* name;
        std::function<void(TempTree&)> change; // after the comparison
        char const* failing; // the path the error names, below the tree
    };
    Case const cases[] = {
        {"swapped for a FIFO", [](TempTree& t) { ::unlink(t.path("L/x.txt").c_str()); t.mkfifo("L/x.txt"); }, "L/x.txt"},
        {"removed", [](TempTree& t) { ::unlink(t.path("L/x.txt").c_str()); }, "L/x.txt"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        t.write("L/x.txt", "x");
        t.write("L/y.txt", "y");
        t.mkdir("R");
        CommandProcess p(t.path("log"));
        Compared compared = compareThrough(p, t.path("L"), t.path("R"));
        c.change(t);
        Json outcome = copyAcross(p, compared, {"x.txt", "y.txt"});
        ASSERT_TRUE(outcome.contains("ok")) << outcome.dump();
        ASSERT_TRUE(outcome["ok"]["error"].is_string()) << "a source that is gone or not a file was skipped silently";
        EXPECT_TRUE(outcome["ok"]["error"].get<std::string>().starts_with("Could not copy everything: " + t.path(c.failing) + ": "))
            << outcome.dump();
        EXPECT_FALSE(exists(t.path("R/x.txt")));
        EXPECT_EQ(readFile(t.path("R/y.txt")), "y") << "the copy goes on with the next item";
    }
}

TEST(CopyThroughCommands, AStoppedCopyLogsWhatItCopiedAndReportsTheStop)
{
    TempTree t("/dev/shm");
    t.mkdir("L");
    t.mkdir("R");
    writeDense(t.path("L/big.bin"), 768);
    CommandProcess p(t.path("log"));
    Compared compared = compareThrough(p, t.path("L"), t.path("R"));
    p.send("copy_across", {{"generation", compared.generation}, {"ids", {compared.items["big.bin"]["id"]}}, {"from", "left"}});
    int const copyId = p.lastId();
    // Stopped as soon as the first progress report shows it under way.
    Json line;
    while (!(line = p.next()).is_null() && !(line.contains("event") && line["event"] == "action-progress")) {
    }
    p.send("cancel_action", Json::object());
    int const cancelId = p.lastId();
    Json outcome;
    bool cancelAnswered = false;
    while ((outcome.is_null() || !cancelAnswered) && !(line = p.next()).is_null()) {
        if (line.contains("id") && line["id"] == copyId)
            outcome = line;
        if (line.contains("id") && line["id"] == cancelId)
            cancelAnswered = true;
    }
    ASSERT_TRUE(outcome.contains("ok")) << outcome.dump();
    EXPECT_TRUE(outcome["ok"]["aborted"].get<bool>()) << outcome.dump();
    EXPECT_TRUE(outcome["ok"]["error"].is_null()) << outcome.dump();
    EXPECT_FALSE(exists(t.path("R/big.bin")));
    p.closeInput();
    EXPECT_EQ(p.wait(), 0);
    std::string log = readFile(t.path("log/Foldmatch/foldmatch.log"));
    EXPECT_NE(log.find("copied 0 item(s) left -> right"), std::string::npos) << log;
    EXPECT_EQ(log.find("copied 1 item(s)"), std::string::npos) << log;
}

// A signal to the command mode stops its copy as cancel_action does: the copy answers that it was stopped,
// writes its log line, and only then does the program end, with the signal's exit status. What it copied
// is whole and nothing half-written is left under any name. Idle, the mode ends at once the same way.
TEST(CopyThroughCommands, ASignalStopsTheCopyAndEndsTheModeWithWholeFilesOnly)
{
    struct Case {
        char const* name;
        int signal;
        bool duringCopy;
        int exitCode;
    };
    Case const cases[] = {
        {"termination during a copy", SIGTERM, true, 143},
        {"terminal closed during a copy", SIGHUP, true, 129},
        {"Ctrl+C while idle", SIGINT, false, 130},
    };
    constexpr int FILES = 8000;
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer holds a signal back until the thread it landed on leaves the call it is in, and the
    // mode's main thread, which the kernel hands it, waits in a read of its input that only the signal
    // would end. The builds without it run this test.
    GTEST_SKIP() << "signals wait for the end of a read under ThreadSanitizer";
#endif
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        for (int i = 0; i < (c.duringCopy ? FILES : 1); ++i)
            t.write("L/many/f" + std::to_string(i), "0123456789");
        t.mkdir("R");
        CommandProcess p(t.path("log"));
        p.send("start_compare", {{"left", t.path("L")}, {"right", t.path("R")}, {"mode", "quick"}, {"ignore", ""}});
        Json started = p.answer();
        ASSERT_TRUE(started.contains("ok")) << started.dump();
        Json top = p.call("children", {{"generation", started["ok"]["generation"]}, {"id", 0}, {"filter", 15}});
        ASSERT_EQ(top["ok"]["items"][0]["relPath"], "many") << top.dump();
        if (c.duringCopy) {
            p.send("copy_across", {{"generation", started["ok"]["generation"]}, {"ids", {top["ok"]["items"][0]["id"]}}, {"from", "left"}});
            auto copiedSoFar = [&] {
                return exists(t.path("R/many")) ? namesIn(t.path("R/many")).size() : 0;
            };
            auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (copiedSoFar() <= 10) {
                ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the copy did not start";
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        ASSERT_EQ(::kill(p.pid(), c.signal), 0);
        Json outcome;
        for (Json line = p.next(); !line.is_null(); line = p.next())
            if (line.contains("id") && line["id"] == p.lastId())
                outcome = line;
        EXPECT_EQ(p.wait(), c.exitCode);
        EXPECT_FALSE(p.endedBySignal()) << "the signal ended the program before its work did";
        if (!c.duringCopy) {
            EXPECT_TRUE(outcome.is_null()) << outcome.dump();
            EXPECT_EQ(namesIn(t.path("R")), std::vector<std::string>{});
            continue;
        }
        ASSERT_TRUE(outcome.contains("ok")) << "no answer to the copy: " << outcome.dump();
        EXPECT_TRUE(outcome["ok"]["aborted"].get<bool>()) << outcome.dump();
        EXPECT_TRUE(outcome["ok"]["error"].is_null()) << outcome.dump();
        std::string log = readFile(t.path("log/Foldmatch/foldmatch.log"));
        EXPECT_NE(log.find("copied 0 item(s) left -> right"), std::string::npos) << log;
        EXPECT_EQ(namesIn(t.path("R")), std::vector<std::string>{"many"});
        std::size_t copied = 0;
        for (std::string const& name : namesIn(t.path("R/many"))) {
            EXPECT_FALSE(name.starts_with(".")) << name << " is a leftover";
            EXPECT_EQ(readFile(t.path("R/many/" + name)), "0123456789") << name << " is partial";
            ++copied;
        }
        EXPECT_GT(copied, 10u);
        EXPECT_LT(copied, static_cast<std::size_t>(FILES)) << "the copy was not stopped";
    }
}

}
