#include "base/app_info.h"
#include "commands/json_forms.h"
#include "platform/paths.h"
#include "support/project_version.h"
#include "support/run_program.h"
#include "support/temp_tree.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace foldmatch::test {

namespace {

ProgramRun cli(std::vector<std::string> const& arguments, std::string const& workingFolder)
{
    return runProgram(FOLDMATCH_CLI, arguments, workingFolder, {}, {"LOCALAPPDATA=" + workingFolder + "/.log"});
}

std::string realPath(std::string const& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        throw std::runtime_error("realpath " + path);
    return resolved;
}

// L and R differ in one file's content and size; L/sub is a folder inside L.
void writePair(TempTree& t)
{
    t.write("L/same.txt", "same", 1'700'000'000'000);
    t.write("R/same.txt", "same", 1'700'000'000'000);
    t.write("L/sub/changed.txt", "left", 1'700'000'000'000);
    t.write("R/sub/changed.txt", "right side", 1'700'000'000'000);
}

}

TEST(CommandLine, RelativeFoldersAreTakenFromTheWorkingFolder)
{
    TempTree t;
    writePair(t);
    struct Case {
        std::string folder; // the working folder, relative to the tree
        std::vector<std::string> arguments;
    };
    Case const cases[] = {
        {"", {"L", "R"}},
        {"", {"./L/", "\"R\""}},
        {"L", {".", "../R"}},
        {"L/sub", {"..", "../../R"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.folder + ": " + c.arguments[0] + " " + c.arguments[1]);
        ProgramRun run = cli(c.arguments, t.path(c.folder));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitCode, 1);
        // The header and the one different file: the two folders were the intended ones.
        EXPECT_NE(run.out.find("\ndifferent\tsub/changed.txt\t4\t"), std::string::npos) << run.out;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;
    }
}

TEST(CommandLine, ErrorLinesStartWithTheProgramName)
{
    TempTree t;
    writePair(t);
    std::string root = realPath(t.path());
    struct Case {
        std::string folder;
        std::vector<std::string> arguments;
        std::string err;
    };
    Case const cases[] = {
        {"", {"L", "missing"}, "foldmatch-cli: " + root + "/missing is not a folder or cannot be opened.\n"},
        {"L", {".", "../L"}, "foldmatch-cli: Left and right are the same folder.\n"},
        {"L", {".", "sub"}, "foldmatch-cli: One folder lies inside the other. Pick two separate folders.\n"},
        {"", {"", "R"}, "foldmatch-cli: Enter a full left folder path, for example ~/Documents.\n"},
        {"", {"L", " \"\" "}, "foldmatch-cli: Enter a full right folder path, for example ~/Documents.\n"},
        {"", {"--", "L", "-R"}, "foldmatch-cli: Enter a full right folder path, for example ~/Documents.\n"},
        {"", {"--bogus", "L", "R"}, "foldmatch-cli: unknown option --bogus\nTry 'foldmatch-cli --help'.\n"},
        {"", {"L"}, "foldmatch-cli: expected two folders, LEFT and RIGHT\nTry 'foldmatch-cli --help'.\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.err);
        ProgramRun run = cli(c.arguments, t.path(c.folder));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
}

TEST(CommandLine, VersionNamesTheProgramAndItsVersion)
{
    TempTree t;
    for (auto const& arguments : {std::vector<std::string>{"--version"}, std::vector<std::string>{"L", "--version"}}) {
        SCOPED_TRACE(arguments.size());
        ProgramRun run = cli(arguments, t.path());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, "foldmatch-cli (Foldmatch) " + std::string(PROJECT_VERSION) + "\n" + std::string(COPYRIGHT_LINE) + "\n");
        EXPECT_EQ(run.err, "");
    }
}

TEST(CommandLine, CommandModeTakesARelativeLaunchPairAndNamesWhatItSkips)
{
    TempTree t;
    writePair(t);
    std::string root = realPath(t.path());
    // Standard input is empty, so only the launch pair's hand-over is observable: ask for it first.
    t.write("requests", R"({"id":1,"cmd":"take_launch_pair","args":{}})" "\n");
    ProgramRun run = runProgram("/bin/sh", {"-c", std::string("exec \"$0\" --commands -- -x ./L < requests"), FOLDMATCH_CLI},
        t.path(), {}, {"LOCALAPPDATA=" + t.path(".log")});
    EXPECT_EQ(run.exitCode, 0);
    commands::Json answer = commands::Json::parse(run.out);
    EXPECT_EQ(answer["ok"], commands::Json::array({root + "/L", nullptr})) << run.out;
    EXPECT_EQ(run.err, "foldmatch-cli: skipped the argument \"-x\": not a folder path\n");
}

TEST(WorkingFolder, IsTheProcessFolderWithLinksResolved)
{
    TempTree t;
    t.mkdir("real");
    t.symlink("real", "link");
    char before[PATH_MAX];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(::chdir(t.path("link").c_str()), 0);
    auto here = platform::workingFolder();
    ASSERT_EQ(::chdir(before), 0);
    ASSERT_TRUE(here.ok()) << here.error().message;
    EXPECT_EQ(here.value(), realPath(t.path("real")));
}

}

namespace foldmatch::test {

// The report's rows of unreadable items carry a seventh field; the header and every other row keep six.
TEST(CommandLine, UnreadableRowsSayWhichSideAndWhy)
{
    if (delegatedToUnprivilegedRun())
        return;
    TempTree t;
    writePair(t);
    t.mkdir("L/locked");
    t.write("R/locked/r.txt", "r", 1'700'000'000'000);
    t.mkdir("R/lonely");
    t.chmod("L/locked", 0);
    t.chmod("R/lonely", 0);
    ProgramRun run = cli({"--filter", "all", "L", "R"}, t.path());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 1);
    struct Case {
        std::string start; // the row's first fields
        std::size_t fields;
        std::string last;
    };
    Case const cases[] = {
        {"Status\tPath\tLeft size\tLeft modified\tRight size\tRight modified", 6, "Right modified"},
        {"unreadable\tlocked\t0\t", 7, "The left folder could not be read: Permission denied"},
        {"only right\tlocked/r.txt\t", 6, "2023-"},
        {"only right\tlonely\t", 7, "The right folder could not be read: Permission denied"},
        {"different\tsub/changed.txt\t", 6, ""},
        {"same\tsame.txt\t", 6, ""},
    };
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(run.out.substr(start, end - start));
    ASSERT_EQ(lines.size(), std::size(cases)) << run.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Case const& c = cases[i];
        SCOPED_TRACE(c.start);
        std::string const& line = lines[i];
        EXPECT_TRUE(line.starts_with(c.start)) << line;
        EXPECT_EQ(static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t')) + 1, c.fields) << line;
        std::string last = line.substr(line.rfind('\t') + 1);
        EXPECT_TRUE(last.starts_with(c.last)) << line;
        if (c.fields == 7) {
            EXPECT_EQ(last, c.last);
        }
    }
}

}
