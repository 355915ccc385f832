/*
 * Runs the sync command on real folders and checks its answer, the files and the trash afterwards,
 * the progress events and the log. A test writes a left and a right tree and compares them; the
 * generation of that comparison is kept in the fixture, and run and refusedSync put it into their
 * requests. Files changed between the comparison and the sync stand for edits that the stored
 * result does not know of. The last two tests cover identical files under copy_across and mount
 * points inside the target.
 */
#include "command_fixture.h"

#include "support/file_checks.h"
#include "support/mounts.h"
#include "support/scoped_variable.h"
#include "support/test_trash.h"

#include <filesystem>
#include <future>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace foldmatch::test {

namespace {

// Times are in milliseconds, so DAY is 24 * 60 * 60 * 1000. A whole day is far more than a file
// system's rounding of times, so T0 + DAY is clearly the newer one.
constexpr std::int64_t T0 = 1'700'000'000'000;
constexpr std::int64_t DAY = 86'400'000;

// Every entry below `root` with its type, size, time, inode and content: what a dry run must not change.
std::string digest(std::string const& root)
{
    std::ostringstream out;
    std::vector<std::filesystem::path> paths;
    // The root itself is not among the entries, so its own time is not in the digest.
    // RejectionsComeBeforeAnythingChanges needs that: it has a file copied into the root and
    // deletes it again, which changes the root's time but no entry below it.
    for (auto const& entry : std::filesystem::recursive_directory_iterator(root))
        paths.push_back(entry.path());
    // Directory iteration has no fixed order, so without sorting two digests of the same tree
    // could differ.
    std::sort(paths.begin(), paths.end());
    for (auto const& path : paths) {
        // lstat describes a link itself and not what it points to.
        struct stat st;
        ::lstat(path.c_str(), &st);
        // The inode tells a file from an equal copy put in its place, and the nanoseconds show a
        // write within the same second.
        out << path.string() << ' ' << st.st_mode << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec
            << ' ' << st.st_ino;
        // Only regular files have content to read; the line of a folder ends with its inode.
        if (S_ISREG(st.st_mode))
            out << ' ' << readFile(path);
        out << '\n';
    }
    return out.str();
}

// Gives 0 when the path cannot be examined, so a file that has vanished does not pass for the one
// seen before. An unchanged inode shows that a file was not replaced by a new one, even one with
// equal content.
ino_t inode(std::string const& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The sync command on real trees, with the log in the test's own folder and the test trash.
class SyncTest : public CommandTest {
protected:
    void SetUp() override
    {
        tree.mkdir("log");
        // Has to be set before the first command runs, as logLines reads the log below this
        // folder.
        m_logHome.emplace("LOCALAPPDATA", tree.path("log"));
    }
    // Ends the variable's scope while the tree it points into still exists.
    void TearDown() override { m_logHome.reset(); }

    // A tree with an item of each kind; names carry the test's tag so that trashed entries are told apart.
    void writeMixed(std::string const& tag)
    {
        auto both = [&](std::string const& rel, std::string_view left, std::int64_t lt, std::string_view right, std::int64_t rt) {
            tree.write("L/" + rel, left, lt);
            tree.write("R/" + rel, right, rt);
        };
        // Compared, these give two identical files, one that differs, two items only on the left,
        // two only on the right, and tm, a folder against a file, which no sync may resolve. The
        // new folder holds its file one level further down, so copying it has to create two
        // folders.
        both("same-" + tag + ".txt", "same", T0, "same", T0);
        both("changed-" + tag + ".txt", "left new", T0 + DAY, "right old", T0);
        both("dir/inner-same.txt", "in", T0, "in", T0);
        tree.write("L/dir/left-" + tag + ".txt", "only left", T0);
        tree.write("R/dir/right-" + tag + ".txt", "only right", T0);
        tree.write("L/new-" + tag + "/a/b.txt", "deep", T0);
        tree.write("R/gone-" + tag + "/x.txt", "gone", T0);
        tree.write("L/tm/inside.txt", "folder on the left", T0);
        tree.write("R/tm", "file on the right", T0);
    }

    // Sends a sync that must succeed. The generation is always the stored one, and without ids the
    // request is for 0, the root, which means the whole tree.
    Json run(Json args)
    {
        args["generation"] = generation;
        if (!args.contains("ids"))
            args["ids"] = Json::array({0});
        return ok("sync", args);
    }

    // Sends a sync that must be refused and gives the error text. Unlike run it keeps a generation
    // already in the arguments, so that a test can send an outdated one.
    std::string refusedSync(Json args)
    {
        if (!args.contains("generation"))
            args["generation"] = generation;
        if (!args.contains("ids"))
            args["ids"] = Json::array({0});
        return rejection("sync", args);
    }

    // Call it once the files are written and before any change that the sync is meant to discover
    // by itself. It also makes the ids of earlier comparisons useless.
    std::uint64_t compareTree() { return generation = compare(tree.path("L"), tree.path("R"))["generation"].get<std::uint64_t>(); }

    std::vector<std::string> logLines()
    {
        std::vector<std::string> out;
        std::istringstream in(readFile(tree.path("log/Foldmatch/foldmatch.log")));
        // Lines holding "compare " are dropped, since the comparisons a test makes log their own;
        // "comparison" in an error does not match. The first 20 characters of the others are cut
        // off so that only the text after them is compared, and a shorter line is kept whole
        // because substr throws when it starts past the end.
        for (std::string line; std::getline(in, line);)
            if (line.find("compare ") == std::string::npos)
                out.push_back(line.size() > 20 ? line.substr(20) : line);
        return out;
    }

    // The payloads of the action-progress events so far.
    std::vector<Json> actionEvents()
    {
        // Keeps the order in which the events were sent, so the last element is the final state of
        // the progress.
        std::vector<Json> out;
        for (auto const& [name, payload] : sink.events())
            if (name == "action-progress")
                out.push_back(payload);
        return out;
    }

    std::uint64_t generation = 0;

private:
    std::optional<ScopedVariable> m_logHome;
};

}

TEST_F(SyncTest, DryRunAnswersThePlanAndChangesNothing)
{
    writeMixed("dry");
    compareTree();
    std::string before = digest(tree.path("L")) + digest(tree.path("R"));
    Json plan = run({{"from", "left"}, {"mirror", true}, {"dryRun", true}});
    // Bytes are "only left" 9, "deep" 4 and "left new" 8, 21 together; removals add none. A folder
    // found on one side only is a single row, whatever it holds, so new-dry counts as one copy.
    // The rows under dir and those for whole folders come before the files at the top, and tm is
    // listed among the folders.
    EXPECT_EQ(plan.dump(),
        R"({"copy":2,"replace":1,"remove":2,"bytes":21,"same":2,"conflicts":1,)"
        R"("skipped":{"typeMismatch":1,"unreadable":0,"notListed":0,"sameTime":0},"items":[)"
        R"({"relPath":"dir/left-dry.txt","action":"copy","side":"left"},{"relPath":"dir/right-dry.txt","action":"remove","side":"right"},)"
        R"({"relPath":"gone-dry","action":"remove","side":"right"},{"relPath":"new-dry","action":"copy","side":"left"},)"
        R"({"relPath":"tm","action":"skip","reason":"typeMismatch"},{"relPath":"changed-dry.txt","action":"replace","side":"left"}]})");
    struct Variant {
        char const* name;
        Json args;
    };
    Variant const variants[] = {
        {"newer", {{"from", "newer"}, {"dryRun", true}}},
        {"right, mirror", {{"from", "right"}, {"mirror", true}, {"dryRun", true}}},
        {"left, all statuses", {{"from", "left"}, {"filter", 15}, {"dryRun", true}}},
        {"right, only the only-right bit", {{"from", "right"}, {"mirror", false}, {"filter", 8}, {"dryRun", true}}},
    };
    // These only have to answer with a plan; the digest after the loop then covers all five dry
    // runs at once.
    for (Variant const& v : variants) {
        SCOPED_TRACE(v.name);
        Json answer = run(v.args);
        EXPECT_TRUE(answer.contains("items")) << answer.dump();
    }
    EXPECT_EQ(digest(tree.path("L")) + digest(tree.path("R")), before);
    EXPECT_TRUE(logLines().empty()) << testing::PrintToString(logLines());
    EXPECT_TRUE(actionEvents().empty()) << "a dry run reports no progress";
    EXPECT_FALSE(state.busy->load());
}

// Both ways, a file against a folder and files of equal times are skipped for different reasons, and
// each row says which side it takes from.
TEST_F(SyncTest, DryRunBothWaysTellsTheSkippedKindsApartAndEachRowsSide)
{
    writeMixed("both");
    // Equal times and different sizes: the files differ, but neither is newer, so there is no side
    // to take from.
    tree.write("L/tie-1.txt", "aa", T0);
    tree.write("R/tie-1.txt", "bbb", T0);
    tree.write("L/tie-2.txt", "cc", T0);
    tree.write("R/tie-2.txt", "d", T0);
    tree.write("L/older.txt", "old", T0);
    tree.write("R/older.txt", "newer", T0 + DAY);
    compareTree();
    Json plan = run({{"from", "newer"}, {"dryRun", true}});
    // The folder against the file and the two ties.
    EXPECT_EQ(plan["conflicts"], 3);
    EXPECT_EQ(plan["skipped"].dump(), R"({"typeMismatch":1,"unreadable":0,"notListed":0,"sameTime":2})");
    std::vector<std::string> rows;
    // A skipped row has a reason instead of a side, so either one becomes the last word, as in "tm
    // skip typeMismatch".
    for (Json const& row : plan["items"])
        rows.push_back(row["relPath"].get<std::string>() + " " + row["action"].get<std::string>() + " "
            + (row.contains("side") ? row["side"] : row["reason"]).get<std::string>());
    // Nothing is removed when the newer side wins: gone-both is only on the right and is copied
    // from there, while a mirror from the left would remove it.
    EXPECT_EQ(rows,
        (std::vector<std::string>{"dir/left-both.txt copy left", "dir/right-both.txt copy right", "gone-both copy right",
            "new-both copy left", "tm skip typeMismatch", "changed-both.txt replace left", "older.txt replace right",
            "tie-1.txt skip sameTime", "tie-2.txt skip sameTime"}));
}

TEST_F(SyncTest, DryRunListsAtMostAThousandRowsButCountsThemAll)
{
    // Starting at 10000 gives all names five digits, so their order as text is their order as
    // numbers and row 999 must be f10999. Each file holds one byte, which makes the bytes equal to
    // the count.
    for (int i = 0; i < 1005; ++i)
        tree.write("L/f" + std::to_string(10000 + i), "x", T0);
    tree.mkdir("R");
    compareTree();
    Json plan = run({{"from", "left"}, {"dryRun", true}});
    EXPECT_EQ(plan["copy"], 1005);
    EXPECT_EQ(plan["bytes"], 1005);
    ASSERT_EQ(plan["items"].size(), 1000u);
    EXPECT_EQ(plan["items"][999]["relPath"], "f10999");
}

TEST_F(SyncTest, MirrorFromLeftMakesTheTreesTheSameAndKeepsWhatItReplacesInTheTrash)
{
    writeMixed("mirror");
    compareTree();
    // Taken before the sync, since an identical file that was needlessly copied would show only by
    // a new inode.
    ino_t sameBefore = inode(tree.path("R/same-mirror.txt"));
    ino_t innerBefore = inode(tree.path("R/dir/inner-same.txt"));
    Json outcome = run({{"from", "left"}, {"mirror", true}});
    // Rows of the plan: two copies, one replacement and two removals. The progress below counts
    // single files and folders instead and comes to 7.
    EXPECT_EQ(outcome["done"], 5);
    EXPECT_EQ(outcome["skipped"], 1) << "the file against the folder";
    EXPECT_EQ(outcome["aborted"], false);
    EXPECT_TRUE(outcome["error"].is_null()) << outcome["error"];
    // The refreshed root already shows it; a new comparison agrees.
    EXPECT_EQ(outcome["root"]["summary"].dump(), R"({"same":5,"different":1,"onlyLeft":0,"onlyRight":0})");
    Json again = compare(tree.path("L"), tree.path("R"));
    // The two files that were identical and the three copied ones make five. The folder tm against
    // the file counts once as different, and the file inside it is not counted as only on the
    // left.
    EXPECT_EQ(again["root"]["summary"].dump(), R"({"same":5,"different":1,"onlyLeft":0,"onlyRight":0})");

    EXPECT_EQ(readFile(tree.path("R/changed-mirror.txt")), "left new");
    EXPECT_EQ(readFile(tree.path("R/dir/left-mirror.txt")), "only left");
    EXPECT_EQ(readFile(tree.path("R/new-mirror/a/b.txt")), "deep");
    EXPECT_FALSE(exists(tree.path("R/dir/right-mirror.txt")));
    EXPECT_FALSE(exists(tree.path("R/gone-mirror")));
    EXPECT_EQ(readFile(tree.path("R/tm")), "file on the right") << "a conflict is left alone";
    // Identical files were not touched.
    EXPECT_EQ(inode(tree.path("R/same-mirror.txt")), sameBefore);
    EXPECT_EQ(inode(tree.path("R/dir/inner-same.txt")), innerBefore);
    // What was replaced or removed can be taken back.
    EXPECT_EQ(readFile(TEST_TRASH.files() + "/changed-mirror.txt"), "right old");
    EXPECT_EQ(readFile(TEST_TRASH.files() + "/right-mirror.txt"), "only right");
    // A removed folder goes to the trash whole, with its file inside.
    EXPECT_EQ(readFile(TEST_TRASH.files() + "/gone-mirror/x.txt"), "gone");
    EXPECT_FALSE(exists(TEST_TRASH.files() + "/same-mirror.txt"));
    // The left side is as it was.
    EXPECT_EQ(readFile(tree.path("L/changed-mirror.txt")), "left new");

    // Removals come first and are logged one by one; the two copies and the replacement share one
    // line.
    EXPECT_EQ(logLines(), (std::vector<std::string>{"deleted to recycle bin: " + tree.path("R/dir/right-mirror.txt"),
                              "deleted to recycle bin: " + tree.path("R/gone-mirror"), "copied 3 item(s) left -> right"}));
    auto events = actionEvents();
    ASSERT_FALSE(events.empty());
    // 2 removals; dir/left-mirror.txt; new-mirror, a, b.txt; changed-mirror.txt.
    EXPECT_EQ(events.back()["itemsTotal"], 7);
    EXPECT_EQ(events.back()["itemsDone"], 7);
    // The removals count as items but add no bytes, so these are the three copied files alone.
    EXPECT_EQ(events.back()["bytesTotal"], 9 + 4 + 8);
    EXPECT_EQ(events.back()["bytesDone"], 9 + 4 + 8);
    EXPECT_FALSE(state.busy->load());
}

TEST_F(SyncTest, NewerCopiesEachWayAndLeavesTiesAlone)
{
    tree.write("L/a-newer-left.txt", "left wins", T0 + DAY);
    tree.write("R/a-newer-left.txt", "old", T0);
    tree.write("L/b-newer-right.txt", "old", T0);
    tree.write("R/b-newer-right.txt", "right wins", T0 + DAY);
    tree.write("L/c-tie.txt", "left tie", T0);
    tree.write("R/c-tie.txt", "right tie!", T0);
    tree.write("L/d-only-left.txt", "l", T0);
    tree.write("R/e-only-right.txt", "r", T0);
    compareTree();
    Json outcome = run({{"from", "newer"}});
    // One replacement and one copy in each direction; the tie is the one skipped.
    EXPECT_EQ(outcome["done"], 4);
    EXPECT_EQ(outcome["skipped"], 1);
    EXPECT_TRUE(outcome["error"].is_null()) << outcome["error"];
    EXPECT_EQ(readFile(tree.path("R/a-newer-left.txt")), "left wins");
    EXPECT_EQ(readFile(tree.path("L/b-newer-right.txt")), "right wins");
    EXPECT_EQ(readFile(tree.path("L/c-tie.txt")), "left tie");
    EXPECT_EQ(readFile(tree.path("R/c-tie.txt")), "right tie!");
    EXPECT_EQ(readFile(tree.path("R/d-only-left.txt")), "l");
    EXPECT_EQ(readFile(tree.path("L/e-only-right.txt")), "r");
    EXPECT_EQ(outcome["root"]["summary"].dump(), R"({"same":4,"different":1,"onlyLeft":0,"onlyRight":0})");
    // Each direction gets its own line with its own count, left to right first.
    EXPECT_EQ(logLines(), (std::vector<std::string>{"copied 2 item(s) left -> right", "copied 2 item(s) right -> left"}));
}

TEST_F(SyncTest, AnItemChangedSinceTheComparisonIsLeftAloneAndTold)
{
    tree.write("L/target-changed.txt", "left", T0 + DAY);
    tree.write("R/target-changed.txt", "right", T0);
    tree.write("L/source-changed.txt", "left", T0 + DAY);
    tree.write("R/source-changed.txt", "right", T0);
    tree.write("R/removal-changed.txt", "right only", T0);
    tree.write("L/appeared.txt", "new on the left", T0);
    tree.write("L/fine.txt", "fine", T0 + DAY);
    tree.write("R/fine.txt", "old", T0);
    compareTree();
    // After the comparison: the target of a replacement, a source, an item to remove, and the target of a copy.
    tree.write("R/target-changed.txt", "edited meanwhile", T0);
    // Only the time moves here and the text stays the same, while the edits of the two existing
    // files on the right keep their time and change the size. Either difference alone must count
    // as a change.
    tree.write("L/source-changed.txt", "left", T0 + 2 * DAY);
    tree.write("R/removal-changed.txt", "right only, edited", T0);
    tree.write("R/appeared.txt", "someone else's", T0);
    Json outcome = run({{"from", "left"}, {"mirror", true}});
    // One removal, one copy and three replacements were planned, and done counts them all although
    // only fine.txt went through. What failed has to be read from the error.
    EXPECT_EQ(outcome["done"], 5);
    // Four items fail but the error names one, the first. Removals run before copies, so it is the
    // removal.
    EXPECT_EQ(outcome["error"], "Could not synchronize everything: " + tree.path("R/removal-changed.txt") + ": changed since the comparison");
    EXPECT_EQ(readFile(tree.path("R/target-changed.txt")), "edited meanwhile");
    EXPECT_EQ(readFile(tree.path("R/source-changed.txt")), "right");
    EXPECT_EQ(readFile(tree.path("R/removal-changed.txt")), "right only, edited");
    EXPECT_EQ(readFile(tree.path("R/appeared.txt")), "someone else's");
    EXPECT_EQ(readFile(tree.path("R/fine.txt")), "fine") << "the rest goes on";
    EXPECT_EQ(logLines().back(), "ERROR: sync left -> right failed: " + tree.path("R/removal-changed.txt") + ": changed since the comparison");

    // Each on its own, so that every reason is seen first.
    struct Case {
        std::string file;
        std::string changed; // the path the failure names
    };
    // The first run left all three different, so each can be tried again alone. The path named is
    // the one that changed: the target for target-changed.txt, the source on the left for
    // source-changed.txt, and for appeared.txt, copied from the right, the source that is now
    // gone.
    Case const cases[] = {{"target-changed.txt", tree.path("R/target-changed.txt")}, {"source-changed.txt", tree.path("L/source-changed.txt")},
        {"appeared.txt", tree.path("R/appeared.txt")}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.file);
        compareTree();
        // The ids come with the comparison just made, so they are looked up anew in each round.
        auto all = items(generation);
        // The comparison now sees the change; make one more behind its back.
        if (c.file == "target-changed.txt")
            tree.write("R/target-changed.txt", "edited again", T0 + 5 * DAY);
        else if (c.file == "source-changed.txt")
            tree.write("L/source-changed.txt", "edited again", T0 + 5 * DAY);
        else
            ::unlink(tree.path("R/appeared.txt").c_str());
        // Read after the edit, because it is the edited state that has to survive.
        std::string before = readFile(tree.path("R/" + c.file));
        Json one = run({{"from", c.file == "appeared.txt" ? "right" : "left"}, {"ids", {all.at(c.file)["id"]}}});
        EXPECT_EQ(one["error"], "Could not synchronize everything: " + c.changed + ": changed since the comparison");
        EXPECT_EQ(readFile(tree.path("R/" + c.file)), before);
    }
}

TEST_F(SyncTest, AStopMidwayKeepsWhatWasDoneAndSaysAborted)
{
    // Many small files keep the action going long enough to be stopped between two of them.
    for (int i = 0; i < 4000; ++i)
        tree.write("L/many/f" + std::to_string(i), "0123456789", T0);
    tree.mkdir("R/many");
    compareTree();
    // Runs on a thread of its own, since the call returns only when the action has ended and this
    // thread has to cancel it meanwhile.
    auto running = std::async(std::launch::async, [&] { return run({{"from", "left"}}); });
    for (;;) {
        {
            // The running command sets and clears the action, so it is looked at only under its
            // lock, and it may still be null at first. The inner block gives the lock back before
            // the sleep, so the command is not held up.
            std::lock_guard lock(state.actionLock);
            if (state.action && state.action->itemsDone.load() > 10)
                break;
        }
        // Ends the test if the command is already through; otherwise this loop could wait forever
        // for an action that no longer exists.
        ASSERT_EQ(running.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "finished before it could be stopped";
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_TRUE(commands::InvokeCommand(state, sink, "cancel_action", Json::object()).value().is_null());
    // The cancel answers at once; only this tells when the action has really stopped, so the
    // folder is not read before.
    Json outcome = running.get();
    EXPECT_EQ(outcome["aborted"], true);
    EXPECT_TRUE(outcome["error"].is_null());
    EXPECT_EQ(outcome["done"], 4000);
    // Counted on the disk, because done is the number of planned rows, 4000, even after a stop.
    // The refreshed summary and the log must agree with this count.
    std::size_t copied = 0;
    for (auto const& entry : std::filesystem::directory_iterator(tree.path("R/many"))) {
        // A copy cut off in the middle would fail here, as would a temporary file left behind with
        // other content.
        EXPECT_EQ(readFile(entry.path()), "0123456789") << entry.path() << " is partial or a leftover";
        ++copied;
    }
    EXPECT_GT(copied, 0u);
    EXPECT_LT(copied, 4000u);
    EXPECT_EQ(outcome["root"]["summary"]["same"], copied);
    EXPECT_EQ(logLines().back(), "copied " + std::to_string(copied) + " item(s) left -> right");
    EXPECT_FALSE(state.busy->load());
}

TEST_F(SyncTest, RejectionsComeBeforeAnythingChanges)
{
    // A second tree on another file system, where no trash is available, so that NO_RECYCLE_BIN
    // can be brought about.
    TempTree shm("/dev/shm");
    shm.write("L/a.txt", "new", T0 + DAY);
    shm.write("R/a.txt", "old", T0);
    shm.write("L/only-left.txt", "l", T0);
    shm.write("R/only-right.txt", "r", T0);
    // compareTree would compare the fixture's own tree, so the generation is set by hand for run
    // and refusedSync.
    generation = compare(shm.path("L"), shm.path("R"))["generation"].get<std::uint64_t>();
    std::string before = digest(shm.path("L")) + digest(shm.path("R"));

    struct Case {
        char const* name;
        Json args;
        std::string rejection;
    };
    // Filter 8 picks only what is on the right alone, so with mirror the plan is one removal;
    // without a filter a.txt has to be replaced. Both need the trash, and the other cases fail on
    // their arguments or generation before that.
    Case const cases[] = {
        {"another generation", {{"generation", generation + 1}, {"from", "left"}}, "STALE"},
        {"another generation, dry run", {{"generation", generation + 1}, {"from", "left"}, {"dryRun", true}}, "STALE"},
        {"mirror with newer", {{"from", "newer"}, {"mirror", true}},
            R"(Command "sync": argument "mirror" cannot be true when "from" is "newer".)"},
        {"an unknown side", {{"from", "up"}}, R"(Command "sync": argument "from" must be "left", "right" or "newer".)"},
        {"a filter out of range", {{"from", "left"}, {"filter", 256}}, R"(Command "sync": argument "filter" must be an integer from 0 to 255.)"},
        {"dryRun not a flag", {{"from", "left"}, {"dryRun", 1}}, R"(Command "sync": argument "dryRun" must be true or false.)"},
        // Replacing a.txt needs a trash where there is none.
        {"no trash for a replaced file", {{"from", "left"}}, "NO_RECYCLE_BIN"},
        {"no trash for a removed item", {{"from", "left"}, {"mirror", true}, {"filter", 8}}, "NO_RECYCLE_BIN"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusedSync(c.args), c.rejection);
    }
    // Copying only what is missing needs no trash.
    Json copied = run({{"from", "left"}, {"filter", 4}});
    EXPECT_TRUE(copied["error"].is_null());
    EXPECT_EQ(readFile(shm.path("R/only-left.txt")), "l");
    ::unlink(shm.path("R/only-left.txt").c_str());
    // Covers the refusals as well as the copy, whose file has just been deleted again.
    EXPECT_EQ(digest(shm.path("L")) + digest(shm.path("R")), before);

    // The sync had put only-left.txt into the stored result as copied, so a new comparison is
    // needed to find it missing once more.
    generation = compare(shm.path("L"), shm.path("R"))["generation"].get<std::uint64_t>();
    // Set by hand to stand for another action under way, and cleared by hand below, as no command
    // owns it.
    state.busy->store(true);
    // As for a delete, the trash test comes first.
    EXPECT_EQ(refusedSync({{"from", "left"}}), "NO_RECYCLE_BIN");
    // Filter 4 picks only what is on the left alone; copying that needs no trash, so the request
    // gets as far as the busy flag.
    EXPECT_EQ(refusedSync({{"from", "left"}, {"filter", 4}}), "BUSY");
    // A dry run only reads the stored comparison: it may run beside another action.
    EXPECT_EQ(run({{"from", "left"}, {"dryRun", true}})["copy"], 1);
    state.busy->store(false);
    EXPECT_EQ(digest(shm.path("L")) + digest(shm.path("R")), before);
}

TEST_F(SyncTest, NothingToDoAnswersAtOnce)
{
    tree.write("L/same.txt", "same", T0);
    tree.write("R/same.txt", "same", T0);
    tree.write("R/right-only.txt", "r", T0);
    compareTree();
    // Without mirror the file on the right alone is no work, and nothing is missing there, so the
    // plan is empty. The answer still has the same form, with the root in it.
    Json outcome = run({{"from", "left"}});
    EXPECT_EQ(outcome["done"], 0);
    EXPECT_EQ(outcome["aborted"], false);
    EXPECT_TRUE(outcome["error"].is_null());
    EXPECT_EQ(outcome["root"]["summary"].dump(), R"({"same":1,"different":0,"onlyLeft":0,"onlyRight":1})");
    EXPECT_TRUE(exists(tree.path("R/right-only.txt")));
    EXPECT_TRUE(logLines().empty());
    // With no work there is no action to report, so a client must not wait for a progress event.
    EXPECT_TRUE(actionEvents().empty());
}

TEST_F(SyncTest, CopyAcrossLeavesIdenticalFilesAlone)
{
    tree.write("L/docs/same-s1.txt", "same", T0);
    tree.write("R/docs/same-s1.txt", "same", T0);
    tree.write("L/docs/deeper/same-too-s1.txt", "same too", T0);
    tree.write("R/docs/deeper/same-too-s1.txt", "same too", T0);
    tree.write("L/docs/differs-s1.txt", "left", T0 + DAY);
    tree.write("R/docs/differs-s1.txt", "right", T0);
    tree.write("L/docs/touched-s1.txt", "touched", T0);
    tree.write("R/docs/touched-s1.txt", "touched", T0);
    tree.write("L/docs/new.txt", "new", T0);
    tree.write("L/top-same-s1.txt", "top", T0);
    tree.write("R/top-same-s1.txt", "top", T0);
    compareTree();
    auto all = items(generation);
    // Changed on the right after the comparison: no longer what was found identical, so it is copied over.
    tree.write("R/docs/touched-s1.txt", "touched later", T0 + DAY);
    // Copying an identical file would leave the same text, so only the inode can show that it was
    // passed over.
    ino_t same = inode(tree.path("R/docs/same-s1.txt")), sameToo = inode(tree.path("R/docs/deeper/same-too-s1.txt"));
    ino_t top = inode(tree.path("R/top-same-s1.txt"));

    // One folder and one file are chosen. Identical files have to be found at each depth inside
    // the folder and also when chosen directly.
    Json outcome = ok("copy_across", {{"generation", generation}, {"ids", {all.at("docs")["id"], all.at("top-same-s1.txt")["id"]}}, {"from", "left"}});
    // Counts the two chosen items, not the files below docs, and includes the file that was left
    // alone.
    EXPECT_EQ(outcome["done"], 2);
    EXPECT_TRUE(outcome["error"].is_null()) << outcome["error"];
    EXPECT_EQ(inode(tree.path("R/docs/same-s1.txt")), same);
    EXPECT_EQ(inode(tree.path("R/docs/deeper/same-too-s1.txt")), sameToo);
    EXPECT_EQ(inode(tree.path("R/top-same-s1.txt")), top);
    EXPECT_FALSE(exists(TEST_TRASH.files() + "/same-s1.txt"));
    EXPECT_FALSE(exists(TEST_TRASH.files() + "/same-too-s1.txt"));
    EXPECT_FALSE(exists(TEST_TRASH.files() + "/top-same-s1.txt"));
    EXPECT_EQ(readFile(tree.path("R/docs/differs-s1.txt")), "left");
    EXPECT_EQ(readFile(TEST_TRASH.files() + "/differs-s1.txt"), "right");
    // The stored result calls this pair identical, so the copy must look at the file again before
    // passing over it.
    EXPECT_EQ(readFile(tree.path("R/docs/touched-s1.txt")), "touched");
    EXPECT_EQ(readFile(TEST_TRASH.files() + "/touched-s1.txt"), "touched later");
    EXPECT_EQ(readFile(tree.path("R/docs/new.txt")), "new");
    auto events = actionEvents();
    ASSERT_FALSE(events.empty());
    // Files passed over must not leave the progress short of its totals.
    EXPECT_EQ(events.back()["itemsDone"], events.back()["itemsTotal"]);
    EXPECT_EQ(events.back()["bytesDone"], events.back()["bytesTotal"]);
}

TEST_F(SyncTest, NeverRemovesOrWritesIntoAMountPoint)
{
    FOLDMATCH_REQUIRE_MOUNTS();
    tree.write("L/inside/x-mount.txt", "new", T0 + DAY);
    tree.write("R/inside/x-mount.txt", "old", T0);
    tree.write("L/copied-mount.txt", "copied", T0);
    tree.mkdir("R/mounted");
    // Has the same name as the file to be replaced, so that following the mount would hit this
    // one.
    tree.write("outside/x-mount.txt", "outside", T0);
    // A mount inside the target is no item of the comparison: a mirror does not remove it.
    ScopedMount mounted = ScopedMount::tmpfs(tree.path("R/mounted"));
    ASSERT_TRUE(mounted.ok()) << mounted.error();
    // Written after mounting, so it lies on the mount and not in the folder beneath it.
    tree.write("R/mounted/kept.txt", "on the mount", T0);
    compareTree();
    // A folder of the comparison that became a mount point since.
    ScopedMount swapped = ScopedMount::bind(tree.path("outside"), tree.path("R/inside"));
    // From here on R/inside shows the folder outside the tree, while the stored result still plans
    // to replace x-mount.txt there.
    ASSERT_TRUE(swapped.ok()) << swapped.error();

    Json outcome = run({{"from", "left"}, {"mirror", true}});
    ASSERT_TRUE(outcome["error"].is_string()) << outcome.dump();
    EXPECT_NE(outcome["error"].get<std::string>().find(tree.path("R/inside")), std::string::npos) << outcome["error"];
    EXPECT_EQ(readFile(tree.path("outside/x-mount.txt")), "outside");
    // Replacing moves the old file to the trash first, so the outside file must not turn up there
    // either.
    EXPECT_FALSE(exists(TEST_TRASH.files() + "/x-mount.txt"));
    EXPECT_EQ(readFile(tree.path("R/mounted/kept.txt")), "on the mount");
    EXPECT_EQ(readFile(tree.path("R/copied-mount.txt")), "copied") << "the rest goes on";
}

}
