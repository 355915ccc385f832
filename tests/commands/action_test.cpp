// The file actions through the commands: resolving a selection, the outcome, copy_across, and stopping
// a running action.
#include "action_fixture.h"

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

// Calls resolveOnSide straight on the stored tree, so the selection rules are checked without a
// copy being made. An item inside a selected folder is dropped because the folder already covers
// it, and an item missing on the asked side is counted as skipped.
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
    // The root, id 0, resolves to nothing and is not counted as skipped. A repeated id gives one
    // item. With {a, right, 999999} on the right side, A exists on the left alone and makes
    // skipped 1, right.txt is resolved, and the unknown id 999999 vanishes without being counted.
    // Expected ids are written in ascending order, which is why the fifth case needs min and max.
    Case const cases[] = {
        {{0}, engine::Side::Left, {}, 0},
        {{same, same}, engine::Side::Left, {same}, 0},
        {{b, a}, engine::Side::Left, {a}, 0},
        {{right}, engine::Side::Left, {}, 1},
        {{right, same, 999999}, engine::Side::Right, {std::min(same, right), std::max(same, right)}, 0},
        {{a, right, 999999}, engine::Side::Right, {right}, 1},
    };
    // The lock is held to the end of the test because stored is a reference into the shared result
    // slot, not a copy of the tree.
    std::lock_guard lock(state.result->lock);
    engine::ResultTree const& stored = state.result->stored->tree;
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.ids) + (c.side == engine::Side::Left ? " left" : " right"));
        commands::Resolution r = commands::resolveOnSide(stored, c.ids, c.side);
        std::vector<std::uint32_t> got;
        for (auto const& item : r.items) {
            got.push_back(item.id);
            // The path handed to an action must be the one the tree itself gives for that side,
            // since an item may be spelled differently left and right.
            EXPECT_EQ(item.path, stored.sidePath(item.id, c.side).value());
        }
        EXPECT_EQ(got, c.resolved);
        EXPECT_EQ(r.skipped, c.skipped);
    }
    // An item absent on the asked side and an id that does not exist both give an empty answer, so
    // a caller has one case to handle.
    EXPECT_EQ(commands::existingSidePath(stored, a, engine::Side::Left), tree.path("L/A"));
    EXPECT_FALSE(commands::existingSidePath(stored, a, engine::Side::Right));
    EXPECT_FALSE(commands::existingSidePath(stored, 999999, engine::Side::Left));
}

TEST_F(ActionTest, OutcomeJsonKeepsItsKeyOrder)
{
    // The text is compared whole, so both the key order and the nulls count: an empty optional is
    // written as null and its key is not left out.
    commands::ActionOutcome outcome{2, 1, false, std::nullopt, std::nullopt};
    EXPECT_EQ(commands::toJson(outcome).dump(), R"({"done":2,"skipped":1,"aborted":false,"error":null,"root":null,"action":null})");
    outcome.error = "Could not copy everything: x";
    outcome.root = engine::DiffNode{};
    outcome.action = "1700000000000-1-abcd";
    Json j = commands::toJson(outcome);
    EXPECT_EQ(j["error"], "Could not copy everything: x");
    EXPECT_EQ(j["root"]["id"], 0);
    EXPECT_EQ(j["action"], "1700000000000-1-abcd");
    // A JSON type that sorts its keys would put "aborted" first, so this also shows that insertion
    // order survives once the optional fields are filled.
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
    // The comparison pairs Notes.txt with notes.txt although the case differs, and the item is
    // listed under the left spelling. The lookup by "Notes.txt" below depends on that.
    ASSERT_EQ(all.count("Notes.txt"), 1u) << "the two spellings are one item";

    Json outcome = acted("copy_across", {{"generation", generation},
        {"ids", {id(all, "docs"), id(all, "changed.txt"), id(all, "Notes.txt"), id(all, "merge"), id(all, "right-only.txt")}},
        {"from", "left"}});
    // done counts selected items, not files: docs, changed.txt, Notes.txt and merge make 4.
    // right-only.txt has nothing on the left to copy from and makes the 1 skipped.
    EXPECT_EQ(outcome["done"], 4);
    EXPECT_EQ(outcome["skipped"], 1);
    EXPECT_EQ(outcome["aborted"], false);
    EXPECT_TRUE(outcome["error"].is_null());
    EXPECT_EQ(outcome["root"]["summary"].dump(), R"({"same":4,"different":0,"onlyLeft":0,"onlyRight":2})");

    EXPECT_EQ(readFile(tree.path("R/docs/a.txt")), "new folder content");
    EXPECT_EQ(readFile(tree.path("R/changed.txt")), "left version");
    // The copy writes to the name the right side already uses. Writing to the left spelling would
    // leave two files on a file system that tells case apart.
    EXPECT_EQ(readFile(tree.path("R/notes.txt")), "left notes");
    EXPECT_FALSE(exists(tree.path("R/Notes.txt"))) << "a second spelling was created beside the first";
    EXPECT_EQ(readFile(tree.path("R/merge/r.txt")), "r");
    EXPECT_EQ(readFile(tree.path("R/merge/l.txt")), "l");
    struct stat st;
    ASSERT_EQ(::stat(tree.path("R/docs/a.txt").c_str(), &st), 0);
    // Times are written in milliseconds and stat answers in seconds, so 1'600'000'000'000 comes
    // back as 1'600'000'000. A copy that did not carry the time over would show the present time.
    EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
    ASSERT_EQ(::stat(tree.path("R/changed.txt").c_str(), &st), 0);
    // The mask 07777 strips the file type bits and leaves the permissions, which come from the
    // left file and not from the one replaced.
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
    // The last event has to carry the final counts, otherwise a progress display would stay short
    // of its end.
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
    // The bytes are those of the four files copied: 18 in docs/a.txt, 12 in changed.txt, 10 in
    // Notes.txt and 1 in merge/l.txt, 41 in all. Folders count as items but add no bytes.
    EXPECT_EQ(last["bytesTotal"], 18 + 12 + 10 + 1);
    EXPECT_EQ(last["bytesDone"], last["bytesTotal"]);
    // The busy flag must be down once the reply is there, or the next command would be refused
    // with BUSY.
    EXPECT_FALSE(state.busy->load());
}

TEST_F(ActionTest, CopyKeepsLinksAsLinksAndSkipsSpecialFiles)
{
    tree.write("outside/secret.txt", "not to be copied");
    tree.write("L/dir/plain.txt", "p");
    // One link is absolute and leads out of the compared tree, the other is relative. Following
    // the first would bring secret.txt into the right tree.
    tree.symlink(tree.path("outside"), "L/dir/to-outside");
    tree.symlink("plain.txt", "L/dir/to-plain");
    // Opening a pipe for reading blocks until someone writes to it, so a copy that treated it as a
    // plain file would hang here.
    tree.mkfifo("L/dir/pipe");
    tree.mkdir("R");
    auto all = compared();
    Json outcome = acted("copy_across", {{"generation", generation}, {"ids", {id(all, "dir")}}, {"from", "left"}});
    // Leaving the pipe out is not a failure: the outcome carries no error although the folder was
    // not copied entry for entry.
    EXPECT_TRUE(outcome["error"].is_null()) << outcome["error"];
    // readlink adds no terminating zero. The buffer starts zeroed and the call is given one byte
    // less than its size, so the string made from it below ends where the link text ends.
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
    // The same name is a file on the left and a folder on the right, which a copy without
    // replaceOtherKind treats as nothing to copy.
    tree.write("L/kind", "a file on the left");
    tree.write("R/kind/inside.txt", "a folder on the right");
    tree.write("R/right.txt", "r");
    tree.write("L/left.txt", "l");
    auto all = compared();
    std::uint32_t mismatch = id(all, "kind"), right = id(all, "right.txt"), left = id(all, "left.txt");

    // The generation is judged first: left.txt could be copied, and the request is still refused
    // as STALE.
    EXPECT_EQ(refused("copy_across", {{"generation", generation + 1}, {"ids", {left}}, {"from", "left"}}), "STALE");
    EXPECT_EQ(refused("copy_across", {{"generation", generation}, {"ids", {mismatch, right}}, {"from", "left"}}),
        "Nothing to copy: none of the selected items exist on the left side.");
    // Selecting the root resolves to no items, so it gets the same answer as a selection that is
    // missing on the side. The text names the side asked for.
    EXPECT_EQ(refused("copy_across", {{"generation", generation}, {"ids", {0}}, {"from", "right"}}),
        "Nothing to copy: none of the selected items exist on the right side.");
    // Raising the flag by hand stands for another operation in progress, without the timing a real
    // one would bring.
    state.busy->store(true);
    // Nothing to do is told before BUSY; BUSY before anything is touched.
    EXPECT_EQ(refused("copy_across", {{"generation", generation}, {"ids", {mismatch}}, {"from", "left"}}),
        "Nothing to copy: none of the selected items exist on the left side.");
    EXPECT_EQ(refused("copy_across", {{"generation", generation}, {"ids", {left}}, {"from", "left"}}), "BUSY");
    // A refused command must leave the flag up, since it belongs to the operation that raised it.
    // Clearing it would let a second action start beside the first.
    EXPECT_TRUE(state.busy->load());
    EXPECT_FALSE(exists(tree.path("R/left.txt")));
    state.busy->store(false);
    // Refusals leave no log line; the log holds actions that were really begun.
    EXPECT_TRUE(logLines().empty());
}

// A file against a folder is copied only when asked, the other kind going to the trash whole.
TEST_F(ActionTest, CopyReplacesTheOtherKindOnlyWhenAsked)
{
    tree.write("L/file-for-folder", "a file now");
    tree.write("R/file-for-folder/inside.txt", "was a folder");
    tree.write("L/folder-for-file/a.txt", "a folder now");
    tree.write("L/folder-for-file/sub/b.txt", "deeper");
    tree.write("R/folder-for-file", "was a file");
    auto all = compared();
    // Both directions of the mismatch go in one selection: a file that replaces a folder and a
    // folder that replaces a file.
    Json ids = {id(all, "file-for-folder"), id(all, "folder-for-file")};

    EXPECT_EQ(acted("copy_check", {{"generation", generation}, {"ids", ids}, {"from", "left"}}), Json::array())
        << "without the flag nothing is written, so nothing is in the way";
    EXPECT_EQ(refused("copy_across", {{"generation", generation}, {"ids", ids}, {"from", "left"}}),
        "Nothing to copy: none of the selected items exist on the left side.");
    EXPECT_EQ(readFile(tree.path("R/folder-for-file")), "was a file");

    Json outcome = acted("copy_across", {{"generation", generation}, {"ids", ids}, {"from", "left"}, {"replaceOtherKind", true}});
    EXPECT_TRUE(outcome["error"].is_null()) << outcome["error"];
    EXPECT_EQ(outcome["done"], 2);
    EXPECT_EQ(outcome["skipped"], 0);
    // After the refresh the three files count as same: file-for-folder, folder-for-file/a.txt and
    // folder-for-file/sub/b.txt. The right side's old contents are gone from the tree.
    EXPECT_EQ(outcome["root"]["summary"].dump(), R"({"same":3,"different":0,"onlyLeft":0,"onlyRight":0})");
    EXPECT_EQ(readFile(tree.path("R/file-for-folder")), "a file now");
    EXPECT_EQ(readFile(tree.path("R/folder-for-file/a.txt")), "a folder now");
    EXPECT_EQ(readFile(tree.path("R/folder-for-file/sub/b.txt")), "deeper");
    // The folder moves to the trash under its own name with its contents inside, so the replaced
    // side can be restored as it was.
    EXPECT_EQ(readFile(TEST_TRASH.files() + "/file-for-folder/inside.txt"), "was a folder");
    EXPECT_EQ(readFile(TEST_TRASH.files() + "/folder-for-file"), "was a file");
}

// A file target edited since the comparison, or an item whose source changed since, is left as it is and
// reported; the other items still go. A folder facing a file was never walked (nothing of its contents was shown), so, as a delete of it
// would, the copy takes it whole while it is still a folder with no mount point inside, and the trash
// keeps all of it.
TEST_F(ActionTest, CopyOfTheOtherKindLeavesATargetChangedSinceAlone)
{
    tree.write("L/edited-since/a.txt", "a folder");
    tree.write("R/edited-since", "a file");
    tree.write("L/grown-since", "a file");
    tree.write("R/grown-since/inside.txt", "a folder");
    tree.write("L/became-a-file", "a file");
    tree.write("R/became-a-file/inside.txt", "a folder");
    tree.write("L/source-gone/a.txt", "a folder");
    tree.write("R/source-gone", "a file that stays");
    tree.write("L/source-linked/a.txt", "a folder");
    tree.write("R/source-linked", "a file that stays too");
    auto all = compared();
    // The new text and the new time both differ from what the comparison recorded for this file.
    tree.write("R/edited-since", "a file, edited since", 1'800'000'000'000);
    tree.write("R/grown-since/added.txt", "added since");
    std::filesystem::remove_all(tree.path("R/became-a-file"));
    tree.write("R/became-a-file", "a file now, not the folder compared");
    // The sources changed (gone; a folder swapped for a link): the targets must not go for nothing.
    std::filesystem::remove_all(tree.path("L/source-gone"));
    std::filesystem::remove_all(tree.path("L/source-linked"));
    // The name L/source-linked exists again, but as a link. A check that merely asked whether the
    // source exists would let the right file go to the trash.
    tree.symlink(tree.path("L/grown-since"), "L/source-linked");
    Json outcome = acted("copy_across", {{"generation", generation},
        {"ids", {id(all, "edited-since"), id(all, "grown-since"), id(all, "became-a-file"), id(all, "source-gone"), id(all, "source-linked")}},
        {"from", "left"},
        {"replaceOtherKind", true}});
    // The error names edited-since alone, although became-a-file, source-gone and source-linked
    // were left in place as well. A test that wants to know what happened to an item has to look
    // at the disk.
    EXPECT_EQ(outcome["error"], "Could not copy everything: " + tree.path("R/edited-since") + ": changed since the comparison");
    EXPECT_EQ(readFile(tree.path("R/edited-since")), "a file, edited since");
    EXPECT_EQ(readFile(tree.path("R/became-a-file")), "a file now, not the folder compared");
    // The one item that still qualifies is copied although the others were refused.
    EXPECT_EQ(readFile(tree.path("R/grown-since")), "a file");
    EXPECT_FALSE(exists(TEST_TRASH.files() + "/edited-since"));
    EXPECT_FALSE(exists(TEST_TRASH.files() + "/became-a-file"));
    EXPECT_EQ(readFile(tree.path("R/source-gone")), "a file that stays");
    EXPECT_EQ(readFile(tree.path("R/source-linked")), "a file that stays too");
    EXPECT_FALSE(exists(TEST_TRASH.files() + "/source-gone"));
    EXPECT_FALSE(exists(TEST_TRASH.files() + "/source-linked"));
    // added.txt appeared after the comparison and was in no listing. It has to be in the trash
    // with the rest of the folder, not deleted.
    EXPECT_EQ(readFile(TEST_TRASH.files() + "/grown-since/added.txt"), "added since");
}

TEST_F(ActionTest, CopyStopsBeforeCopyingWhenAFolderCannotBeCreated)
{
    tree.write("L/docs/a.txt", "a");
    tree.write("L/b.txt", "b");
    // The folder exists at the comparison, so docs is an item with both sides present when the
    // copy is asked for.
    tree.mkdir("R/docs");
    auto all = compared();
    // Since the comparison, a file has taken the folder's place.
    ASSERT_EQ(::rmdir(tree.path("R/docs").c_str()), 0);
    tree.write("R/docs", "a file where the folder would go");
    // docs/a.txt needs the folder R/docs while b.txt goes straight into the root. The failure over
    // the first must also keep the second from being copied.
    Json outcome = acted("copy_across", {{"generation", generation}, {"ids", {id(all, "docs/a.txt"), id(all, "b.txt")}}, {"from", "left"}});
    // The comparison stops at the colon, because the rest is the system's own wording.
    std::string expected = "Could not copy everything: Cannot create " + tree.path("R/docs") + ": ";
    EXPECT_EQ(outcome["error"].get<std::string>().substr(0, expected.size()), expected) << outcome["error"];
    // done gives the 2 resolved items even though the copy wrote none of them. Read it together
    // with error, not as a count of files written.
    EXPECT_EQ(outcome["done"], 2);
    EXPECT_EQ(outcome["aborted"], false);
    EXPECT_FALSE(outcome["root"].is_null());
    EXPECT_FALSE(exists(tree.path("R/b.txt"))) << "nothing is copied when a destination cannot be made";
    EXPECT_EQ(readFile(tree.path("R/docs")), "a file where the folder would go");
    // The first 28 characters end inside the word after "right", which is enough to tell a failure
    // line from a "copied" line.
    EXPECT_EQ(logLines().back().substr(0, 28), "ERROR: copy left -> right fa");
}

// Every entry below `folder`, as paths relative to it.
std::set<std::string> entriesBelow(std::string const& folder)
{
    std::set<std::string> out;
    // Links to folders are listed but not entered, as the iterator is not told to follow them. A
    // missing folder throws, so the callers pass folders that exist.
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
    // In the first case the target file exists on both sides, and writing through the link would
    // replace outside/swap-victim.txt. In the second R/a/b is missing, and creating it through the
    // link would make a folder b in outside.
    Case const cases[] = {
        {"the target's folder became a link", "a/swap-victim.txt", "R/a/swap-victim.txt", "R/a"},
        {"a missing folder's parent became a link", "a/b/swap-victim.txt", "R/a/other.txt", "R/a/b"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each case keeps the swapped link of one case out of the comparison of
        // the next.
        TempTree t;
        t.write(std::string("L/") + c.item, "new");
        t.write(c.rightBefore, "old");
        t.write("outside/swap-victim.txt", "outside");
        auto all = compared(t.root());
        // The swap comes after the comparison, so the stored tree still describes R/a as a real
        // folder.
        std::filesystem::remove_all(t.path("R/a"));
        t.symlink(t.path("outside"), "R/a");
        Json outcome = acted("copy_across", {{"generation", generation}, {"ids", {id(all, c.item)}}, {"from", "left"}});
        // Error 20 is ENOTDIR on Linux: a link in a folder's place counts as not being a folder,
        // even though it leads to one.
        EXPECT_EQ(outcome["error"], "Could not copy everything: Cannot create " + t.path(c.failedFolder) + ": Not a directory (os error 20)");
        EXPECT_EQ(outcome["done"], 1);
        EXPECT_EQ(entriesBelow(t.path("outside")), std::set<std::string>{"swap-victim.txt"});
        EXPECT_EQ(readFile(t.path("outside/swap-victim.txt")), "outside");
        EXPECT_FALSE(exists(TEST_TRASH.files() + "/swap-victim.txt")) << "the outside file was replaced";
    }
}

TEST_F(ActionTest, CancelledCopyKeepsWhatWasDoneAndSaysAborted)
{
    // The number of files gives the stop time to arrive before the copy is through. The known
    // ten-byte content shows further down whether a file was cut short.
    for (int i = 0; i < 4000; ++i)
        tree.write("L/many/f" + std::to_string(i), "0123456789");
    tree.mkdir("R");
    auto all = compared();
    // The command returns when the copy has ended, so it runs on a thread of its own and leaves
    // this one free to send the stop.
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
        // A stop may fall between files but not leave half of one: each file present must have its
        // full ten bytes.
        EXPECT_EQ(readFile(entry.path()), "0123456789") << entry.path();
        ++copied;
    }
    // Both bounds are needed: above 0 shows that the copy had begun, below 4000 that the stop cut
    // it short.
    EXPECT_GT(copied, 0u);
    EXPECT_LT(copied, 4000u);
    // The refresh sees what was copied.
    EXPECT_EQ(outcome["root"]["summary"]["same"], copied);
    // The folder was not copied whole: the line says what was.
    EXPECT_EQ(logLines().back(), "copied 0 item(s) left -> right");
    // With no action running, cancel_action still answers null and is not refused, so a stop that
    // comes too late does no harm.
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
    // A fatal failure inside a helper ends the helper alone. The macro ends the test as well, so
    // it does not go on without a running copy.
    ASSERT_NO_FATAL_FAILURE(waitUntilUnderWay(copy));
    ASSERT_TRUE(commands::stopActionsAndWait(state));
    // The log is read before copy.get(), because get() waits for the command itself and would hide
    // a wait that had ended too early.
    EXPECT_EQ(logLines(), std::vector<std::string>{"copied 0 item(s) left -> right"}) << "the wait ended before the bookkeeping";
    Json outcome = copy.get();
    EXPECT_EQ(outcome["aborted"], true);
    std::size_t copied = entriesBelow(tree.path("R/many")).size();
    EXPECT_LT(copied, 4000u);

    // The item is looked up in the tree as it stands after the first copy, not in the map read
    // before it.
    Json again = acted("copy_across", {{"generation", generation}, {"ids", {id(items(generation), "many")}}, {"from", "left"}});
    EXPECT_EQ(again["aborted"], true);
    EXPECT_EQ(entriesBelow(tree.path("R/many")).size(), copied) << "an action begun after the end was asked for copied";
    // A limit of zero leaves no time for waiting, so this succeeds because nothing is running any
    // more.
    EXPECT_TRUE(commands::stopActionsAndWait(state, std::chrono::milliseconds(0))) << "no action runs";
}

// Whether this process holds `folder`, or a folder inside it, open.
bool heldOpen(std::string const& folder)
{
    // With an error code given, a /proc folder that cannot be opened makes an empty loop and the
    // answer false, not an exception.
    std::error_code ec;
    for (auto const& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        // A descriptor can be closed between the listing and the reading of its link; such an
        // entry sets ec and is passed over. The added "/" keeps a folder "big" from matching a
        // neighbour named "bigger".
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
    // The item's own folder, plus 300 folders that each count once and hold 100 files: 1 + 300 *
    // 101 = 30301 entries.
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
    // The loop polls without sleeping, so as not to miss the count. The assertion inside ends it
    // if the copy finishes first; otherwise it would spin for ever.
    while (!heldOpen(tree.path("L/deep/big")))
        ASSERT_EQ(copy.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "finished before it could be stopped";
    {
        // The pointer is copied under actionLock while the action runs. Sharing ownership keeps
        // the counters readable after the action has ended.
        std::lock_guard lock(state.actionLock);
        progress = state.action;
    }
    ASSERT_TRUE(progress);
    EXPECT_TRUE(commands::InvokeCommand(state, window, "cancel_action", Json::object()).value().is_null());
    Json outcome = copy.get();
    EXPECT_EQ(outcome["aborted"], true);
    EXPECT_TRUE(outcome["error"].is_null());
    // A total below 30301 shows that the count itself was cut short, not merely the copying after
    // it.
    EXPECT_LT(progress->itemsTotal.load(), ENTRIES) << "the count went on after the stop";
    EXPECT_EQ(entriesBelow(tree.path("R")), std::set<std::string>{}) << "a stopped count wrote something";
    EXPECT_EQ(logLines().back(), "copied 0 item(s) left -> right");
}

}
