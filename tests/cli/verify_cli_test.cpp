/*
 * Runs the command-line program on a small pair of folders whose files share one modification
 * time, and checks what --verify changes. Three files differ in content but not in size or time,
 * so a quick comparison misses them, while content mode and --verify must both find them. The
 * tests follow that through the report, a synchronization, the hint about shared times and the
 * refused option pairs. Each builds its own temporary tree, and every run keeps its log and data
 * folder inside it.
 */
#include "support/run_program.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace foldmatch::test {

namespace {

// 1985-10-26 00:00:00 UTC: the one time every file of an npm package carries.
constexpr std::int64_t PACKAGE_TIME = 499'132'800'000;

// Takes the options by value, because the two folder names are appended to them. These are
// relative and resolve against the tree, the run's working folder.
ProgramRun verifyCli(TempTree& t, std::vector<std::string> arguments)
{
    t.mkdir("data");
    arguments.insert(arguments.end(), {"L", "R"});
    return runProgram(FOLDMATCH_CLI, arguments, t.path(), {}, {"LOCALAPPDATA=" + t.path(".log"), "XDG_DATA_HOME=" + t.path("data")});
}

// Three edits that keep size and time, one file that is truly the same, one that is only on the left.
void writePackages(TempTree& t)
{
    auto both = [&](std::string const& rel, std::string const& left, std::string const& right) {
        t.write("L/" + rel, left, PACKAGE_TIME);
        t.write("R/" + rel, right, PACKAGE_TIME);
    };
    both("package.json", "{\"version\":\"18.2.0\"}", "{\"version\":\"18.3.0\"}");
    both("README.md", "same words", "same words");
    both("cjs/react-dom.js", "var a = 1;", "var b = 2;");
    // The two texts differ in their last byte alone, so a check that stopped before the end would
    // call them the same.
    std::string big(300000, 'x');
    std::string edited = big;
    edited.back() = 'y';
    both("umd/react-dom.min.js", big, edited);
    t.write("L/LICENSE", "MIT", PACKAGE_TIME);
}

}

TEST(VerifyOption, ReportsWhatContentModeReports)
{
    TempTree t;
    writePackages(t);
    ProgramRun content = verifyCli(t, {"--mode", "content"});
    ASSERT_EQ(content.exitCode, 1);
    // The content run is the yardstick for --verify below; had it missed the edits too, equal
    // outputs would prove nothing.
    ASSERT_NE(content.out.find("different\tcjs/react-dom.js"), std::string::npos) << content.out;

    ProgramRun quick = verifyCli(t, {});
    EXPECT_EQ(quick.out.find("different"), std::string::npos) << "quick mode must be fooled: " << quick.out;

    ProgramRun verified = verifyCli(t, {"--verify"});
    EXPECT_EQ(verified.err, "");
    EXPECT_EQ(verified.exitCode, 1);
    EXPECT_EQ(verified.out, content.out);

    // README.md is the same, the three edits differ, and LICENSE is the one only on the left.
    ProgramRun summary = verifyCli(t, {"--verify", "--summary"});
    EXPECT_EQ(summary.out, "1 same, 3 different, 1 only left, 0 only right\n");
}

TEST(VerifyOption, SyncActsOnTheCheckedVerdicts)
{
    struct Case { char const* name; std::vector<std::string> arguments; bool treesEqual; };
    // Both runs copy LICENSE, but the quick one leaves the three edits as they are on the right
    // and still exits with 0.
    Case const cases[] = {
        {"quick alone trusts size and time", {"--sync", "left-to-right"}, false},
        {"checked", {"--verify", "--sync", "left-to-right"}, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        writePackages(t);
        ProgramRun run = verifyCli(t, c.arguments);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitCode, 0) << run.out;
        // diff reads the bytes itself, so the outcome does not rest on the program's own
        // comparison.
        ProgramRun diff = runProgram("/usr/bin/diff", {"-rq", "L", "R"}, t.path());
        EXPECT_EQ(diff.exitCode, c.treesEqual ? 0 : 1) << diff.out;
        EXPECT_EQ(diff.out.empty(), c.treesEqual) << diff.out;
    }
}

TEST(VerifyOption, SharedTimeHintInQuickModeOnly)
{
    TempTree t;
    for (int i = 0; i < 120; ++i) {
        std::string name = "f" + std::to_string(i) + ".js";
        t.write("L/" + name, "same", PACKAGE_TIME);
        t.write("R/" + name, "same", PACKAGE_TIME);
    }
    struct Case { std::vector<std::string> arguments; bool hint; };
    Case const cases[] = {{{}, true}, {{"--verify"}, false}, {{"--mode", "content"}, false}, {{"--summary"}, true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "quick" : c.arguments.front());
        ProgramRun run = verifyCli(t, c.arguments);
        EXPECT_EQ(run.exitCode, 0);
        if (c.hint) {
            // A search limited to position 0 tests the beginning of the text. The date stops
            // before its last digit, since midnight UTC on the 26th is still the 25th in zones
            // west of it.
            EXPECT_EQ(run.err.rfind("foldmatch-cli: 120 of 120 files that look the same share one modification time (1985-10-2", 0), 0u) << run.err;
            EXPECT_NE(run.err.find("Use --verify or --mode content.\n"), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
    }
}

TEST(VerifyOption, RefusedWhereItMeansNothing)
{
    TempTree t;
    writePackages(t);
    struct Case { std::vector<std::string> arguments; std::string err; };
    Case const cases[] = {
        {{"--verify", "--mode", "content"},
            "foldmatch-cli: --verify checks a quick comparison; content mode reads every file already\nTry 'foldmatch-cli --help'.\n"},
        {{"--verify", "--commands"}, "foldmatch-cli: --verify does not go with --commands\nTry 'foldmatch-cli --help'.\n"},
    };
    for (Case const& c : cases) {
        ProgramRun run = verifyCli(t, c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, c.err);
    }
}

}
