// history and undo through the commands, on the trees copy_across, delete_items and sync changed.
#include "action_fixture.h"

#include "base/messages.h"
#include "platform/fs/undo.h"
#include "support/file_checks.h"
#include "support/tree_digest.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>

namespace foldmatch::test {

namespace {

// Times are in milliseconds, so a day is 24 * 60 * 60 * 1000. "new a" and "old a" are both five
// bytes long; the day between their files is what lets a comparison by size and time tell them
// apart.
constexpr std::int64_t T0 = 1'700'000'000'000;
constexpr std::int64_t DAY = 86'400'000;

// The file actions with the test's own trash too, so that the trash holds only what this test put there.
class UndoTest : public ActionTest {
protected:
    void SetUp() override
    {
        // The desktop trash lives in $XDG_DATA_HOME/Trash, so with the variable pointing into the
        // tree, the commands and trashNames() look at the same folder. It has to be in place
        // before a test's first action.
        ActionTest::SetUp();
        tree.mkdir("data");
        m_dataHome.emplace("XDG_DATA_HOME", tree.path("data"));
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp(): the variable goes back first, while the tree it
        // points into is still there.
        m_dataHome.reset();
        ActionTest::TearDown();
    }

    std::string sides() { return treeDigest(tree.path("L")) + "----\n" + treeDigest(tree.path("R")); }
    std::vector<std::string> trashNames()
    {
        // The files folder need not exist while nothing has been trashed; that case counts as an
        // empty trash rather than an error.
        std::string files = tree.path("data/Trash/files");
        return exists(files) ? namesIn(files) : std::vector<std::string>{};
    }

    // The history's entry of the action `id`.
    Json entry(std::string const& id)
    {
        // The history is asked for again on each call, so two calls around an undo can give
        // different answers for the same id.
        Json history = acted("history", Json::object());
        for (Json const& action : history["actions"])
            if (action["id"] == id)
                return action;
        // ADD_FAILURE does not end the test. It is needed because the null value returned next
        // would satisfy the callers' is_null() checks, and a missing entry could pass for one that
        // was not undone.
        ADD_FAILURE() << "no " << id << " in the history: " << history.dump();
        return Json();
    }

    Json undo(Json args = Json::object())
    {
        // For undos that are expected to run to their end. One that is to be cancelled must go
        // through acted() directly, as aborted is required to be false here. Without arguments the
        // command picks the action itself.
        Json answer = acted("undo", args);
        EXPECT_TRUE(answer["error"].is_null()) << answer["error"];
        EXPECT_EQ(answer["aborted"], false);
        return answer;
    }

private:
    // Optional because the variable can be set only once SetUp() has made the folder, and has to
    // be released at a chosen point in TearDown().
    std::optional<ScopedVariable> m_dataHome;
};

}

// Each action taken back by undo, the undo taken back in turn, and the history saying which is in force.
TEST_F(UndoTest, EachActionIsUndoneAndRedoneThroughTheCommands)
{
    // `act` gets the compared items because ids exist only after the trees are written and
    // compared. `restored` is the number of recorded changes, which here equals created + replaced
    // + trashed: 4 + 1 + 0 = 5 in the first case, 4 + 1 + 2 = 7 in the last.
    struct Case {
        char const* name;
        std::function<void(TempTree&)> write;
        std::function<Json(std::map<std::string, Json> const&)> act;
        char const* kind;
        Json counts;
        std::uint64_t restored;
    };
    // The generation is read when a case runs, not when the table is built; at that point the loop
    // has just compared the trees of that case.
    auto run = [this](std::string_view command, Json args) {
        args["generation"] = generation;
        return acted(command, args);
    };
    Case const cases[] = {
        {"a copy that replaces and merges",
            [](TempTree& t) {
                t.write("L/a.txt", "new a", T0 + DAY);
                t.write("R/a.txt", "old a", T0);
                t.write("L/only-left.txt", "only left", T0);
                t.write("L/both/new.txt", "new in a folder on both sides", T0);
                t.write("L/both/made/deep.txt", "deep", T0);
                t.write("R/both/only-right.txt", "stays", T0);
            },
            [&](std::map<std::string, Json> const& all) {
                // Created are only-left.txt, both/new.txt, the folder both/made and
                // both/made/deep.txt. The folder `both` exists on the two sides, so it is merged
                // and not counted. The old a.txt counts as replaced, not as trashed.
                return run("copy_across",
                    {{"ids", {id(all, "a.txt"), id(all, "only-left.txt"), id(all, "both")}}, {"from", "left"}});
            },
            "copy", {{"created", 4}, {"replaced", 1}, {"trashed", 0}}, 5},
        {"a copy that replaces a file with a folder and a folder with a file",
            [](TempTree& t) {
                t.write("L/kind", "a file now", T0);
                t.write("R/kind/inside.txt", "was a folder", T0);
                t.write("L/dir/a.txt", "a folder now", T0);
                t.write("R/dir", "was a file", T0);
            },
            [&](std::map<std::string, Json> const& all) {
                // An item that gives way to one of the other kind is counted as trashed, and its
                // successor as created, so replaced stays 0 although both names were taken before.
                return run("copy_across", {{"ids", {id(all, "kind"), id(all, "dir")}}, {"from", "left"}, {"replaceOtherKind", true}});
            },
            // kind, dir, dir/a.txt made; the folder kind and the file dir to the trash
            "copy", {{"created", 3}, {"replaced", 0}, {"trashed", 2}}, 5},
        {"a trash delete of a folder of a thousand files",
            [](TempTree& t) {
                for (int i = 0; i < 1000; ++i)
                    t.write("L/big/f" + std::to_string(i), std::to_string(i), T0 + i);
                t.write("L/big/sub/last.txt", "last", T0);
                t.write("R/keep.txt", "keep", T0);
            },
            [&](std::map<std::string, Json> const& all) {
                // The folder goes to the trash in one move, so its 1001 files and the folder sub
                // make a single change: trashed is 1, and the undo restores 1.
                return run("delete_items", {{"ids", {id(all, "big")}}, {"side", "left"}, {"permanent", false}});
            },
            "delete", {{"created", 0}, {"replaced", 0}, {"trashed", 1}}, 1},
        {"a mirror synchronization from the left",
            [](TempTree& t) {
                t.write("L/same.txt", "same", T0);
                t.write("R/same.txt", "same", T0);
                t.write("L/changed.txt", "left new", T0 + DAY);
                t.write("R/changed.txt", "right old", T0);
                t.write("L/dir/left-only.txt", "only left", T0);
                t.write("R/dir/right-only.txt", "only right", T0);
                t.write("L/new/a/b.txt", "deep", T0);
                t.write("R/gone/x.txt", "gone", T0);
            },
            [&](std::map<std::string, Json> const&) {
                // Id 0 is the root, so the whole tree is synchronized. same.txt is equal on both
                // sides and appears in none of the counts.
                return run("sync", {{"ids", {0}}, {"from", "left"}, {"mirror", true}});
            },
            // new, new/a, new/a/b.txt, dir/left-only.txt; changed.txt; dir/right-only.txt, gone
            "sync", {{"created", 4}, {"replaced", 1}, {"trashed", 2}}, 7},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with empty sides and an empty trash. The history is not cleared, so the
        // actions of earlier cases stay in it and entries are looked up by id.
        std::filesystem::remove_all(tree.path("L"));
        std::filesystem::remove_all(tree.path("R"));
        std::filesystem::remove_all(tree.path("data/Trash"));
        c.write(tree);
        tree.mkdir("L");
        tree.mkdir("R");
        auto all = compared();
        std::string before = sides();

        Json outcome = c.act(all);
        // These two stop the test on failure, because the conversion of the action to a string
        // below throws on null.
        ASSERT_TRUE(outcome["error"].is_null()) << outcome["error"];
        ASSERT_TRUE(outcome["action"].is_string()) << outcome.dump();
        std::string action = outcome["action"];
        std::string after = sides();
        // Without this an action that did nothing would pass: before and after would be equal, and
        // so would every later comparison with them.
        ASSERT_NE(after, before);
        Json listed = entry(action);
        EXPECT_EQ(listed["kind"], c.kind);
        EXPECT_EQ(listed["ended"], "done");
        EXPECT_EQ(listed["counts"], c.counts);
        EXPECT_EQ(listed["undoable"], true);
        EXPECT_TRUE(listed["undoneBy"].is_null());
        EXPECT_TRUE(listed["undoes"].is_null());
        EXPECT_EQ(listed["left"], tree.path("L"));

        // The comparison it was made from, given, comes back compared again.
        Json undone = undo({{"action", action}, {"generation", generation}});
        EXPECT_EQ(sides(), before);
        EXPECT_EQ(undone["undid"], action);
        EXPECT_EQ(undone["kind"], c.kind);
        EXPECT_EQ(undone["restored"], c.restored);
        EXPECT_EQ(undone["kept"], Json::array());
        EXPECT_FALSE(undone.contains("done"));
        EXPECT_FALSE(undone.contains("skipped"));
        ASSERT_TRUE(undone["action"].is_string());
        ASSERT_TRUE(undone["root"].is_object()) << undone.dump();
        // The answer to the action showed the trees as the action left them, so the same summary
        // here would mean the comparison was not brought up to date. The next check holds it
        // against a comparison made from scratch.
        EXPECT_NE(undone["root"]["summary"], outcome["root"]["summary"]);
        EXPECT_EQ(undone["root"]["summary"], compare(tree.path("L"), tree.path("R"))["root"]["summary"]);
        // Its progress is reported as a copy's: one item a change of the record.
        auto events = window.events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().first, "action-progress");
        EXPECT_EQ(events.back().second["itemsDone"], c.restored);
        EXPECT_EQ(events.back().second["itemsTotal"], c.restored);
        std::string undoId = undone["action"];
        // The link is kept in both directions: the action names the undo that took it back, and
        // the undo names the action. The undo can itself be undone, which is how a redo works.
        EXPECT_EQ(entry(action)["undoneBy"], undoId);
        EXPECT_EQ(entry(action)["undoable"], false);
        EXPECT_EQ(entry(undoId)["undoes"], action);
        EXPECT_EQ(entry(undoId)["kind"], "undo");
        EXPECT_EQ(entry(undoId)["undoable"], true);
        // What the action had made is moved to the trash by the undo, so that a redo can fetch it.
        // The trash standard pairs files/NAME with info/NAME.trashinfo, and neither move may leave
        // a file without its partner.
        for (std::string const& name : trashNames())
            EXPECT_TRUE(exists(tree.path("data/Trash/info/" + name + ".trashinfo"))) << name;

        // Without a generation the answer carries no comparison.
        Json redone = undo({{"action", undoId}});
        EXPECT_EQ(sides(), after);
        EXPECT_TRUE(redone["root"].is_null());
        EXPECT_EQ(redone["kind"], "undo");
        EXPECT_EQ(redone["kept"], Json::array());
        std::string redoId = redone["action"];
        // Taking back the undo puts the action in force again: its undoneBy is cleared and it can
        // be undone once more, while the first undo now carries the id of the redo.
        EXPECT_TRUE(entry(action)["undoneBy"].is_null());
        EXPECT_EQ(entry(action)["undoable"], true);
        EXPECT_EQ(entry(undoId)["undoneBy"], redoId);
        EXPECT_EQ(entry(undoId)["undoable"], false);
        EXPECT_EQ(entry(redoId)["undoes"], undoId);

        // Without an id: the newest action that is not an undo.
        EXPECT_EQ(undo()["undid"], action);
        // The history now holds two newer entries, undoId and redoId, but both are undos and are
        // passed over. The action qualifies because the redo put it back in force.
        EXPECT_EQ(sides(), before);
    }
}

TEST_F(UndoTest, TheHistoryListsNewestFirstWithEveryField)
{
    tree.write("L/a.txt", "a", T0);
    tree.write("L/b.txt", "b", T0);
    tree.mkdir("R");
    // With no action yet the list is present and empty, not null or left out.
    EXPECT_EQ(acted("history", Json::object()), Json({{"actions", Json::array()}}));
    auto all = compared();
    std::string first = acted("copy_across", {{"generation", generation}, {"ids", {id(all, "a.txt")}}, {"from", "left"}})["action"];
    // Compared again, so that the second copy gets ids and a generation that match the trees after
    // the first one.
    all = compared();
    std::string second = acted("copy_across", {{"generation", generation}, {"ids", {id(all, "b.txt")}}, {"from", "left"}})["action"];
    Json actions = acted("history", Json::object())["actions"];
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0]["id"], second);
    EXPECT_EQ(actions[1]["id"], first);
    Json one = actions[1];
    // The time cannot be known beforehand, so it is checked roughly and removed. The rest is
    // compared as a whole, which also fails on a field that was added or lost.
    EXPECT_GT(one["time"].get<std::int64_t>(), T0);
    one.erase("time");
    EXPECT_EQ(one, Json({{"id", first}, {"kind", "copy"}, {"left", tree.path("L")}, {"right", tree.path("R")}, {"ended", "done"},
                       {"counts", {{"created", 1}, {"replaced", 0}, {"trashed", 0}}}, {"undoable", true}, {"undoneBy", nullptr},
                       {"undoes", nullptr}}));
}

TEST_F(UndoTest, WhatChangedSinceIsListedInTheAnswerAndLeftAsItIs)
{
    tree.write("L/made.txt", "made", T0);
    tree.write("L/folder/in.txt", "in", T0);
    tree.write("L/a.txt", "new a", T0 + DAY);
    tree.write("R/a.txt", "old a", T0);
    auto all = compared();
    std::string action = acted("copy_across",
        {{"generation", generation}, {"ids", {id(all, "made.txt"), id(all, "folder"), id(all, "a.txt")}}, {"from", "left"}})["action"];
    // Three kinds of meddling: a copied file is edited, a copied folder gets a file the copy did
    // not make, and the replaced a.txt vanishes from the trash together with its info file.
    tree.write("R/made.txt", "edited since", T0 + 2 * DAY);
    tree.write("R/folder/mine.txt", "put there since", T0);
    std::filesystem::remove(tree.path("data/Trash/files/a.txt"));
    std::filesystem::remove(tree.path("data/Trash/info/a.txt.trashinfo"));
    std::string meddled = treeDigest(tree.path("R"));

    Json undone = undo({{"action", action}});
    // The copy recorded four changes: made.txt, folder, folder/in.txt and a.txt. One is taken
    // back, and the other three must turn up in kept.
    EXPECT_EQ(undone["restored"], 1); // folder/in.txt
    Json kept = undone["kept"];
    // Sorted by path, so the check does not depend on the order in which the undo came across
    // them.
    std::sort(kept.begin(), kept.end(), [](Json const& a, Json const& b) { return a["path"] < b["path"]; });
    EXPECT_EQ(kept, Json::array({{{"path", tree.path("R/a.txt")}, {"reason", "gone-from-trash"}},
                                  {{"path", tree.path("R/folder")}, {"reason", "changed"}},
                                  {{"path", tree.path("R/made.txt")}, {"reason", "changed"}}}));
    // The new a.txt stays: without the old one to put back, its name is not left empty.
    EXPECT_EQ(readFile(tree.path("R/a.txt")), "new a");
    EXPECT_EQ(readFile(tree.path("R/made.txt")), "edited since");
    // in.txt is taken back although its folder cannot be: the folder still holds mine.txt and is
    // reported as changed.
    EXPECT_EQ(namesIn(tree.path("R/folder")), std::vector<std::string>{"mine.txt"});
    // The copied in.txt was moved to the trash, not deleted. The a.txt and made.txt that were kept
    // must not show up here.
    EXPECT_EQ(trashNames(), std::vector<std::string>{"in.txt"});
    std::string after = treeDigest(tree.path("R"));
    // Compared line by line, since the whole digests differ by the missing in.txt. Two empty lines
    // would be equal, so each line is first required to have content.
    for (std::string rel : {"a.txt", "made.txt", "folder/mine.txt"}) {
        EXPECT_NE(digestLine(after, rel), "");
        EXPECT_EQ(digestLine(after, rel), digestLine(meddled, rel));
    }
    // What it kept is not offered again: the action counts as undone.
    EXPECT_EQ(entry(action)["undoneBy"], undone["action"]);
}

TEST_F(UndoTest, AnUndoIsTakenUpByTheNextStart)
{
    tree.write("L/a.txt", "new a", T0 + DAY);
    tree.write("R/a.txt", "old a", T0);
    std::string before = sides();
    auto all = compared();
    std::string action = acted("copy_across", {{"generation", generation}, {"ids", {id(all, "a.txt")}}, {"from", "left"}})["action"];
    // The program ended; another start, with nothing in memory of the first.
    commands::AppState restarted;
    RecordingSink front;
    auto history = commands::InvokeCommand(restarted, front, "history", Json::object());
    ASSERT_TRUE(history.ok());
    // `restarted` was told nothing about the copy, so it can know the id only from what the first
    // run stored.
    EXPECT_EQ(history.value()["actions"][0]["id"], action);
    auto undone = commands::InvokeCommand(restarted, front, "undo", Json::object());
    ASSERT_TRUE(undone.ok()) << undone.error().text();
    EXPECT_EQ(undone.value()["undid"], action);
    EXPECT_EQ(sides(), before);
}

TEST_F(UndoTest, AppInfoOffersTheCutOffActionsThatCanStillBeUndone)
{
    tree.write("L/a.txt", "a", T0);
    tree.mkdir("R");
    auto all = compared();
    std::string copy = acted("copy_across", {{"generation", generation}, {"ids", {id(all, "a.txt")}}, {"from", "left"}})["action"];
    EXPECT_FALSE(acted("app_info", Json::object()).contains("interrupted")) << "only after a start that found some";
    // As the start found it: cut off with changes made (and one it no longer has a record of).
    state.interrupted = {copy, "1234567890123-1-abcd"};
    // The id without a record is dropped from the answer, and the known one is given with its kind
    // so it can be named to the user.
    EXPECT_EQ(acted("app_info", Json::object())["interrupted"], Json::array({{{"id", copy}, {"kind", "copy"}}}));
    undo({{"action", copy}});
    // The test leaves state.interrupted as it was, so the undone action is filtered out when the
    // question is asked. The key stays, with an empty list.
    EXPECT_EQ(acted("app_info", Json::object())["interrupted"], Json::array());
}

TEST_F(UndoTest, RefusalsNameTheReasonAndChangeNothing)
{
    tree.write("L/a.txt", "new a", T0 + DAY);
    tree.write("R/a.txt", "old a", T0);
    tree.write("R/b.txt", "b", T0);
    auto all = compared();
    EXPECT_EQ(refused("undo", Json::object()), messages::NOTHING_TO_UNDO);
    std::string copy = acted("copy_across", {{"generation", generation}, {"ids", {id(all, "a.txt")}}, {"from", "left"}})["action"];
    all = compared();
    // Deleted after the copy, so the newest action in the history is one that cannot be undone.
    // The case without an id below relies on this order.
    std::string permanent
        = acted("delete_items", {{"generation", generation}, {"ids", {id(all, "b.txt")}}, {"side", "right"}, {"permanent", true}})["action"];
    EXPECT_FALSE(exists(tree.path("R/b.txt")));
    Json listed = entry(permanent);
    EXPECT_EQ(listed["kind"], "delete-permanently");
    EXPECT_EQ(listed["undoable"], false);
    std::string afterActions = sides();

    {
        // Another undo holds the copy's record, in this process as another one would.
        auto held = platform::claimUndo(copy);
        // The claim lasts as long as `held`, that is to the end of this block; the undo further
        // down succeeds only because it is gone by then.
        ASSERT_TRUE(held) << held.error().message;
        struct Case {
            Json args;
            std::string rejection;
        };
        // The case without an id is refused as taken, not as permanent: the newest action is the
        // permanent delete, so the search must have passed over it and reached the copy. The
        // permanent and the unknown id get their own reasons, whoever holds the copy.
        Case const cases[] = {
            {{{"action", permanent}}, messages::fillIn(messages::CANNOT_UNDO, messages::UNDO_PERMANENT)},
            {{{"action", "1234567890123-1-abcd"}}, messages::fillIn(messages::NO_SUCH_ACTION, "1234567890123-1-abcd")},
            {{{"action", copy}}, std::string(messages::UNDO_TAKEN)},
            {Json::object(), std::string(messages::UNDO_TAKEN)},
            {{{"action", 7}}, messages::fillIn(messages::ARGUMENT_REJECTED, {"undo", "action", messages::ARGUMENT_NOT_A_STRING_OR_NULL})},
        };
        for (Case const& c : cases) {
            SCOPED_TRACE(c.args.dump());
            EXPECT_EQ(refused("undo", c.args), c.rejection);
            EXPECT_EQ(sides(), afterActions);
            // A refusal that left the flag set would turn away the next file action as BUSY.
            EXPECT_FALSE(state.busy->load());
        }
    }
    // While another file action runs, the undo waits its turn like any other, and the claim is let go.
    state.busy->store(true);
    // That the claim was let go shows in the undo below: had this refused one kept it, the answer
    // there would be UNDO_TAKEN.
    EXPECT_EQ(refused("undo", {{"action", copy}}), "BUSY");
    state.busy->store(false);
    EXPECT_EQ(sides(), afterActions);
    EXPECT_EQ(entry(copy)["undoable"], true);
    // Once the other undo let go, this one takes the action back.
    EXPECT_EQ(undo({{"action", copy}})["undid"], copy);
    EXPECT_EQ(readFile(tree.path("R/a.txt")), "old a");
    EXPECT_EQ(refused("undo", {{"action", copy}}), messages::fillIn(messages::CANNOT_UNDO, messages::UNDO_ALREADY));
}

TEST_F(UndoTest, AStoppedUndoLeavesTheActionToUndoAndTheNextUndoFinishesIt)
{
    // Enough files for the undo to be still at work when the cancel arrives; with a few it could
    // end first.
    for (int i = 0; i < 4000; ++i)
        tree.write("L/many/f" + std::to_string(i), "0123456789", T0);
    // A folder on both sides: the copy's files are taken back one by one (a folder the copy made would
    // go whole, in one move).
    tree.mkdir("R/many");
    std::string before = sides();
    auto all = compared();
    std::string copy = acted("copy_across", {{"generation", generation}, {"ids", {id(all, "many")}}, {"from", "left"}})["action"];
    ASSERT_EQ(namesIn(tree.path("R/many")).size(), 4000u);

    // The call returns only when the undo has ended, so it runs on its own thread while this one
    // cancels it. If an assertion leaves the test early, the future's destructor waits for the
    // thread, which uses local variables by reference.
    auto running = std::async(std::launch::async, [&] { return acted("undo", {{"action", copy}}); });
    // The undo must have begun before it is cancelled, or no file would have been taken back. The
    // macro is needed because a fatal failure inside a helper leaves only the helper, not the
    // test.
    ASSERT_NO_FATAL_FAILURE(waitUntilUnderWay(running));
    EXPECT_TRUE(commands::InvokeCommand(state, window, "cancel_action", Json::object()).value().is_null());
    Json stopped = running.get();
    EXPECT_EQ(stopped["aborted"], true);
    EXPECT_TRUE(stopped["error"].is_null());
    std::size_t left = namesIn(tree.path("R/many")).size();
    // Strictly between the two ends: 0 would mean the cancel came too late, 4000 that nothing was
    // undone. With 3000 files left, for example, restored has to be 1000.
    EXPECT_GT(left, 0u);
    EXPECT_LT(left, 4000u);
    EXPECT_EQ(stopped["restored"], 4000 - left);
    EXPECT_EQ(entry(stopped["action"])["ended"], "stopped");
    // An undo that did not end its work leaves the action to undo.
    EXPECT_TRUE(entry(copy)["undoneBy"].is_null());
    EXPECT_EQ(entry(copy)["undoable"], true);

    // Without an id the stopped undo is passed over, though it is the newest entry, and the copy
    // is found again.
    Json finished = undo();
    EXPECT_EQ(finished["undid"], copy);
    EXPECT_EQ(finished["restored"], left);
    // The files the first undo took back are missing on the right by now. They must be recognized
    // as done, neither counted in restored nor reported as changed.
    EXPECT_EQ(finished["kept"], Json::array());
    EXPECT_EQ(sides(), before);
    EXPECT_EQ(entry(copy)["undoneBy"], finished["action"]);
}

}
