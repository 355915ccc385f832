#include "command_fixture.h"

#include "base/app_info.h"
#include "commands/action_commands.h"
#include "commands/action_run.h"
#include "commands/side_paths.h"
#include "commands/program_end.h"
#include "support/command_process.h"
#include "support/environment.h"
#include "support/run_program.h"
#include "support/test_trash.h"
#include "support/unprivileged.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <future>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace foldmatch::test {

namespace {

// The window's side of the seam, recording what the commands asked of it.
class WindowStandIn : public RecordingSink {
public:
    Result<void> setFileClipboard(std::span<std::string const> paths, commands::ClipboardMode mode) override
    {
        if (clipboardFailure)
            return *clipboardFailure;
        clipboard.assign(paths.begin(), paths.end());
        clipboardMode = mode;
        return {};
    }

    Result<void> setTextClipboard(std::string_view text) override
    {
        if (clipboardFailure)
            return *clipboardFailure;
        clipboardText = text;
        return {};
    }

    Result<std::optional<std::string>> pickFolder(std::string const& title,
        std::optional<std::string> const& start) override
    {
        pickerTitle = title;
        pickerStart = start;
        if (pickerFailure)
            return *pickerFailure;
        return pickerAnswer;
    }

    std::vector<std::string> clipboard;
    std::optional<commands::ClipboardMode> clipboardMode;
    std::optional<std::string> clipboardText;
    std::optional<Error> clipboardFailure;
    std::string pickerTitle;
    std::optional<std::string> pickerStart;
    std::optional<std::string> pickerAnswer;
    std::optional<Error> pickerFailure;
};

// Commands through a stand-in window, log lines in the test's own folder.
class ActionTest : public CommandTest {
protected:
    void SetUp() override
    {
        char const* old = std::getenv("LOCALAPPDATA");
        savedLogHome = old ? std::optional<std::string>(old) : std::nullopt;
        tree.mkdir("log");
        tree.chmod("log", 0777);
        ::setenv("LOCALAPPDATA", tree.path("log").c_str(), 1);
    }
    void TearDown() override
    {
        if (savedLogHome)
            ::setenv("LOCALAPPDATA", savedLogHome->c_str(), 1);
        else
            ::unsetenv("LOCALAPPDATA");
    }

    Result<Json, commands::Rejection> act(std::string_view name, Json const& args) { return commands::InvokeCommand(state, window, name, args); }
    // Until the running action has done a few entries; fails when `action` ended before that.
    void waitUntilUnderWay(std::future<Json>& action)
    {
        for (;;) {
            {
                std::lock_guard lock(state.actionLock);
                if (state.action && state.action->itemsDone.load() > 10)
                    return;
            }
            ASSERT_EQ(action.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "finished before it could be stopped";
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    Json acted(std::string_view name, Json const& args)
    {
        auto result = act(name, args);
        EXPECT_TRUE(result.ok()) << std::string(name) << " rejected: " << (result.ok() ? "" : result.error().text());
        return result.ok() ? result.value() : Json();
    }
    std::string refused(std::string_view name, Json const& args)
    {
        auto result = act(name, args);
        EXPECT_FALSE(result.ok()) << name << " answered " << (result.ok() ? result.value().dump() : "");
        return result.ok() ? std::string() : result.error().text();
    }

    // The log lines written since the last comparison, without their time stamps.
    std::vector<std::string> logLines()
    {
        std::vector<std::string> out;
        std::istringstream in(readFile(tree.path("log/Foldmatch/foldmatch.log")));
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);)
            if (n++ >= m_logMark)
                out.push_back(line.size() > 20 ? line.substr(20) : line);
        return out;
    }

    // Compares L and R of the tree and returns every item by relPath.
    std::map<std::string, Json> compared(std::string const& base = {})
    {
        std::string root = base.empty() ? tree.root() : base;
        generation = compare(root + "/L", root + "/R")["generation"].get<std::uint64_t>();
        m_logMark = 0;
        m_logMark = logLines().size();
        return items(generation);
    }

    static std::uint32_t id(std::map<std::string, Json> const& all, std::string const& rel)
    {
        return all.at(rel)["id"].get<std::uint32_t>();
    }

    WindowStandIn window;
    std::uint64_t generation = 0;
    std::optional<std::string> savedLogHome;

private:
    std::size_t m_logMark = 0;
};

}

TEST_F(ActionTest, ResolutionKeepsOutermostItemsThatExistOnTheSide)
{
    tree.write("L/A/b.txt", "b");
    tree.write("L/A/c.txt", "c");
    tree.write("L/same.txt", "s");
    tree.write("R/same.txt", "s");
    tree.write("R/right.txt", "r");
    auto all = compared();
    std::uint32_t a = id(all, "A"), b = id(all, "A/b.txt"), same = id(all, "same.txt"), right = id(all, "right.txt");

    struct Case {
        std::vector<std::uint32_t> ids;
        engine::Side side;
        std::vector<std::uint32_t> resolved;
        std::uint64_t skipped;
    };
    Case const cases[] = {
        {{0}, engine::Side::Left, {}, 0},
        {{same, same}, engine::Side::Left, {same}, 0},
        {{b, a}, engine::Side::Left, {a}, 0},
        {{right}, engine::Side::Left, {}, 1},
        {{right, same, 999999}, engine::Side::Right, {std::min(same, right), std::max(same, right)}, 0},
        {{a, right, 999999}, engine::Side::Right, {right}, 1},
    };
    std::lock_guard lock(state.result->lock);
    engine::ResultTree const& stored = state.result->stored->tree;
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.ids) + (c.side == engine::Side::Left ? " left" : " right"));
        commands::Resolution r = commands::resolveOnSide(stored, c.ids, c.side);
        std::vector<std::uint32_t> got;
        for (auto const& item : r.items) {
            got.push_back(item.id);
            EXPECT_EQ(item.path, stored.sidePath(item.id, c.side).value());
        }
        EXPECT_EQ(got, c.resolved);
        EXPECT_EQ(r.skipped, c.skipped);
    }
    EXPECT_EQ(commands::existingSidePath(stored, a, engine::Side::Left), tree.path("L/A"));
    EXPECT_FALSE(commands::existingSidePath(stored, a, engine::Side::Right));
    EXPECT_FALSE(commands::existingSidePath(stored, 999999, engine::Side::Left));
}

TEST_F(ActionTest, OutcomeJsonKeepsItsKeyOrder)
{
    commands::ActionOutcome outcome{2, 1, false, std::nullopt, std::nullopt};
    EXPECT_EQ(commands::toJson(outcome).dump(), R"({"done":2,"skipped":1,"aborted":false,"error":null,"root":null})");
    outcome.error = "Could not copy everything: x";
    outcome.root = engine::DiffNode{};
    Json j = commands::toJson(outcome);
    EXPECT_EQ(j["error"], "Could not copy everything: x");
    EXPECT_EQ(j["root"]["id"], 0);
    EXPECT_EQ(j.begin().key(), "done");
}

TEST_F(ActionTest, CopyReplacesMergesCreatesAndKeepsTimes)
{
    tree.write("L/docs/a.txt", "new folder content", 1'600'000'000'000);
    tree.write("L/changed.txt", "left version", 1'700'000'000'000);
    tree.write("R/changed.txt", "right version", 1'500'000'000'000);
    tree.write("L/Notes.txt", "left notes", 1'700'000'000'000);
    tree.write("R/notes.txt", "old right notes", 1'500'000'000'000);
    tree.write("L/merge/l.txt", "l");
    tree.write("R/merge/r.txt", "r");
    tree.write("R/right-only.txt", "r");
    tree.chmod("L/changed.txt", 0600);
    auto all = compared();
    ASSERT_EQ(all.count("Notes.txt"), 1u) << "the two spellings are one item";

    Json outcome = acted("copy_across", {{"generation", generation},
        {"ids", {id(all, "docs"), id(all, "changed.txt"), id(all, "Notes.txt"), id(all, "merge"), id(all, "right-only.txt")}},
        {"from", "left"}});
    EXPECT_EQ(outcome["done"], 4);
    EXPECT_EQ(outcome["skipped"], 1);
    EXPECT_EQ(outcome["aborted"], false);
    EXPECT_TRUE(outcome["error"].is_null());
    EXPECT_EQ(outcome["root"]["summary"].dump(), R"({"same":4,"different":0,"onlyLeft":0,"onlyRight":2})");

    EXPECT_EQ(readFile(tree.path("R/docs/a.txt")), "new folder content");
    EXPECT_EQ(readFile(tree.path("R/changed.txt")), "left version");
    EXPECT_EQ(readFile(tree.path("R/notes.txt")), "left notes");
    EXPECT_FALSE(exists(tree.path("R/Notes.txt"))) << "a second spelling was created beside the first";
    EXPECT_EQ(readFile(tree.path("R/merge/r.txt")), "r");
    EXPECT_EQ(readFile(tree.path("R/merge/l.txt")), "l");
    struct stat st;
    ASSERT_EQ(::stat(tree.path("R/docs/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
    ASSERT_EQ(::stat(tree.path("R/changed.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Replaced files can be taken back from the trash.
    EXPECT_EQ(readFile(TEST_TRASH.files() + "/changed.txt"), "right version");
    EXPECT_EQ(readFile(TEST_TRASH.files() + "/notes.txt"), "old right notes");
    // Nothing is left over from writing beside the targets.
    std::vector<std::string> leftovers;
    for (auto const& entry : std::filesystem::directory_iterator(tree.path("R")))
        if (entry.path().filename().string().starts_with(".foldmatch-"))
            leftovers.push_back(entry.path());
    EXPECT_TRUE(leftovers.empty()) << testing::PrintToString(leftovers);

    EXPECT_EQ(logLines().back(), "copied 4 item(s) left -> right");
    auto progress = window.events();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().first, "action-progress");
    Json last = progress.back().second;
    std::vector<std::string> keys;
    for (auto it = last.begin(); it != last.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"itemsDone", "itemsTotal", "bytesDone", "bytesTotal", "current"}));
    // docs, docs/a.txt, changed.txt, Notes.txt, merge, merge/l.txt
    EXPECT_EQ(last["itemsTotal"], 6);
    EXPECT_EQ(last["itemsDone"], 6);
    EXPECT_EQ(last["bytesTotal"], 18 + 12 + 10 + 1);
    EXPECT_EQ(last["bytesDone"], last["bytesTotal"]);
    EXPECT_FALSE(state.busy->load());
}

TEST_F(ActionTest, CopyKeepsLinksAsLinksAndSkipsSpecialFiles)
{
    tree.write("outside/secret.txt", "not to be copied");
    tree.write("L/dir/plain.txt", "p");
    tree.symlink(tree.path("outside"), "L/dir/to-outside");
    tree.symlink("plain.txt", "L/dir/to-plain");
    tree.mkfifo("L/dir/pipe");
    tree.mkdir("R");
    auto all = compared();
    Json outcome = acted("copy_across", {{"generation", generation}, {"ids", {id(all, "dir")}}, {"from", "left"}});
    EXPECT_TRUE(outcome["error"].is_null()) << outcome["error"];
    char target[256] = {};
    ASSERT_GT(::readlink(tree.path("R/dir/to-outside").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), tree.path("outside"));
    EXPECT_TRUE(std::filesystem::is_symlink(tree.path("R/dir/to-outside"))) << "the linked folder was copied as a folder";
    EXPECT_TRUE(std::filesystem::is_symlink(tree.path("R/dir/to-plain")));
    EXPECT_FALSE(exists(tree.path("R/dir/pipe")));
    EXPECT_EQ(readFile(tree.path("R/dir/plain.txt")), "p");
}

TEST_F(ActionTest, CopyRejectionsComeInTheirOrder)
{
    tree.write("L/kind", "a file on the left");
    tree.write("R/kind/inside.txt", "a folder on the right");
    tree.write("R/right.txt", "r");
    tree.write("L/left.txt", "l");
    auto all = compared();
    std::uint32_t mismatch = id(all, "kind"), right = id(all, "right.txt"), left = id(all, "left.txt");

    EXPECT_EQ(refused("copy_across", {{"generation", generation + 1}, {"ids", {left}}, {"from", "left"}}), "STALE");
    EXPECT_EQ(refused("copy_across", {{"generation", generation}, {"ids", {mismatch, right}}, {"from", "left"}}),
        "Nothing to copy: none of the selected items exist on the left side.");
    EXPECT_EQ(refused("copy_across", {{"generation", generation}, {"ids", {0}}, {"from", "right"}}),
        "Nothing to copy: none of the selected items exist on the right side.");
    state.busy->store(true);
    // Nothing to do is told before BUSY; BUSY before anything is touched.
    EXPECT_EQ(refused("copy_across", {{"generation", generation}, {"ids", {mismatch}}, {"from", "left"}}),
        "Nothing to copy: none of the selected items exist on the left side.");
    EXPECT_EQ(refused("copy_across", {{"generation", generation}, {"ids", {left}}, {"from", "left"}}), "BUSY");
    EXPECT_TRUE(state.busy->load());
    EXPECT_FALSE(exists(tree.path("R/left.txt")));
    state.busy->store(false);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(ActionTest, CopyStopsBeforeCopyingWhenAFolderCannotBeCreated)
{
    tree.write("L/docs/a.txt", "a");
    tree.write("L/b.txt", "b");
    tree.mkdir("R/docs");
    auto all = compared();
    // Since the comparison, a file has taken the folder's place.
    ASSERT_EQ(::rmdir(tree.path("R/docs").c_str()), 0);
    tree.write("R/docs", "a file where the folder would go");
    Json outcome = acted("copy_across", {{"generation", generation}, {"ids", {id(all, "docs/a.txt"), id(all, "b.txt")}}, {"from", "left"}});
    std::string expected = "Could not copy everything: Cannot create " + tree.path("R/docs") + ": ";
    EXPECT_EQ(outcome["error"].get<std::string>().substr(0, expected.size()), expected) << outcome["error"];
    EXPECT_EQ(outcome["done"], 2);
    EXPECT_EQ(outcome["aborted"], false);
    EXPECT_FALSE(outcome["root"].is_null());
    EXPECT_FALSE(exists(tree.path("R/b.txt"))) << "nothing is copied when a destination cannot be made";
    EXPECT_EQ(readFile(tree.path("R/docs")), "a file where the folder would go");
    EXPECT_EQ(logLines().back().substr(0, 28), "ERROR: copy left -> right fa");
}

// Every entry below `folder`, as paths relative to it.
std::set<std::string> entriesBelow(std::string const& folder)
{
    std::set<std::string> out;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder))
        out.insert(std::filesystem::relative(entry.path(), folder).string());
    return out;
}

TEST_F(ActionTest, CopyWritesNothingThroughAFolderSwappedForALink)
{
    struct Case {
        char const* name;
        char const* item; // copied from the left
        char const* rightBefore; // a file on the right at the comparison
        char const* failedFolder;
    };
    Case const cases[] = {
        {"the target's folder became a link", "a/swap-victim.txt", "R/a/swap-victim.txt", "R/a"},
        {"a missing folder's parent became a link", "a/b/swap-victim.txt", "R/a/other.txt", "R/a/b"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        t.write(std::string("L/") + c.item, "new");
        t.write(c.rightBefore, "old");
        t.write("outside/swap-victim.txt", "outside");
        auto all = compared(t.root());
        std::filesystem::remove_all(t.path("R/a"));
        t.symlink(t.path("outside"), "R/a");
        Json outcome = acted("copy_across", {{"generation", generation}, {"ids", {id(all, c.item)}}, {"from", "left"}});
        EXPECT_EQ(outcome["error"], "Could not copy everything: Cannot create " + t.path(c.failedFolder) + ": Not a directory (os error 20)");
        EXPECT_EQ(outcome["done"], 1);
        EXPECT_EQ(entriesBelow(t.path("outside")), std::set<std::string>{"swap-victim.txt"});
        EXPECT_EQ(readFile(t.path("outside/swap-victim.txt")), "outside");
        EXPECT_FALSE(exists(TEST_TRASH.files() + "/swap-victim.txt")) << "the outside file was replaced";
    }
}

TEST_F(ActionTest, CancelledCopyKeepsWhatWasDoneAndSaysAborted)
{
    for (int i = 0; i < 4000; ++i)
        tree.write("L/many/f" + std::to_string(i), "0123456789");
    tree.mkdir("R");
    auto all = compared();
    auto copy = std::async(std::launch::async, [&] {
        return acted("copy_across", {{"generation", generation}, {"ids", {id(all, "many")}}, {"from", "left"}});
    });
    // Stop it as soon as it runs.
    ASSERT_NO_FATAL_FAILURE(waitUntilUnderWay(copy));
    EXPECT_TRUE(commands::InvokeCommand(state, window, "cancel_action", Json::object()).value().is_null());
    Json outcome = copy.get();
    EXPECT_EQ(outcome["aborted"], true);
    EXPECT_TRUE(outcome["error"].is_null());
    EXPECT_EQ(outcome["done"], 1);
    std::size_t copied = 0;
    for (auto const& entry : std::filesystem::directory_iterator(tree.path("R/many"))) {
        EXPECT_EQ(readFile(entry.path()), "0123456789") << entry.path();
        ++copied;
    }
    EXPECT_GT(copied, 0u);
    EXPECT_LT(copied, 4000u);
    // The refresh sees what was copied.
    EXPECT_EQ(outcome["root"]["summary"]["same"], copied);
    // The folder was not copied whole: the line says what was.
    EXPECT_EQ(logLines().back(), "copied 0 item(s) left -> right");
    EXPECT_TRUE(commands::InvokeCommand(state, window, "cancel_action", Json::object()).value().is_null());
}

// When the program is asked to end, the running action stops as on Stop, and the wait ends only after
// runAction has done its bookkeeping; an action asked for after that stops before its work.
TEST_F(ActionTest, EndingTheProgramStopsTheRunningActionAndWaitsForIt)
{
    for (int i = 0; i < 4000; ++i)
        tree.write("L/many/f" + std::to_string(i), "0123456789");
    tree.mkdir("R");
    auto all = compared();
    auto copy = std::async(std::launch::async, [&] {
        return acted("copy_across", {{"generation", generation}, {"ids", {id(all, "many")}}, {"from", "left"}});
    });
    ASSERT_NO_FATAL_FAILURE(waitUntilUnderWay(copy));
    ASSERT_TRUE(commands::stopActionsAndWait(state));
    EXPECT_EQ(logLines(), std::vector<std::string>{"copied 0 item(s) left -> right"}) << "the wait ended before the bookkeeping";
    Json outcome = copy.get();
    EXPECT_EQ(outcome["aborted"], true);
    std::size_t copied = entriesBelow(tree.path("R/many")).size();
    EXPECT_LT(copied, 4000u);

    Json again = acted("copy_across", {{"generation", generation}, {"ids", {id(items(generation), "many")}}, {"from", "left"}});
    EXPECT_EQ(again["aborted"], true);
    EXPECT_EQ(entriesBelow(tree.path("R/many")).size(), copied) << "an action begun after the end was asked for copied";
    EXPECT_TRUE(commands::stopActionsAndWait(state, std::chrono::milliseconds(0))) << "no action runs";
}

// Whether this process holds `folder`, or a folder inside it, open.
bool heldOpen(std::string const& folder)
{
    std::error_code ec;
    for (auto const& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (!ec && (target == folder || target.starts_with(folder + "/")))
            return true;
    }
    return false;
}

// A stop while the copy counts a large tree ends the count there, and the copy then writes nothing, not
// even the folders on the way to its item.
TEST_F(ActionTest, CopyStoppedWhileCountingWritesNothing)
{
    constexpr int FOLDERS = 300, FILES = 100;
    constexpr std::uint64_t ENTRIES = 1 + FOLDERS * (1 + FILES);
    for (int f = 0; f < FOLDERS; ++f)
        for (int i = 0; i < FILES; ++i)
            tree.write("L/deep/big/d" + std::to_string(f) + "/f" + std::to_string(i), "x");
    tree.mkdir("R");
    auto all = compared();
    auto copy = std::async(std::launch::async, [&] {
        return acted("copy_across", {{"generation", generation}, {"ids", {id(all, "deep/big")}}, {"from", "left"}});
    });
    // The count holds the item's folder open from its first entry to its last; nothing else of the copy
    // opens it before the count ends.
    std::shared_ptr<platform::ActionProgress> progress;
    while (!heldOpen(tree.path("L/deep/big")))
        ASSERT_EQ(copy.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "finished before it could be stopped";
    {
        std::lock_guard lock(state.actionLock);
        progress = state.action;
    }
    ASSERT_TRUE(progress);
    EXPECT_TRUE(commands::InvokeCommand(state, window, "cancel_action", Json::object()).value().is_null());
    Json outcome = copy.get();
    EXPECT_EQ(outcome["aborted"], true);
    EXPECT_TRUE(outcome["error"].is_null());
    EXPECT_LT(progress->itemsTotal.load(), ENTRIES) << "the count went on after the stop";
    EXPECT_EQ(entriesBelow(tree.path("R")), std::set<std::string>{}) << "a stopped count wrote something";
    EXPECT_EQ(logLines().back(), "copied 0 item(s) left -> right");
}

TEST_F(ActionTest, DeleteToTrashTakesOutermostItemsOnly)
{
    tree.write("L/A/b.txt", "b");
    tree.write("L/keep.txt", "k");
    tree.write("R/keep.txt", "k");
    auto all = compared();
    Json outcome = acted("delete_items", {{"generation", generation}, {"ids", {id(all, "A/b.txt"), id(all, "A")}},
        {"side", "left"}, {"permanent", false}});
    EXPECT_EQ(outcome.dump().substr(0, 55), R"({"done":1,"skipped":0,"aborted":false,"error":null,"roo)");
    EXPECT_EQ(outcome["root"]["summary"].dump(), R"({"same":1,"different":0,"onlyLeft":0,"onlyRight":0})");
    EXPECT_FALSE(exists(tree.path("L/A")));
    EXPECT_EQ(readFile(TEST_TRASH.files() + "/A/b.txt"), "b");
    EXPECT_EQ(logLines(), std::vector<std::string>{"deleted to recycle bin: " + tree.path("L/A")});
}

TEST_F(ActionTest, DeleteToTrashRefusesAnItemWhoseFolderBecameALink)
{
    tree.write("L/sub/swap-victim-2.txt", "x");
    tree.write("L/trashed-beside.txt", "y");
    tree.mkdir("R");
    tree.write("outside/swap-victim-2.txt", "must survive");
    auto all = compared();
    std::filesystem::remove_all(tree.path("L/sub"));
    tree.symlink(tree.path("outside"), "L/sub");
    Json outcome = acted("delete_items", {{"generation", generation}, {"ids", {id(all, "sub/swap-victim-2.txt"), id(all, "trashed-beside.txt")}},
        {"side", "left"}, {"permanent", false}});
    EXPECT_EQ(outcome["error"], "Could not delete everything: Cannot move " + tree.path("L/sub/swap-victim-2.txt") + " to the trash: "
            + tree.path("L/sub") + ": Not a directory (os error 20)");
    EXPECT_EQ(readFile(tree.path("outside/swap-victim-2.txt")), "must survive");
    EXPECT_FALSE(exists(TEST_TRASH.files() + "/swap-victim-2.txt"));
    // The other item still goes.
    EXPECT_FALSE(exists(tree.path("L/trashed-beside.txt")));
    EXPECT_EQ(readFile(TEST_TRASH.files() + "/trashed-beside.txt"), "y");
}

TEST_F(ActionTest, DeleteRejectionsComeInTheirOrder)
{
    TempTree shm("/dev/shm");
    shm.write("L/a.txt", "a");
    shm.write("R/a.txt", "a");
    shm.write("R/r.txt", "r");
    auto all = compared(shm.root());
    std::uint32_t a = id(all, "a.txt"), r = id(all, "r.txt");
    EXPECT_EQ(refused("delete_items", {{"generation", 99}, {"ids", {a}}, {"side", "left"}, {"permanent", false}}), "STALE");
    // Missing items are told before the trash test.
    EXPECT_EQ(refused("delete_items", {{"generation", generation}, {"ids", {r}}, {"side", "left"}, {"permanent", false}}),
        "None of the selected items exist on the left side.");
    EXPECT_EQ(refused("delete_items", {{"generation", generation}, {"ids", {a, r}}, {"side", "right"}, {"permanent", false}}),
        "NO_RECYCLE_BIN");
    state.busy->store(true);
    EXPECT_EQ(refused("delete_items", {{"generation", generation}, {"ids", {a}}, {"side", "right"}, {"permanent", false}}),
        "NO_RECYCLE_BIN");
    EXPECT_EQ(refused("delete_items", {{"generation", generation}, {"ids", {a}}, {"side", "right"}, {"permanent", true}}), "BUSY");
    state.busy->store(false);
    EXPECT_TRUE(exists(shm.path("R/a.txt")));
    EXPECT_TRUE(exists(shm.path("R/r.txt")));
    // Where there is no trash, a permanent delete is what remains.
    Json outcome = acted("delete_items", {{"generation", generation}, {"ids", {a, r}}, {"side", "right"}, {"permanent", true}});
    EXPECT_TRUE(outcome["error"].is_null());
    EXPECT_FALSE(exists(shm.path("R/a.txt")));
    EXPECT_FALSE(exists(shm.path("R/r.txt")));
    EXPECT_EQ(logLines(), (std::vector<std::string>{"deleted permanently: " + shm.path("R/a.txt"), "deleted permanently: " + shm.path("R/r.txt")}));
}

TEST_F(ActionTest, PermanentDeleteLeavesALinksTargetAlone)
{
    tree.write("keep/precious.txt", "precious");
    tree.write("L/gone/inner/x.txt", "x");
    tree.symlink(tree.path("keep"), "L/gone/link-to-keep");
    tree.symlink(tree.path("keep/precious.txt"), "L/gone/inner/link-to-file");
    tree.mkdir("R");
    auto all = compared();
    Json outcome = acted("delete_items", {{"generation", generation}, {"ids", {id(all, "gone")}}, {"side", "left"}, {"permanent", true}});
    EXPECT_TRUE(outcome["error"].is_null()) << outcome["error"];
    EXPECT_FALSE(exists(tree.path("L/gone")));
    EXPECT_EQ(readFile(tree.path("keep/precious.txt")), "precious");
}

TEST_F(ActionTest, PermanentDeleteClearsReadOnlyFolders)
{
    if (delegatedToUnprivilegedRun())
        return;
    tree.write("L/ro/deeper/file.txt", "f");
    tree.write("L/ro/file.txt", "f");
    tree.chmod("L/ro/deeper", 0555);
    tree.chmod("L/ro", 0555);
    tree.mkdir("R");
    auto all = compared();
    Json outcome = acted("delete_items", {{"generation", generation}, {"ids", {id(all, "ro")}}, {"side", "left"}, {"permanent", true}});
    EXPECT_TRUE(outcome["error"].is_null()) << outcome["error"];
    EXPECT_FALSE(exists(tree.path("L/ro")));
}

TEST_F(ActionTest, PermanentDeleteKeepsTheFirstFailureAndGoesOn)
{
    if (delegatedToUnprivilegedRun())
        return;
    tree.write("L/1.txt", "1");
    tree.write("L/2-locked/in.txt", "2");
    tree.write("L/3.txt", "3");
    tree.write("L/4-vanished.txt", "4");
    tree.mkdir("R");
    auto all = compared();
    tree.chmod("L/2-locked", 0555);
    ASSERT_EQ(::unlink(tree.path("L/4-vanished.txt").c_str()), 0);
    Json outcome = acted("delete_items", {{"generation", generation},
        {"ids", {id(all, "1.txt"), id(all, "2-locked/in.txt"), id(all, "3.txt"), id(all, "4-vanished.txt")}},
        {"side", "left"}, {"permanent", true}});
    std::string failure = tree.path("L/2-locked/in.txt") + ": Permission denied (os error 13)";
    EXPECT_EQ(outcome["error"], "Could not delete everything: " + failure);
    EXPECT_EQ(outcome["done"], 4);
    EXPECT_EQ(outcome["aborted"], false);
    EXPECT_FALSE(exists(tree.path("L/1.txt")));
    EXPECT_FALSE(exists(tree.path("L/3.txt")));
    EXPECT_TRUE(exists(tree.path("L/2-locked/in.txt")));
    EXPECT_EQ(logLines(), (std::vector<std::string>{"deleted permanently: " + tree.path("L/1.txt"),
                              "deleted permanently: " + tree.path("L/3.txt"), "ERROR: delete permanently failed: " + failure}));
    EXPECT_EQ(outcome["root"]["summary"]["onlyLeft"], 1);
    tree.chmod("L/2-locked", 0755);
}

TEST_F(ActionTest, ClipboardListsTheOutermostPathsOfTheSide)
{
    tree.write("L/A/b.txt", "b");
    tree.write("L/c.txt", "c");
    tree.write("R/r.txt", "r");
    auto all = compared();
    Json outcome = acted("clipboard_items", {{"generation", generation},
        {"ids", {id(all, "A/b.txt"), id(all, "A"), id(all, "c.txt"), id(all, "r.txt")}}, {"side", "left"}, {"cut", true}});
    EXPECT_EQ(outcome.dump(), R"({"done":2,"skipped":1,"aborted":false,"error":null,"root":null})");
    EXPECT_EQ(window.clipboard, (std::vector<std::string>{tree.path("L/A"), tree.path("L/c.txt")}));
    EXPECT_EQ(window.clipboardMode, commands::ClipboardMode::Cut);
    acted("clipboard_items", {{"generation", generation}, {"ids", {id(all, "r.txt")}}, {"side", "right"}, {"cut", false}});
    EXPECT_EQ(window.clipboardMode, commands::ClipboardMode::Copy);

    window.clipboard.clear();
    EXPECT_EQ(refused("clipboard_items", {{"generation", generation}, {"ids", {id(all, "r.txt")}}, {"side", "left"}, {"cut", false}}),
        "None of the selected items exist on the left side.");
    EXPECT_TRUE(window.clipboard.empty());
    EXPECT_EQ(refused("clipboard_items", {{"generation", 0}, {"ids", {1}}, {"side", "left"}, {"cut", false}}), "STALE");

    window.clipboardFailure = Error{3, "held by another program\n", "gdk-clipboard"};
    EXPECT_EQ(refused("clipboard_items", {{"generation", generation}, {"ids", {id(all, "c.txt")}}, {"side", "left"}, {"cut", false}}),
        "The clipboard is busy or unavailable: held by another program");
    EXPECT_EQ(logLines().back(), "ERROR: clipboard failed: held by another program (gdk-clipboard 3)");
    EXPECT_FALSE(state.busy->load());
}

TEST_F(ActionTest, ClipboardTextHandsTheTextToTheWindow)
{
    std::string const report = "Status\tPath\nonly left\tü.txt\n";
    EXPECT_TRUE(acted("clipboard_text", {{"text", report}}).is_null());
    EXPECT_EQ(window.clipboardText, report);
    // No comparison is needed, and the busy flag of a running action does not stand in the way.
    auto guard = state.beginBusy();
    ASSERT_TRUE(guard.ok());
    EXPECT_TRUE(acted("clipboard_text", {{"text", ""}}).is_null());
    EXPECT_EQ(window.clipboardText, "");

    window.clipboardText.reset();
    EXPECT_EQ(refused("clipboard_text", {{"text", 7}}), "Command \"clipboard_text\": argument \"text\" must be a string.");
    EXPECT_EQ(refused("clipboard_text", Json::object()), "Command \"clipboard_text\": argument \"text\" is missing.");
    EXPECT_EQ(window.clipboardText, std::nullopt);

    window.clipboardFailure = Error{3, "held by another program\n", "gdk-clipboard"};
    EXPECT_EQ(refused("clipboard_text", {{"text", report}}), "The clipboard is busy or unavailable: held by another program");
    EXPECT_EQ(logLines(), std::vector<std::string>{"ERROR: clipboard failed: held by another program (gdk-clipboard 3)"});
}

TEST_F(ActionTest, WindowActionsAnswerInTheModeWithoutWindow)
{
    tree.write("L/c.txt", "c");
    tree.mkdir("R");
    auto all = compared();
    // `call` goes through a front end that keeps the defaults, as the stdio mode does.
    EXPECT_EQ(rejection("clipboard_items", {{"generation", generation}, {"ids", {id(all, "c.txt")}}, {"side", "left"}, {"cut", false}}),
        "The clipboard is busy or unavailable: there is no window in this mode");
    EXPECT_EQ(rejection("pick_folder", {{"side", "left"}, {"current", nullptr}}),
        "The folder picker could not be opened: there is no window in this mode");
    EXPECT_EQ(rejection("clipboard_text", {{"text", "Status\tPath\n"}}),
        "The clipboard is busy or unavailable: there is no window in this mode");
    EXPECT_EQ(logLines(), (std::vector<std::string>{"ERROR: clipboard failed: there is no window in this mode",
                              "ERROR: folder picker failed: there is no window in this mode",
                              "ERROR: clipboard failed: there is no window in this mode"}));
}

TEST_F(ActionTest, FolderPickerStartsOnlyInAnExistingFolder)
{
    tree.mkdir("start here");
    struct Case {
        Json current;
        std::optional<std::string> start;
    };
    Case const cases[] = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"Data", std::nullopt},
        {"-" + tree.path("start here"), std::nullopt},
        {tree.path("gone"), std::nullopt},
        {"  \"" + tree.path("start here") + "\"  ", tree.path("start here")},
        {tree.path("start here"), tree.path("start here")},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.current.dump());
        window.pickerStart = "unset";
        EXPECT_TRUE(acted("pick_folder", {{"side", "right"}, {"current", c.current}}).is_null());
        EXPECT_EQ(window.pickerStart, c.start);
        EXPECT_EQ(window.pickerTitle, "Choose the right folder");
    }
    window.pickerAnswer = tree.path("start here");
    EXPECT_EQ(acted("pick_folder", {{"side", "left"}}), tree.path("start here"));
    EXPECT_EQ(window.pickerTitle, "Choose the left folder");
    window.pickerFailure = Error{15, "no portal", "g-io-error-quark"};
    EXPECT_EQ(refused("pick_folder", {{"side", "left"}}), "The folder picker could not be opened: no portal");
    EXPECT_EQ(logLines(), std::vector<std::string>{"ERROR: folder picker failed: no portal (g-io-error-quark 15)"});
}

// A private session bus with a stand-in file manager on it, for as long as the test runs.
class FileManagerTest : public ActionTest {
protected:
    void startService(char const* mode)
    {
        int toService[2], fromService[2];
        ASSERT_EQ(::pipe2(toService, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(fromService, O_CLOEXEC), 0);
        calls = tree.path("calls.txt");
        m_pid = ::fork();
        ASSERT_GE(m_pid, 0);
        if (m_pid == 0) {
            ::dup2(toService[0], 0);
            ::dup2(fromService[1], 1);
            ::execlp("dbus-run-session", "dbus-run-session", "--", "/usr/bin/python3", FOLDMATCH_FILE_MANAGER_STANDIN, mode,
                calls.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toService[0]);
        ::close(fromService[1]);
        m_input = toService[1];
        std::string address;
        char c;
        while (::read(fromService[0], &c, 1) == 1 && c != '\n')
            address += c;
        ::close(fromService[0]);
        ASSERT_FALSE(address.empty()) << "the stand-in service did not start (dbus-run-session, python3-gi)";
        char const* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        m_savedAddress = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }

    // Ends the private bus and everything on it; the session bus is the test's own again.
    void stopService()
    {
        if (m_pid > 0) {
            ::close(m_input);
            int status = 0;
            ::waitpid(std::exchange(m_pid, -1), &status, 0);
            if (m_savedAddress)
                ::setenv("DBUS_SESSION_BUS_ADDRESS", m_savedAddress->c_str(), 1);
            else
                ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }

    void TearDown() override
    {
        stopService();
        ActionTest::TearDown();
    }

    std::vector<std::string> calledWith()
    {
        std::vector<std::string> out;
        std::istringstream in(readFile(calls));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

    static std::string uri(std::string const& path) { return "file://" + path; }

    std::string calls;

private:
    pid_t m_pid = -1;
    int m_input = -1;
    std::optional<std::string> m_savedAddress;
};

TEST_F(FileManagerTest, RevealAndPropertiesAskTheFileManager)
{
    startService("answer");
    tree.write("L/folder/file.txt", "f");
    tree.write("R/right.txt", "r");
    auto all = compared();
    std::uint32_t folder = id(all, "folder"), file = id(all, "folder/file.txt"), right = id(all, "right.txt");

    EXPECT_TRUE(acted("reveal", {{"generation", generation}, {"id", file}, {"side", "left"}}).is_null());
    EXPECT_TRUE(acted("reveal", {{"generation", generation}, {"id", folder}, {"side", "left"}}).is_null());
    EXPECT_TRUE(acted("properties", {{"generation", generation}, {"id", right}, {"side", "right"}}).is_null());
    EXPECT_EQ(calledWith(), (std::vector<std::string>{"ShowItems\t" + uri(tree.path("L/folder/file.txt")) + "\t",
                                "ShowFolders\t" + uri(tree.path("L/folder")) + "\t",
                                "ShowItemProperties\t" + uri(tree.path("R/right.txt")) + "\t"}));

    struct Case {
        char const* command;
        Json args;
        std::string rejection;
    };
    Case const cases[] = {
        {"reveal", {{"generation", generation + 1}, {"id", file}, {"side", "left"}}, "STALE"},
        {"properties", {{"generation", generation + 1}, {"id", file}, {"side", "left"}}, "STALE"},
        {"reveal", {{"generation", generation}, {"id", file}, {"side", "right"}}, "This item does not exist on the right side."},
        {"properties", {{"generation", generation}, {"id", right}, {"side", "left"}}, "This item does not exist on the left side."},
        {"reveal", {{"generation", generation}, {"id", 99999}, {"side", "left"}}, "STALE"},
        {"properties", {{"generation", generation}, {"id", 99999}, {"side", "left"}}, "This item does not exist on the left side."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        EXPECT_EQ(refused(c.command, c.args), c.rejection);
    }
    EXPECT_EQ(calledWith().size(), 3u) << "a refused call reached the file manager";
    EXPECT_TRUE(logLines().empty());
}

TEST_F(FileManagerTest, FailuresAreToldOrLogged)
{
    startService("fail");
    tree.write("L/a b.txt", "a");
    tree.mkdir("R");
    auto all = compared();
    std::uint32_t a = id(all, "a b.txt");
    std::string message = refused("reveal", {{"generation", generation}, {"id", a}, {"side", "left"}});
    EXPECT_EQ(message, "The file manager could not be started: the stand-in refuses");
    // Properties tells the file manager's refusal too, as reveal does, and logs it.
    EXPECT_EQ(refused("properties", {{"generation", generation}, {"id", a}, {"side", "left"}}),
        "The properties could not be shown: the stand-in refuses");
    EXPECT_EQ(calledWith(), (std::vector<std::string>{"ShowItems\t" + uri(tree.path("L")) + "/a%20b.txt\t",
                                "ShowItemProperties\t" + uri(tree.path("L")) + "/a%20b.txt\t"}));
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("ERROR: reveal failed: the stand-in refuses (g-dbus-error-quark ")) << lines[0];
    // The reason is kept, as for reveal.
    EXPECT_TRUE(lines[1].starts_with("ERROR: properties dialog failed for " + tree.path("L/a b.txt")
        + ": the stand-in refuses (g-dbus-error-quark ")) << lines[1];
}

}

namespace foldmatch::test {

// A file manager that does not answer in time may still show the dialog: properties answers null then and
// only logs the wait that ran out.
TEST_F(FileManagerTest, PropertiesWithoutATimelyAnswerIsOnlyLogged)
{
    startService("silent");
    tree.write("L/slow.txt", "s");
    tree.mkdir("R");
    auto all = compared();
    EXPECT_TRUE(acted("properties", {{"generation", generation}, {"id", id(all, "slow.txt")}, {"side", "left"}}).is_null());
    EXPECT_EQ(calledWith(), (std::vector<std::string>{"ShowItemProperties\t" + uri(tree.path("L/slow.txt")) + "\t"}));
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("ERROR: properties dialog failed for " + tree.path("L/slow.txt") + ": ")) << lines[0];
}

// The file manager answers a request for an entry that is gone (or now sits behind a link) as if all went
// well and shows nothing: properties finds that itself, tells it and logs it, the name kept on one line.
TEST_F(FileManagerTest, PropertiesOfAnItemGoneSinceTheComparisonIsLogged)
{
    startService("answer");
    tree.write("L/gone\nforged.txt", "g");
    tree.write("L/sub/x.txt", "x");
    tree.write("elsewhere/x.txt", "x");
    tree.mkdir("R");
    auto all = compared();
    std::uint32_t gone = id(all, "gone\nforged.txt"), inLink = id(all, "sub/x.txt");
    ASSERT_EQ(::unlink(tree.path("L/gone\nforged.txt").c_str()), 0);
    std::filesystem::remove_all(tree.path("L/sub"));
    tree.symlink(tree.path("elsewhere"), "L/sub");
    for (std::uint32_t item : {gone, inLink}) {
        EXPECT_EQ(refused("properties", {{"generation", generation}, {"id", item}, {"side", "left"}}),
            "The properties could not be shown: the item is no longer there");
    }
    EXPECT_TRUE(calledWith().empty()) << "the file manager was asked about an entry that is not there";
    EXPECT_EQ(logLines(), (std::vector<std::string>{"ERROR: properties dialog failed for " + tree.path("L/gone\xEF\xBF\xBD" "forged.txt"),
                              "ERROR: properties dialog failed for " + tree.path("L/sub/x.txt")}));
}

namespace {

// Environment variables set, or removed (nullopt), for as long as it lives; a child started meanwhile
// inherits them.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::vector<std::pair<std::string, std::optional<std::string>>> const& values)
    {
        for (auto const& [name, value] : values) {
            char const* old = std::getenv(name.c_str());
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value)
                setEnvironment(name, *value);
            else
                unsetEnvironment(name);
        }
    }
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                setEnvironment(it->first, *it->second);
            else
                unsetEnvironment(it->first);
        }
    }
    ScopedEnvironment(ScopedEnvironment const&) = delete;
    ScopedEnvironment& operator=(ScopedEnvironment const&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// While it lives, this process adopts the orphans of its descendants: a program that a child launched
// and let go (as GIO does) can then be waited for, which tells without a clock whether it ran.
class OrphanAdopter {
public:
    OrphanAdopter() { EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    ~OrphanAdopter() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    OrphanAdopter(OrphanAdopter const&) = delete;
    OrphanAdopter& operator=(OrphanAdopter const&) = delete;

    // Returns once every child of this process, adopted ones too, has ended; fails (instead of hanging
    // the whole program) when one still runs after a minute.
    static void waitForAll()
    {
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            pid_t ended = ::waitpid(-1, nullptr, WNOHANG);
            if (ended < 0 && errno != EINTR)
                return; // no child left
            if (ended > 0)
                continue;
            if (std::chrono::steady_clock::now() > giveUp) {
                ADD_FAILURE() << "a child process still runs after a minute";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// A program for a desktop entry's Exec that only appends its name and its arguments, a line each, to
// `record`.
std::string recorder(std::string const& name, std::string const& record)
{
    return "#!/bin/sh\nprintf '%s\\n' '" + name + "' \"$@\" >> '" + record + "'\n";
}

// The package's own desktop entry with its program replaced by `program`.
std::string ourEntryRunning(std::string const& program)
{
    std::ifstream in(std::string(FOLDMATCH_DATA_DIR) + "/" + DESKTOP_ID);
    EXPECT_TRUE(in) << "no desktop entry named " << DESKTOP_ID << " in " << FOLDMATCH_DATA_DIR;
    std::string out;
    int replaced = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("Exec=foldmatch ")) {
            line = "Exec=" + program + line.substr(std::string_view("Exec=foldmatch").size());
            ++replaced;
        } else if (line.starts_with("TryExec=")) {
            line = "TryExec=" + program;
            ++replaced;
        }
        out += line + "\n";
    }
    EXPECT_EQ(replaced, 2) << "the desktop entry no longer runs foldmatch as expected";
    return out;
}

}

// Without a file manager on the session bus, a folder goes to a program the desktop registers for
// folders. Foldmatch registers itself too (to compare a folder opened with it), but started with the
// folder it only opens a second, empty window: it is passed over, and when no other program is left the
// answer says so.
TEST_F(FileManagerTest, WithoutTheServiceAFolderGoesToAHandlerOtherThanFoldmatch)
{
    tree.write("L/folder/file.txt", "f");
    tree.mkdir("R");
    struct Case {
        char const* name;
        bool otherHandler;
        Json answer;
        std::vector<std::string> started;
        std::vector<std::string> errorsLogged;
    };
    Case const cases[] = {
        {"only Foldmatch takes folders", false,
            {{"error", "The file manager could not be started: No file manager is installed to show folders"}}, {},
            {"ERROR: reveal failed: No file manager is installed to show folders (g-io-error-quark 1)"}},
        // Asked with the folder's URI, GIO starts a program with the folder's path.
        {"Foldmatch is the default, another program takes folders too", true, {{"ok", nullptr}},
            {"other", tree.path("L/folder")}, {}},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const home = "case" + std::to_string(++n);
        std::string const record = tree.path(home + "/started.txt");
        tree.write(home + "/bin/ours", recorder("ours", record));
        tree.chmod(home + "/bin/ours", 0755);
        tree.write(home + "/data/applications/" + DESKTOP_ID, ourEntryRunning(tree.path(home + "/bin/ours")));
        if (c.otherHandler) {
            tree.write(home + "/bin/other", recorder("other", record));
            tree.chmod(home + "/bin/other", 0755);
            tree.write(home + "/data/applications/other-files.desktop",
                "[Desktop Entry]\nType=Application\nName=Other Files\nExec=" + tree.path(home + "/bin/other")
                    + " %U\nMimeType=inode/directory;\n");
        }
        // GIO finds the programs for a type in the index that installing a package rebuilds.
        ProgramRun indexed = runProgram("/usr/bin/update-desktop-database", {tree.path(home + "/data/applications")}, tree.root());
        ASSERT_EQ(indexed.exitCode, 0) << indexed.err;
        tree.write(home + "/config/mimeapps.list", std::string("[Default Applications]\ninode/directory=") + DESKTOP_ID + "\n");
        tree.mkdir(home + "/data-home");

        ScopedEnvironment desktop({{"XDG_DATA_HOME", tree.path(home + "/data-home")},
            {"XDG_DATA_DIRS", tree.path(home + "/data")}, {"XDG_CONFIG_HOME", tree.path(home + "/config")},
            {"XDG_CONFIG_DIRS", tree.path(home + "/config")}, {"XDG_CURRENT_DESKTOP", std::nullopt}});
        startService("absent");
        OrphanAdopter adopter;
        Json answer;
        {
            CommandProcess p(tree.path(home + "/log"));
            Compared compared = compareThrough(p, tree.path("L"), tree.path("R"));
            answer = p.call("reveal",
                {{"generation", compared.generation}, {"id", compared.items.at("folder/file.txt")["id"]}, {"side", "left"}});
            p.closeInput();
            EXPECT_EQ(p.wait(), 0);
        }
        stopService();
        OrphanAdopter::waitForAll();

        answer.erase("id");
        EXPECT_EQ(answer, c.answer);
        std::vector<std::string> started;
        std::istringstream in(readFile(record));
        for (std::string line; std::getline(in, line);)
            started.push_back(line);
        EXPECT_EQ(started, c.started);
        std::vector<std::string> errors;
        std::istringstream log(readFile(tree.path(home + "/log/Foldmatch/foldmatch.log")));
        for (std::string line; std::getline(log, line);)
            if (auto at = line.find(" ERROR: "); at != std::string::npos)
                errors.push_back(line.substr(at + 1));
        EXPECT_EQ(errors, c.errorsLogged);
    }
}

}
