// copy_across driven through the real `foldmatch-cli --commands`, as the page drives it, for what the
// command adds to the platform's copy (tests/platform/copy_test.cpp): a mount the comparison left out,
// a file-size limit that fails the copy and not the program, names that pair by case or normalization
// inside a copied folder, the folders made on the way, hard links across the selected items, a source
// changed since the comparison, and a stop by cancel_action or by a signal.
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

// A mount inside a copied folder, which the comparison left out: the rest of the folder is copied and the
// answer names the mount. The mount points themselves, bind mounts and a file below one are the platform's
// cases (Copy.NeverWritesIntoOrCopiesFromAMount).
TEST(CopyThroughCommands, NeverWritesIntoAMountTheComparisonLeftOut)
{
    FOLDMATCH_REQUIRE_MOUNTS();
    TempTree t;
    t.write("L/dir/sub/f.txt", "left f");
    t.write("L/dir/g.txt", "left g");
    t.mkdir("R/dir/sub");
    auto mount = ScopedMount::tmpfs(t.path("R/dir/sub"));
    ASSERT_TRUE(mount.ok()) << mount.error();
    t.write("R/dir/sub/f.txt", "mounted f");
    CommandProcess p(t.path("log"));
    Compared compared = compareThrough(p, t.path("L"), t.path("R"));
    ASSERT_EQ(compared.items["dir/sub"]["status"], "onlyLeft") << "the comparison leaves the mount out";
    Json outcome = copyAcross(p, compared, {"dir"});
    ASSERT_TRUE(outcome.contains("ok")) << outcome.dump();
    ASSERT_TRUE(outcome["ok"]["error"].is_string()) << outcome.dump();
    EXPECT_NE(outcome["ok"]["error"].get<std::string>().find(t.path("R/dir/sub")), std::string::npos) << outcome.dump();
    EXPECT_EQ(namesIn(t.path("R/dir/sub")), std::vector<std::string>{"f.txt"});
    EXPECT_EQ(readFile(t.path("R/dir/sub/f.txt")), "mounted f");
    EXPECT_EQ(readFile(t.path("R/dir/g.txt")), "left g") << "the rest of the folder is copied";
}

// Past a file-size limit the write fails: an ordinary failure of the copy, not the end of the program, and
// nothing half-written under the file's name. A process killed part-way is the platform's case
// (Copy.NoPartialFileUnderItsNameWhenTheProcessDiesPartWay).
TEST(CopyThroughCommands, AFileSizeLimitFailsTheCopyNotTheProgram)
{
    FOLDMATCH_REQUIRE_MOUNTS();
    TempTree t;
    t.mkdir("L");
    t.mkdir("R");
    auto left = ScopedMount::tmpfs(t.path("L"), 600u << 20);
    auto right = ScopedMount::tmpfs(t.path("R"), 600u << 20);
    ASSERT_TRUE(left.ok() && right.ok()) << left.error() << right.error();
    writeDense(t.path("L/big.bin"), 512);
    CommandProcess p(t.path("log"), rlim_t(8) << 20);
    Compared compared = compareThrough(p, t.path("L"), t.path("R"));
    Json outcome = copyAcross(p, compared, {"big.bin"});
    ASSERT_TRUE(outcome.contains("ok")) << outcome.dump();
    ASSERT_TRUE(outcome["ok"]["error"].is_string()) << outcome.dump();
    EXPECT_NE(outcome["ok"]["error"].get<std::string>().find("(os error 27)"), std::string::npos) << outcome.dump();
    p.closeInput();
    while (!p.next().is_null()) {
    }
    EXPECT_EQ(p.wait(), 0);
    for (std::string const& name : namesIn(t.path("R")))
        EXPECT_TRUE(name.starts_with(".")) << name << " is a partial copy under a normal name";
    EXPECT_FALSE(exists(t.path("R/big.bin")));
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

// copy_across hands every selected item to one copy, so that two links among them stay one file. Links
// inside a copied folder, holes and capabilities are the platform's cases
// (Copy.HardLinksAmongTheItemsStayLinks, Copy.HolesStayHoles, Copy.KeepsCapabilitiesAclsOwnerAndSetIdBits).
TEST(CopyThroughCommands, HardLinksAcrossTheSelectedItemsStayLinks)
{
    TempTree t;
    t.write("L/top1.bin", "top linked");
    t.hardlink("L/top1.bin", "L/top2.bin");
    t.mkdir("R");
    CommandProcess p(t.path("log"));
    Compared compared = compareThrough(p, t.path("L"), t.path("R"));
    Json outcome = copyAcross(p, compared, {"top1.bin", "top2.bin"});
    ASSERT_TRUE(outcome.contains("ok") && outcome["ok"]["error"].is_null()) << outcome.dump();

    struct stat top1, top2;
    ASSERT_EQ(::stat(t.path("R/top1.bin").c_str(), &top1), 0);
    ASSERT_EQ(::stat(t.path("R/top2.bin").c_str(), &top2), 0);
    EXPECT_EQ(top1.st_ino, top2.st_ino) << "two links among the copied items became two files";
    EXPECT_EQ(readFile(t.path("R/top2.bin")), "top linked");
}

TEST(CopyThroughCommands, ASourceThatIsNoLongerAFileFailsNamingIt)
{
    struct Case {
        char const* name;
        std::function<void(TempTree&)> change; // after the comparison
        char const* failing; // the path the error names, below the tree
    };
    // A source removed is the platform's case (Copy.AnItemChangedSinceTheComparisonFailsNamingIt).
    Case const cases[] = {
        {"swapped for a FIFO", [](TempTree& t) { ::unlink(t.path("L/x.txt").c_str()); t.mkfifo("L/x.txt"); }, "L/x.txt"},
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
