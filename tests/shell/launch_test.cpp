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

}
