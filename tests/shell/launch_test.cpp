#include "support/project_version.h"
#include "support/run_program.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

namespace foldmatch::test {

// The arguments are read before the window system is asked for; without a display the program stops
// there (exit code 1), which is all this test needs of it.
TEST(WindowLaunch, SkippedArgumentsAreNamedOnStandardError)
{
    TempTree t;
    ProgramRun run = runProgram(FOLDMATCH_WINDOW, {"--verbose", "relative/left", "", "/right", "/third"}, t.path(),
        {"DISPLAY", "WAYLAND_DISPLAY"}, {"LOCALAPPDATA=" + t.path("log")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.starts_with("foldmatch: skipped the argument \"--verbose\": not a folder path\n"
                                    "foldmatch: skipped the argument \"\": not a folder path\n"
                                    "foldmatch: skipped the argument \"/third\": only two folders are compared\n"))
        << run.err;
}

// Like foldmatch-cli, the window program answers these on standard output and opens no window: without a
// display it would otherwise stop with exit code 1, and with one it would open a window.
TEST(WindowLaunch, HelpAndVersionAnswerWithoutAWindow)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string firstLine;
    };
    Case const cases[] = {
        {{"--help"}, "Usage: foldmatch [LEFT [RIGHT]]"},
        {{"-h"}, "Usage: foldmatch [LEFT [RIGHT]]"},
        {{"/left", "/right", "--help"}, "Usage: foldmatch [LEFT [RIGHT]]"},
        {{"--version"}, "foldmatch (Foldmatch) " + std::string(PROJECT_VERSION)},
        {{"--automation", "--version", "/left"}, "foldmatch (Foldmatch) " + std::string(PROJECT_VERSION)},
    };
    TempTree t;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        ProgramRun run = runProgram(FOLDMATCH_WINDOW, c.arguments, t.path(), {"DISPLAY", "WAYLAND_DISPLAY"},
            {"LOCALAPPDATA=" + t.path("log")});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), c.firstLine) << run.out;
        EXPECT_TRUE(run.out.ends_with("\n")) << run.out;
    }
    ProgramRun help = runProgram(FOLDMATCH_WINDOW, {"--help"}, t.path(), {"DISPLAY", "WAYLAND_DISPLAY"});
    for (std::string option : {"--automation", "--recent", "--help", "--version"})
        EXPECT_NE(help.out.find(option + "  "), std::string::npos) << option;
    ProgramRun version = runProgram(FOLDMATCH_WINDOW, {"--version"}, t.path(), {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_NE(version.out.find("\nCopyright \u00a9 2026 The Foldmatch developers\n"), std::string::npos) << version.out;
}

// --recent reads the list the window keeps, without a display, and never fails on a broken file.
TEST(WindowLaunch, RecentListsTheKeptComparisonsOneLineEach)
{
    TempTree t;
    auto recent = [&] {
        return runProgram(FOLDMATCH_WINDOW, {"--recent"}, t.path(), {"DISPLAY", "WAYLAND_DISPLAY"}, {"LOCALAPPDATA=" + t.path("state"), "TZ=UTC"});
    };
    ProgramRun none = recent();
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, "");

    t.write("state/Foldmatch/recent.json", R"({"foldmatchRecent": 1, "pairs": [
        {"left": "/new/l", "right": "/new/r", "mode": "content", "ignore": "*.tmp\tx", "time": 1700000000000},
        {"left": "/old/%FFl", "right": "/old/100%25", "mode": "quick", "ignore": "", "time": 0}]})");
    ProgramRun two = recent();
    EXPECT_EQ(two.exitCode, 0);
    EXPECT_EQ(two.err, "");
    EXPECT_EQ(two.out, "2023-11-14 22:13:20\tcontent\t*.tmp\xEF\xBF\xBDx\t/new/l\t/new/r\n"
                       "1970-01-01 00:00:00\tquick\t\t/old/\xEF\xBF\xBDl\t/old/100%\n");

    t.write("state/Foldmatch/recent.json", "{ cut off");
    ProgramRun broken = recent();
    EXPECT_EQ(broken.exitCode, 0);
    EXPECT_EQ(broken.out, "");
}

}
