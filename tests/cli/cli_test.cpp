/*
 * Runs the built foldmatch-cli as a child process in temporary trees and compares its exit status,
 * standard output, standard error and the files it leaves with what is expected. The comparison
 * and synchronization tests share one scheme of exit statuses: 0 when no difference remains, 1
 * when some do, 2 when the request is refused or fails. Plain comparisons go through cli();
 * synchronizations go through syncCli(), which also gives the program a trash of its own. Two
 * tests start the program through a shell, to feed it standard input or to learn its process id,
 * and one calls platform::workingFolder() directly in the test process.
 */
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
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace foldmatch::test {

namespace {

// LOCALAPPDATA points below the working folder, so that what the program keeps there stays inside
// the temporary tree and no run sees the state of the user's account.
ProgramRun cli(std::vector<std::string> const& arguments, std::string const& workingFolder)
{
    return runProgram(FOLDMATCH_CLI, arguments, workingFolder, {}, {"LOCALAPPDATA=" + workingFolder + "/.log"});
}

// The program prints folders with links resolved, so expected texts must be built from the
// resolved path too. The path has to exist: realpath fails on a missing one, and the test then
// ends with an exception.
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
    // All four files carry the same time, so only size and content can tell the changed pair
    // apart: "left" has 4 bytes, "right side" has 10.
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
    // Each row reaches the same two folders by another spelling: plain names, a leading ./ with a
    // trailing slash, quotes that are part of the argument itself, and steps up from inside the
    // left folder.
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
    // The first five rows parse and fail on the folders themselves. After "--" the argument -R is
    // taken as a folder and not as an option, so it gets the message about the right folder;
    // without the "--", a row such as --bogus gets "unknown option". The hint to try --help
    // follows only the errors in how the command line is put together.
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

// --html adds the web page beside the usual output; a file it cannot write is an error of its own.
TEST(CommandLine, HtmlWritesTheReportAsAWebPage)
{
    TempTree t;
    writePair(t);
    // The target already exists, so the check for the doctype at the very start also shows that
    // the old content was replaced and not added to.
    t.write("out/report.html", "old");
    ProgramRun run = cli({"--html", "out/report.html", "--filter", "all", "L", "R"}, t.path());
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("\ndifferent\tsub/changed.txt\t4\t"), std::string::npos) << "the report still goes to standard output";
    std::ifstream file(t.path("out/report.html"));
    std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(page.starts_with("<!doctype html>")) << page.substr(0, 40);
    EXPECT_NE(page.find("<dd>" + realPath(t.path("L")) + "</dd>"), std::string::npos);
    EXPECT_NE(page.find("<tr class=\"same\"><td class=\"status\">same</td><td class=\"path\">same.txt</td>"), std::string::npos);
    EXPECT_NE(page.find("<tr class=\"different\"><td class=\"status\">different</td><td class=\"path\">sub/changed.txt</td>"),
        std::string::npos);

    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    Case const cases[] = {
        {{"--html", "missing/r.html", "L", "R"}, "foldmatch-cli: The report could not be saved: " + realPath(t.path()) + "/missing/r.html: No such file or directory (os error 2)\n"},
        {{"--html=", "L", "R"}, "foldmatch-cli: --html needs a value\nTry 'foldmatch-cli --help'.\n"},
        {{"--html", "r.html", "--sync", "both", "L", "R"}, "foldmatch-cli: --html goes with a comparison of two folders, not with --sync or --commands\nTry 'foldmatch-cli --help'.\n"},
        {{"--html", "r.html", "--history"}, "foldmatch-cli: --history and --undo take no folders and no other options\nTry 'foldmatch-cli --help'.\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        ProgramRun bad = cli(c.arguments, t.path());
        EXPECT_EQ(bad.exitCode, 2);
        EXPECT_EQ(bad.err, c.err);
        // No row may leave r.html behind: the conflicting options have to be refused before the
        // page is written.
        EXPECT_FALSE(std::filesystem::exists(t.path("r.html")));
    }
}

TEST(CommandLine, VersionNamesTheProgramAndItsVersion)
{
    TempTree t;
    // --version wins wherever it stands. In the second row the lone L would otherwise be an error
    // for want of a second folder, and the tree is empty, so L does not even exist.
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
    // With -c, the shell takes the argument after the script as $0, here the program's path, which
    // therefore needs no quoting inside the script. The exec makes the program replace the shell,
    // so the exit status is its own. The "--" lets -x through as a launch argument instead of an
    // option.
    ProgramRun run = runProgram("/bin/sh", {"-c", std::string("exec \"$0\" --commands -- -x ./L < requests"), FOLDMATCH_CLI},
        t.path(), {}, {"LOCALAPPDATA=" + t.path(".log")});
    EXPECT_EQ(run.exitCode, 0);
    commands::Json answer = commands::Json::parse(run.out);
    // The skipped -x leaves one folder for the pair: it comes first, made absolute, and the second
    // place is null.
    EXPECT_EQ(answer["ok"], commands::Json::array({root + "/L", nullptr})) << run.out;
    EXPECT_EQ(run.err, "foldmatch-cli: skipped the argument \"-x\": not a folder path\n");
}

namespace {

// foldmatch-cli in the tree `t`, with its own log there and its own trash in `home` (by default in `t`).
ProgramRun syncCli(TempTree& t, std::vector<std::string> const& arguments, TempTree* home = nullptr)
{
    TempTree& data = home ? *home : t;
    // XDG_DATA_HOME below names this folder, so the trash ends up in data/Trash of the chosen
    // tree.
    data.mkdir("data");
    return runProgram(FOLDMATCH_CLI, arguments, t.path(), {}, {"LOCALAPPDATA=" + t.path(".log"), "XDG_DATA_HOME=" + data.path("data")});
}

// A file that cannot be opened reads as an empty text, so a missing file shows up as a failed
// comparison and not as an exception.
std::string fileText(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}

TEST(CommandLine, SyncPrintsItsPlanCarriesItOutAndTellsWhatRemains)
{
    // Only L/changed.txt is dated T0 + DAY. That makes the left side the newer one, which is what
    // decides the direction under --sync both.
    constexpr std::int64_t T0 = 1'700'000'000'000, DAY = 86'400'000;
    struct Case {
        char const* name;
        std::vector<std::string> arguments; // before LEFT RIGHT
        std::string out;
        int exitCode;
        std::string rightChanged; // R/changed.txt afterwards
        bool rightOnlyKept;       // R/right-only.txt afterwards
        bool leftOnlyThere;       // R/left-only.txt afterwards
    };
    // The bytes to write are the sizes of the files copied or replaced: "new left!" with 9 and
    // "left" with 4 give 13 B, "right" with 5 more gives 18 B both ways, and from the right "old
    // right" with 9 and "right" with 5 give 14 B. Removals add nothing. The status is 1 after the
    // dry run, where every difference remains, and without --mirror, where right-only.txt does.
    Case const cases[] = {
        {"a dry run", {"--sync", "left-to-right", "--dry-run"},
            "replace left -> right\tchanged.txt\ncopy left -> right\tleft-only.txt\n"
            "1 to copy, 1 to replace, 0 to remove, 13 B to write, 1 same, 0 skipped\n",
            1, "old right", true, false},
        {"a mirror", {"--sync=left-to-right", "--mirror"},
            "replace left -> right\tchanged.txt\ncopy left -> right\tleft-only.txt\nremove right\tright-only.txt\n"
            "1 to copy, 1 to replace, 1 to remove, 13 B to write, 1 same, 0 skipped\n",
            0, "new left!", false, true},
        {"without mirror what is only on the right remains", {"--sync", "left-to-right"},
            "replace left -> right\tchanged.txt\ncopy left -> right\tleft-only.txt\n"
            "1 to copy, 1 to replace, 0 to remove, 13 B to write, 1 same, 0 skipped\n",
            1, "new left!", true, true},
        // The exit status looks at the filter's statuses only, as the report's does.
        {"only what is missing", {"--sync", "left-to-right", "--filter", "left"},
            "copy left -> right\tleft-only.txt\n1 to copy, 0 to replace, 0 to remove, 4 B to write, 1 same, 0 skipped\n", 0,
            "old right", true, true},
        {"both ways by the newer side", {"--sync", "both"},
            "replace left -> right\tchanged.txt\ncopy left -> right\tleft-only.txt\ncopy right -> left\tright-only.txt\n"
            "2 to copy, 1 to replace, 0 to remove, 18 B to write, 1 same, 0 skipped\n",
            0, "new left!", true, true},
        {"from the right", {"--sync", "right-to-left", "--mirror"},
            "replace right -> left\tchanged.txt\nremove left\tleft-only.txt\ncopy right -> left\tright-only.txt\n"
            "1 to copy, 1 to replace, 1 to remove, 14 B to write, 1 same, 0 skipped\n",
            0, "old right", true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        t.write("L/same.txt", "same", T0);
        t.write("R/same.txt", "same", T0);
        t.write("L/changed.txt", "new left!", T0 + DAY);
        t.write("R/changed.txt", "old right", T0);
        t.write("L/left-only.txt", "left", T0);
        t.write("R/right-only.txt", "right", T0);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"L", "R"});
        ProgramRun run = syncCli(t, arguments);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(fileText(t.path("R/changed.txt")), c.rightChanged);
        EXPECT_EQ(std::filesystem::exists(t.path("R/right-only.txt")), c.rightOnlyKept);
        EXPECT_EQ(std::filesystem::exists(t.path("R/left-only.txt")), c.leftOnlyThere);
        EXPECT_EQ(fileText(t.path("L/same.txt")), "same");
        // Only the rows that replaced the right file can have its old text in the trash; from the
        // right it is the left file that gets replaced, and the dry run replaces nothing.
        if (c.rightChanged == "new left!") {
            EXPECT_EQ(fileText(t.path("data/Trash/files/changed.txt")), "old right") << "the replaced file is not in the trash";
        }
    }
}

TEST(CommandLine, SyncRefusesWhatItCannotDoAndChangesNothing)
{
    TempTree shm("/dev/shm");
    TempTree home; // the user's trash, on another volume than the trees
    shm.write("L/a.txt", "new", 1'700'086'400'000);
    shm.write("R/a.txt", "old", 1'700'000'000'000);
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    // The first five rows fail on their options alone. The last one is a valid request: a.txt is
    // newer on the left and would replace the right one, but the old file could not go to a trash
    // on its own volume, so the whole run is refused before it starts.
    Case const cases[] = {
        {{"--sync", "sideways", "L", "R"}, "foldmatch-cli: --sync takes left-to-right, right-to-left or both\nTry 'foldmatch-cli --help'.\n"},
        {{"--sync", "both", "--mirror", "L", "R"},
            "foldmatch-cli: --mirror goes with --sync left-to-right or right-to-left, not both\nTry 'foldmatch-cli --help'.\n"},
        {{"--mirror", "L", "R"}, "foldmatch-cli: --mirror needs --sync\nTry 'foldmatch-cli --help'.\n"},
        {{"--dry-run", "L", "R"}, "foldmatch-cli: --dry-run needs --sync\nTry 'foldmatch-cli --help'.\n"},
        {{"--sync", "both", "--summary", "L", "R"}, "foldmatch-cli: --sync cannot be used with --commands or --summary\nTry 'foldmatch-cli --help'.\n"},
        {{"--sync", "left-to-right", "L", "R"},
            "foldmatch-cli: a file to replace or an item to remove lies on a volume without a trash; nothing was changed\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.err);
        // Passing `home` moves the data folder, and with it the user's trash, off the volume that
        // holds L and R.
        ProgramRun run = syncCli(shm, c.arguments, &home);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, c.err);
        // Checked after every row, since all rows share one tree and each relies on the one before
        // having changed nothing.
        EXPECT_EQ(fileText(shm.path("R/a.txt")), "old");
    }
}

// Ctrl+C, a termination and the terminal closing all stop the synchronization at its next safe point:
// what it copied is whole, nothing half-written stays under any name, and the exit status names the signal.
TEST(CommandLine, SyncStopsOnCtrlCTerminationAndHangUpAndKeepsWhatItDid)
{
    struct Case {
        char const* name;
        int signal;
        // 128 plus the signal's number, as shells report it: SIGINT is 2 and gives 130, SIGTERM is
        // 15 and gives 143, SIGHUP is 1 and gives 129.
        int exitCode;
    };
    Case const cases[] = {{"Ctrl+C", SIGINT, 130}, {"termination", SIGTERM, 143}, {"terminal closed", SIGHUP, 129}};
    // Enough small files that the run is still copying when the signal arrives.
    constexpr int FILES = 8000;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        for (int i = 0; i < FILES; ++i)
            t.write("L/many/f" + std::to_string(i), "0123456789", 1'700'000'000'000);
        // Made beforehand because copiedSoFar() lists this folder from the start, and a
        // directory_iterator throws on a missing one.
        t.mkdir("R/many");
        t.mkdir("data");
        // The shell hands its process id on to the program it becomes.
        auto running = std::async(std::launch::async, [&] {
            return runProgram("/bin/sh", {"-c", "echo $$ > pid; exec \"$0\" --sync left-to-right L R", FOLDMATCH_CLI}, t.path(),
                {}, {"LOCALAPPDATA=" + t.path(".log"), "XDG_DATA_HOME=" + t.path("data")});
        });
        auto copiedSoFar = [&] {
            std::size_t n = 0;
            for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator(t.path("R/many")))
                ++n;
            return n;
        };
        // Waits until copying is visibly under way. A zero wait only polls the future: `timeout`
        // means the program still runs, while a ready future means it ended too early for the
        // signal to test anything.
        while (copiedSoFar() <= 10) {
            ASSERT_EQ(running.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "finished before it could be stopped";
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // The shell writes this file before it becomes the program, so it is complete once copied
        // files appear.
        pid_t pid = std::stoi(fileText(t.path("pid")));
        ASSERT_EQ(::kill(pid, c.signal), 0);
        ProgramRun run = running.get();
        // The program has to catch the signal and exit by itself.
        EXPECT_EQ(run.exitCode, c.exitCode) << "-1: the signal ended the program";
        EXPECT_EQ(run.err, "foldmatch-cli: Synchronization stopped; some items may already be done.\n");
        std::size_t copied = 0;
        for (auto const& entry : std::filesystem::directory_iterator(t.path("R/many"))) {
            EXPECT_FALSE(entry.path().filename().string().starts_with(".foldmatch-")) << entry.path() << " is a leftover";
            EXPECT_EQ(fileText(entry.path()), "0123456789") << entry.path() << " is partial";
            ++copied;
        }
        EXPECT_GT(copied, 10u);
        // Having all 8000 would mean that the run had finished and that the signal stopped
        // nothing.
        EXPECT_LT(copied, static_cast<std::size_t>(FILES));
    }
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
    // The working folder belongs to the whole process, so it is put back before anything is
    // checked about `here`; an ASSERT that failed earlier would leave later tests in a folder that
    // is about to vanish.
    ASSERT_EQ(::chdir(before), 0);
    ASSERT_TRUE(here.ok()) << here.error().message;
    EXPECT_EQ(here.value(), realPath(t.path("real")));
}

}

namespace foldmatch::test {

// The report's rows of unreadable items carry a seventh field; the header and every other row keep six.
TEST(CommandLine, UnreadableRowsSayWhichSideAndWhy)
{
    // Permission bits do not keep root from reading a folder, so the two locked folders below
    // would be readable and the expected rows would not appear.
    if (delegatedToUnprivilegedRun())
        return;
    TempTree t;
    writePair(t);
    t.mkdir("L/locked");
    t.write("R/locked/r.txt", "r", 1'700'000'000'000);
    t.mkdir("R/lonely");
    // Modes change last, once all content is in place. The two folders cover two kinds of row:
    // "locked" exists on both sides and is unreadable on the left, while "lonely" exists only on
    // the right and keeps its "only right" status beside the reason.
    t.chmod("L/locked", 0);
    t.chmod("R/lonely", 0);
    ProgramRun run = cli({"--filter", "all", "L", "R"}, t.path());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 1);
    struct Case {
        std::string start; // the row's first fields
        std::size_t fields;
        // For a row of six fields this is only how the last field starts, such as the year
        // "2023-", which spares the test the exact time; for seven fields it is the whole text.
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
    // Cuts at each newline. Text after the last newline would be dropped, so a final row without
    // one shows up as a missing line in the count below.
    for (std::size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(run.out.substr(start, end - start));
    // Must hold before the loop, which pairs line i with row i of the table; the order of the rows
    // is therefore part of what is tested.
    ASSERT_EQ(lines.size(), std::size(cases)) << run.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Case const& c = cases[i];
        SCOPED_TRACE(c.start);
        std::string const& line = lines[i];
        EXPECT_TRUE(line.starts_with(c.start)) << line;
        // Tabs separate the fields, so a row with 5 tabs has 6 fields.
        EXPECT_EQ(static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t')) + 1, c.fields) << line;
        std::string last = line.substr(line.rfind('\t') + 1);
        EXPECT_TRUE(last.starts_with(c.last)) << line;
        if (c.fields == 7) {
            EXPECT_EQ(last, c.last);
        }
    }
}

}
