// foldmatch-cli --history and --undo, each run a process of its own (as after a new start), on the
// synchronization another run made.
#include "base/messages.h"
#include "platform/fs/undo.h"
#include "support/run_program.h"
#include "support/scoped_variable.h"
#include "support/temp_tree.h"
#include "support/tree_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace foldmatch::test {

namespace {

constexpr std::int64_t T0 = 1'700'000'000'000, DAY = 86'400'000;

// foldmatch-cli in the tree `t`, with its log, journal and trash there.
ProgramRun undoCli(TempTree& t, std::vector<std::string> const& arguments)
{
    t.mkdir("data");
    return runProgram(FOLDMATCH_CLI, arguments, t.path(), {}, {"LOCALAPPDATA=" + t.path(".log"), "XDG_DATA_HOME=" + t.path("data")});
}

std::string fileText(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string sides(TempTree const& t) { return treeDigest(t.path("L")) + "----\n" + treeDigest(t.path("R")); }

// The history's lines, each split at its tabs.
std::vector<std::vector<std::string>> historyRows(TempTree& t)
{
    ProgramRun run = undoCli(t, {"--history"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

// What a mirror synchronization from L to R creates, replaces and removes one file each of.
void writePair(TempTree& t)
{
    t.write("L/same.txt", "same", T0);
    t.write("R/same.txt", "same", T0);
    t.write("L/changed.txt", "new left", T0 + DAY);
    t.write("R/changed.txt", "old right", T0);
    t.write("L/left-only.txt", "left", T0);
    t.write("R/right-only.txt", "right", T0);
}

// The synchronization run; the id of its record.
std::string synchronize(TempTree& t)
{
    ProgramRun run = undoCli(t, {"--sync", "left-to-right", "--mirror", "L", "R"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    auto rows = historyRows(t);
    return rows.empty() ? std::string() : rows[0][0];
}

}

TEST(CommandLineUndo, HistoryListsTheActionsNewestFirstAndUndoTakesThemBackAndForth)
{
    TempTree t;
    EXPECT_TRUE(historyRows(t).empty());
    writePair(t);
    std::string before = sides(t);
    std::string sync = synchronize(t);
    std::string acted = sides(t);
    ASSERT_NE(acted, before);

    auto rows = historyRows(t);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(std::regex_match(rows[0][0], std::regex(R"(\d{13}-\d+-[0-9a-f]{4})"))) << rows[0][0];
    EXPECT_TRUE(std::regex_match(rows[0][1], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << rows[0][1];
    EXPECT_EQ(std::vector<std::string>(rows[0].begin() + 2, rows[0].end()),
        (std::vector<std::string>{"sync", "1 created, 1 replaced, 1 trashed", "can be undone", t.path("L"), t.path("R")}));

    ProgramRun undo = undoCli(t, {"--undo"});
    EXPECT_EQ(undo.exitCode, 0);
    EXPECT_EQ(undo.err, "");
    EXPECT_EQ(undo.out, "Undid the synchronization " + sync + ": 3 item(s) put back.\n");
    EXPECT_EQ(sides(t), before);
    rows = historyRows(t);
    ASSERT_EQ(rows.size(), 2u);
    std::string undoId = rows[0][0];
    // The undo put two items back and moved two to the trash.
    EXPECT_EQ(std::vector<std::string>(rows[0].begin() + 2, rows[0].begin() + 5),
        (std::vector<std::string>{"undo", "2 created, 0 replaced, 2 trashed", "can be undone"}));
    EXPECT_EQ(rows[1][0], sync);
    EXPECT_EQ(rows[1][4], "undone");

    // The undo undone: the synchronization is in force again.
    ProgramRun redo = undoCli(t, {"--undo", undoId});
    EXPECT_EQ(redo.exitCode, 0) << redo.err;
    EXPECT_EQ(redo.out, "Undid the undo " + undoId + ": 4 item(s) put back.\n");
    EXPECT_EQ(sides(t), acted);
    rows = historyRows(t);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][4], "can be undone");
    EXPECT_EQ(rows[1][0], undoId);
    EXPECT_EQ(rows[1][4], "undone");
    EXPECT_EQ(rows[2][0], sync);
    EXPECT_EQ(rows[2][4], "can be undone");

    // Without an id, the synchronization again, not the newer undo; its items are taken from where the
    // redo put them.
    ProgramRun again = undoCli(t, {"--undo"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, "Undid the synchronization " + sync + ": 4 item(s) put back.\n");
    EXPECT_EQ(sides(t), before);
    ProgramRun late = undoCli(t, {"--undo=" + sync});
    EXPECT_EQ(late.exitCode, 2);
    EXPECT_EQ(late.err, "foldmatch-cli: " + messages::fillIn(messages::CANNOT_UNDO, messages::UNDO_ALREADY) + "\n");
    EXPECT_EQ(late.out, "");
    EXPECT_EQ(sides(t), before);
}

TEST(CommandLineUndo, ItemsKeptAsTheyAreAreListedAndTheExitCodeIsOne)
{
    struct Case {
        char const* name;
        std::function<void(TempTree&)> meddle;
        std::string kept; // reason TAB path relative to the tree
        std::string sentence;
        int putBack;
    };
    Case const cases[] = {
        {"a copied file edited since", [](TempTree& t) { t.write("R/left-only.txt", "edited", T0 + 2 * DAY); }, "changed\tR/left-only.txt",
            "1 item was changed since the synchronization and was kept as it is", 2},
        {"the replaced file emptied from the trash",
            [](TempTree& t) {
                std::filesystem::remove(t.path("data/Trash/files/changed.txt"));
                std::filesystem::remove(t.path("data/Trash/info/changed.txt.trashinfo"));
            },
            "gone-from-trash\tR/changed.txt", "1 item is no longer in the trash and was not put back", 2},
        {"the removed file's name taken", [](TempTree& t) { t.write("R/right-only.txt", "another", T0); }, "name-taken\tR/right-only.txt",
            "1 item was not put back: another item has its name", 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        writePair(t);
        std::string sync = synchronize(t);
        c.meddle(t);
        std::string path = c.kept.substr(c.kept.find('\t') + 1);
        std::string meddled = treeDigest(t.path());
        ProgramRun run = undoCli(t, {"--undo"});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, "Undid the synchronization " + sync + ": " + std::to_string(c.putBack) + " item(s) put back.\n"
                + "kept\t" + c.kept.substr(0, c.kept.find('\t')) + "\t" + t.path(path) + "\n" + c.sentence + "\n");
        std::string after = treeDigest(t.path());
        EXPECT_NE(digestLine(after, path), "") << "the name is never left empty";
        EXPECT_EQ(digestLine(after, path), digestLine(meddled, path));
    }
}

TEST(CommandLineUndo, RefusalsExitWithTwoAndChangeNothing)
{
    TempTree t;
    writePair(t);
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    std::string const help = "\n" + std::string(messages::CLI_TRY_HELP) + "\n";
    Case const cases[] = {
        {{"--undo"}, "foldmatch-cli: There is no action to undo.\n"},
        {{"--undo", "1234567890123-1-abcd"}, "foldmatch-cli: No action 1234567890123-1-abcd in the history.\n"},
        {{"--history", "--undo"}, "foldmatch-cli: " + std::string(messages::CLI_UNDO_ALONE) + help},
        {{"--undo", "some-id", "L", "R"}, "foldmatch-cli: " + std::string(messages::CLI_UNDO_ALONE) + help},
        {{"--history", "L", "R"}, "foldmatch-cli: " + std::string(messages::CLI_UNDO_ALONE) + help},
        {{"--undo", "--sync", "left-to-right", "L", "R"}, "foldmatch-cli: " + std::string(messages::CLI_UNDO_ALONE) + help},
    };
    std::string before = sides(t);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.err);
        ProgramRun run = undoCli(t, c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(sides(t), before);
    }
    // The one action there is, refused for another reason than that.
    synchronize(t);
    std::string acted = treeDigest(t.path("R"));
    ProgramRun unknown = undoCli(t, {"--undo", "1234567890123-1-abcd"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.err, "foldmatch-cli: No action 1234567890123-1-abcd in the history.\n");
    EXPECT_EQ(treeDigest(t.path("R")), acted);
}

TEST(CommandLineUndo, AnActionAnotherUndoHoldsIsRefused)
{
    TempTree t;
    writePair(t);
    std::string sync = synchronize(t);
    std::string acted = sides(t) + treeDigest(t.path("data"));
    {
        // This process works on the journal the program writes.
        ScopedVariable journal("LOCALAPPDATA", t.path(".log"));
        auto held = platform::claimUndo(sync);
        ASSERT_TRUE(held) << held.error().message;
        for (std::vector<std::string> const& arguments : {std::vector<std::string>{"--undo", sync}, std::vector<std::string>{"--undo"}}) {
            SCOPED_TRACE(arguments.size());
            ProgramRun run = undoCli(t, arguments);
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.err, "foldmatch-cli: Another Foldmatch is undoing this action.\n");
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(sides(t) + treeDigest(t.path("data")), acted);
        }
        // The history still lists it as one that can be undone: nothing was taken back yet.
        EXPECT_EQ(historyRows(t)[0][4], "can be undone");
    }
    ProgramRun run = undoCli(t, {"--undo", sync});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Undid the synchronization " + sync + ": 3 item(s) put back.\n");
}

// Two processes asked to undo the same action at once: one takes it back, the other is refused, whether
// it came while the first held the action or after it ended.
TEST(CommandLineUndo, OfTwoProcessesUndoingAtOnceOnlyOneTakesTheActionBack)
{
    TempTree t;
    for (int i = 0; i < 2000; ++i)
        t.write("L/many/f" + std::to_string(i), "0123456789", T0);
    t.mkdir("R");
    std::string before = sides(t);
    std::string sync = synchronize(t);
    ASSERT_NE(sides(t), before);
    auto first = std::async(std::launch::async, [&] { return undoCli(t, {"--undo", sync}); });
    auto second = std::async(std::launch::async, [&] { return undoCli(t, {"--undo", sync}); });
    ProgramRun runs[] = {first.get(), second.get()};
    std::sort(std::begin(runs), std::end(runs), [](ProgramRun const& a, ProgramRun const& b) { return a.exitCode < b.exitCode; });
    EXPECT_EQ(runs[0].exitCode, 0) << runs[0].err;
    EXPECT_EQ(runs[0].out, "Undid the synchronization " + sync + ": 2001 item(s) put back.\n");
    EXPECT_EQ(runs[1].exitCode, 2);
    EXPECT_EQ(runs[1].out, "");
    std::set<std::string> const refusals{"foldmatch-cli: " + std::string(messages::UNDO_TAKEN) + "\n",
        "foldmatch-cli: " + messages::fillIn(messages::CANNOT_UNDO, messages::UNDO_ALREADY) + "\n"};
    EXPECT_TRUE(refusals.contains(runs[1].err)) << runs[1].err;
    EXPECT_EQ(sides(t), before);
    // One undo in the history, and it ended its work.
    auto rows = historyRows(t);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][2], "undo");
    EXPECT_EQ(rows[1][4], "undone");
}

// Ctrl+C stops an undo at its next item, as it stops a synchronization; what it left is taken back by the
// next undo, since the stopped one did not end its work.
TEST(CommandLineUndo, CtrlCStopsTheUndoAndTheNextUndoFinishesIt)
{
    constexpr int FILES = 8000;
    TempTree t;
    for (int i = 0; i < FILES; ++i)
        t.write("L/many/f" + std::to_string(i), "0123456789", T0);
    // A folder on both sides, so that its files are taken back one by one (one the sync made would go
    // whole).
    t.mkdir("R/many");
    std::string before = sides(t);
    std::string sync = synchronize(t);
    auto running = std::async(std::launch::async, [&] {
        return runProgram("/bin/sh", {"-c", "echo $$ > pid; exec \"$0\" --undo", FOLDMATCH_CLI}, t.path(), {},
            {"LOCALAPPDATA=" + t.path(".log"), "XDG_DATA_HOME=" + t.path("data")});
    });
    auto leftInR = [&] {
        std::size_t n = 0;
        for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator(t.path("R/many")))
            ++n;
        return n;
    };
    while (leftInR() + 10 >= static_cast<std::size_t>(FILES)) {
        ASSERT_EQ(running.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "finished before it could be stopped";
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    pid_t pid = std::stoi(fileText(t.path("pid")));
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    ProgramRun stopped = running.get();
    EXPECT_EQ(stopped.exitCode, 130) << stopped.err;
    std::size_t left = leftInR();
    EXPECT_GT(left, 0u);
    EXPECT_LT(left, static_cast<std::size_t>(FILES));
    // It tells what it did: nothing half done is counted.
    EXPECT_NE(stopped.out.find(": " + std::to_string(FILES - left) + " item(s) put back.\n"), std::string::npos) << stopped.out;
    auto rows = historyRows(t);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][2], "undo");
    EXPECT_EQ(rows[1][4], "can be undone");

    ProgramRun finished = undoCli(t, {"--undo"});
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    EXPECT_EQ(finished.out, "Undid the synchronization " + sync + ": " + std::to_string(left) + " item(s) put back.\n");
    EXPECT_EQ(sides(t), before);
}

}
