// delete_items through the commands: to the trash and permanently.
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

// The selection names both a folder and a file inside it. Only the folder is acted on, so two ids
// give a done count of 1 and one log line.
TEST_F(ActionTest, DeleteToTrashTakesOutermostItemsOnly)
{
    tree.write("L/A/b.txt", "b");
    tree.write("L/keep.txt", "k");
    tree.write("R/keep.txt", "k");
    auto all = compared();
    Json outcome = acted("delete_items", {{"generation", generation}, {"ids", {id(all, "A/b.txt"), id(all, "A")}},
        {"side", "left"}, {"permanent", false}});
    // The first 55 characters end inside the key "root", so this compares the order of the leading
    // keys as well as their values.
    EXPECT_EQ(outcome.dump().substr(0, 55), R"({"done":1,"skipped":0,"aborted":false,"error":null,"roo)");
    // The answer carries the tree's new state: keep.txt is the one pair left, and A no longer
    // counts as onlyLeft.
    EXPECT_EQ(outcome["root"]["summary"].dump(), R"({"same":1,"different":0,"onlyLeft":0,"onlyRight":0})");
    EXPECT_FALSE(exists(tree.path("L/A")));
    // The file is found under A in the trash, so the folder was moved whole and b.txt did not get
    // an entry of its own.
    EXPECT_EQ(readFile(TEST_TRASH.files() + "/A/b.txt"), "b");
    EXPECT_EQ(logLines(), std::vector<std::string>{"deleted to recycle bin: " + tree.path("L/A")});
}

// After the comparison L/sub is replaced by a link to a folder holding a file of the same name. A
// delete that followed the path through the link would take that outside file instead.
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
    // The error names L/sub, the part of the path that is no longer a directory, as the cause, and
    // the selected file as what could not be moved.
    EXPECT_EQ(outcome["error"], "Could not delete everything: Cannot move " + tree.path("L/sub/swap-victim-2.txt") + " to the trash: "
            + tree.path("L/sub") + ": Not a directory (os error 20)");
    EXPECT_EQ(readFile(tree.path("outside/swap-victim-2.txt")), "must survive");
    EXPECT_FALSE(exists(TEST_TRASH.files() + "/swap-victim-2.txt"));
    // The other item still goes.
    EXPECT_FALSE(exists(tree.path("L/trashed-beside.txt")));
    EXPECT_EQ(readFile(TEST_TRASH.files() + "/trashed-beside.txt"), "y");
}

// The refusals are tested in order: an outdated generation, then no selected item on that side,
// then no trash, then another action running. Each request but the last also shows that nothing
// was deleted by it.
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
    // One id would do for the refusal; with both, the checks below show that neither file was
    // touched.
    EXPECT_EQ(refused("delete_items", {{"generation", generation}, {"ids", {a, r}}, {"side", "right"}, {"permanent", false}}),
        "NO_RECYCLE_BIN");
    // With an action marked as running, a trash delete is still answered NO_RECYCLE_BIN. Only the
    // permanent one, which needs no trash, gets as far as BUSY.
    state.busy->store(true);
    EXPECT_EQ(refused("delete_items", {{"generation", generation}, {"ids", {a}}, {"side", "right"}, {"permanent", false}}),
        "NO_RECYCLE_BIN");
    EXPECT_EQ(refused("delete_items", {{"generation", generation}, {"ids", {a}}, {"side", "right"}, {"permanent", true}}), "BUSY");
    // The flag must be cleared, or the permanent delete below would be refused as well.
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

// The links sit at two depths, one to a folder and one to a file. Each must be removed as a link,
// without entering or deleting what it points to.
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
    // Root is not held back by permission bits, so the test means something only as an ordinary
    // user.
    if (delegatedToUnprivilegedRun())
        return;
    tree.write("L/ro/deeper/file.txt", "f");
    tree.write("L/ro/file.txt", "f");
    // Mode 0555 lacks the write permission needed to remove a folder's entries, so the delete has
    // to get past it at both levels.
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
    // Only the file is selected, not its folder, so the delete leaves this folder's mode alone and
    // fails, unlike a read-only folder that is itself being deleted.
    tree.chmod("L/2-locked", 0555);
    ASSERT_EQ(::unlink(tree.path("L/4-vanished.txt").c_str()), 0);
    Json outcome = acted("delete_items", {{"generation", generation},
        {"ids", {id(all, "1.txt"), id(all, "2-locked/in.txt"), id(all, "3.txt"), id(all, "4-vanished.txt")}},
        {"side", "left"}, {"permanent", true}});
    std::string failure = tree.path("L/2-locked/in.txt") + ": Permission denied (os error 13)";
    EXPECT_EQ(outcome["error"], "Could not delete everything: " + failure);
    // Done counts the items gone through, not those removed: two deleted, one failed and one
    // already gone make 4.
    EXPECT_EQ(outcome["done"], 4);
    EXPECT_EQ(outcome["aborted"], false);
    EXPECT_FALSE(exists(tree.path("L/1.txt")));
    EXPECT_FALSE(exists(tree.path("L/3.txt")));
    EXPECT_TRUE(exists(tree.path("L/2-locked/in.txt")));
    // The failure is logged after 3.txt although its item came earlier, and the vanished file
    // leaves no line.
    EXPECT_EQ(logLines(), (std::vector<std::string>{"deleted permanently: " + tree.path("L/1.txt"),
                              "deleted permanently: " + tree.path("L/3.txt"), "ERROR: delete permanently failed: " + failure}));
    // Only in.txt is counted; the folder around it, also left, adds nothing.
    EXPECT_EQ(outcome["root"]["summary"]["onlyLeft"], 1);
    // Without write permission on the folder, in.txt could not be removed when the tree is
    // cleared.
    tree.chmod("L/2-locked", 0755);
}

}
