// The actions that ask the window or the file manager: the clipboard, the folder picker, reveal and
// properties.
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

TEST_F(ActionTest, ClipboardListsTheOutermostPathsOfTheSide)
{
    tree.write("L/A/b.txt", "b");
    tree.write("L/c.txt", "c");
    tree.write("R/r.txt", "r");
    auto all = compared();
    Json outcome = acted("clipboard_items", {{"generation", generation},
        {"ids", {id(all, "A/b.txt"), id(all, "A"), id(all, "c.txt"), id(all, "r.txt")}}, {"side", "left"}, {"cut", true}});
    // Nothing on disk changes, so there is no record to undo.
    EXPECT_EQ(outcome.dump(), R"({"done":2,"skipped":1,"aborted":false,"error":null,"root":null,"action":null})");
    EXPECT_EQ(window.clipboard, (std::vector<std::string>{tree.path("L/A"), tree.path("L/c.txt")}));
    EXPECT_EQ(window.clipboardMode, commands::ClipboardMode::Cut);
    acted("clipboard_items", {{"generation", generation}, {"ids", {id(all, "r.txt")}}, {"side", "right"}, {"cut", false}});
    EXPECT_EQ(window.clipboardMode, commands::ClipboardMode::Copy);

    window.clipboard.clear();
    EXPECT_EQ(refused("clipboard_items", {{"generation", generation}, {"ids", {id(all, "r.txt")}}, {"side", "left"}, {"cut", false}}),
        "None of the selected items exist on the left side.");
    EXPECT_TRUE(window.clipboard.empty());
    EXPECT_EQ(refused("clipboard_items", {{"generation", 0}, {"ids", {1}}, {"side", "left"}, {"cut", false}}), "STALE");

    window.clipboardFailure = Error{3, "held by another program\n", "gdk-clipboard"};
    EXPECT_EQ(refused("clipboard_items", {{"generation", generation}, {"ids", {id(all, "c.txt")}}, {"side", "left"}, {"cut", false}}),
        "The clipboard is busy or unavailable: held by another program");
    EXPECT_EQ(logLines().back(), "ERROR: clipboard failed: held by another program (gdk-clipboard 3)");
    EXPECT_FALSE(state.busy->load());
}

TEST_F(ActionTest, ClipboardTextHandsTheTextToTheWindow)
{
    std::string const report = "Status\tPath\nonly left\tü.txt\n";
    EXPECT_TRUE(acted("clipboard_text", {{"text", report}}).is_null());
    EXPECT_EQ(window.clipboardText, report);
    // No comparison is needed, and the busy flag of a running action does not stand in the way.
    auto guard = state.beginBusy();
    ASSERT_TRUE(guard.ok());
    EXPECT_TRUE(acted("clipboard_text", {{"text", ""}}).is_null());
    EXPECT_EQ(window.clipboardText, "");

    window.clipboardText.reset();
    EXPECT_EQ(refused("clipboard_text", {{"text", 7}}), "Command \"clipboard_text\": argument \"text\" must be a string.");
    EXPECT_EQ(refused("clipboard_text", Json::object()), "Command \"clipboard_text\": argument \"text\" is missing.");
    EXPECT_EQ(window.clipboardText, std::nullopt);

    window.clipboardFailure = Error{3, "held by another program\n", "gdk-clipboard"};
    EXPECT_EQ(refused("clipboard_text", {{"text", report}}), "The clipboard is busy or unavailable: held by another program");
    EXPECT_EQ(logLines(), std::vector<std::string>{"ERROR: clipboard failed: held by another program (gdk-clipboard 3)"});
}

TEST_F(ActionTest, WindowActionsAnswerInTheModeWithoutWindow)
{
    tree.write("L/c.txt", "c");
    tree.mkdir("R");
    auto all = compared();
    // `call` goes through a front end that keeps the defaults, as the stdio mode does.
    EXPECT_EQ(rejection("clipboard_items", {{"generation", generation}, {"ids", {id(all, "c.txt")}}, {"side", "left"}, {"cut", false}}),
        "The clipboard is busy or unavailable: there is no window in this mode");
    EXPECT_EQ(rejection("pick_folder", {{"side", "left"}, {"current", nullptr}}),
        "The folder picker could not be opened: there is no window in this mode");
    EXPECT_EQ(rejection("clipboard_text", {{"text", "Status\tPath\n"}}),
        "The clipboard is busy or unavailable: there is no window in this mode");
    EXPECT_EQ(logLines(), (std::vector<std::string>{"ERROR: clipboard failed: there is no window in this mode",
                              "ERROR: folder picker failed: there is no window in this mode",
                              "ERROR: clipboard failed: there is no window in this mode"}));
}

TEST_F(ActionTest, FolderPickerStartsOnlyInAnExistingFolder)
{
    tree.mkdir("start here");
    struct Case {
        Json current;
        std::optional<std::string> start;
    };
    Case const cases[] = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"Data", std::nullopt},
        {"-" + tree.path("start here"), std::nullopt},
        {tree.path("gone"), std::nullopt},
        {"  \"" + tree.path("start here") + "\"  ", tree.path("start here")},
        {tree.path("start here"), tree.path("start here")},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.current.dump());
        window.pickerStart = "unset";
        EXPECT_TRUE(acted("pick_folder", {{"side", "right"}, {"current", c.current}}).is_null());
        EXPECT_EQ(window.pickerStart, c.start);
        EXPECT_EQ(window.pickerTitle, "Choose the right folder");
    }
    window.pickerAnswer = tree.path("start here");
    EXPECT_EQ(acted("pick_folder", {{"side", "left"}}), tree.path("start here"));
    EXPECT_EQ(window.pickerTitle, "Choose the left folder");
    window.pickerFailure = Error{15, "no portal", "g-io-error-quark"};
    EXPECT_EQ(refused("pick_folder", {{"side", "left"}}), "The folder picker could not be opened: no portal");
    EXPECT_EQ(logLines(), std::vector<std::string>{"ERROR: folder picker failed: no portal (g-io-error-quark 15)"});
}

// A private session bus with a stand-in file manager on it, for as long as the test runs.
class FileManagerTest : public ActionTest {
protected:
    void startService(char const* mode)
    {
        int toService[2], fromService[2];
        ASSERT_EQ(::pipe2(toService, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(fromService, O_CLOEXEC), 0);
        calls = tree.path("calls.txt");
        m_pid = ::fork();
        ASSERT_GE(m_pid, 0);
        if (m_pid == 0) {
            ::dup2(toService[0], 0);
            ::dup2(fromService[1], 1);
            ::execlp("dbus-run-session", "dbus-run-session", "--", "/usr/bin/python3", FOLDMATCH_FILE_MANAGER_STANDIN, mode,
                calls.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toService[0]);
        ::close(fromService[1]);
        m_input = toService[1];
        std::string address;
        char c;
        while (::read(fromService[0], &c, 1) == 1 && c != '\n')
            address += c;
        ::close(fromService[0]);
        ASSERT_FALSE(address.empty()) << "the stand-in service did not start (dbus-run-session, python3-gi)";
        char const* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        m_savedAddress = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }

    // Ends the private bus and everything on it; the session bus is the test's own again.
    void stopService()
    {
        if (m_pid > 0) {
            ::close(m_input);
            int status = 0;
            ::waitpid(std::exchange(m_pid, -1), &status, 0);
            if (m_savedAddress)
                ::setenv("DBUS_SESSION_BUS_ADDRESS", m_savedAddress->c_str(), 1);
            else
                ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }

    void TearDown() override
    {
        stopService();
        ActionTest::TearDown();
    }

    std::vector<std::string> calledWith()
    {
        std::vector<std::string> out;
        std::istringstream in(readFile(calls));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

    static std::string uri(std::string const& path) { return "file://" + path; }

    std::string calls;

private:
    pid_t m_pid = -1;
    int m_input = -1;
    std::optional<std::string> m_savedAddress;
};

TEST_F(FileManagerTest, RevealAndPropertiesAskTheFileManager)
{
    startService("answer");
    tree.write("L/folder/file.txt", "f");
    tree.write("R/right.txt", "r");
    auto all = compared();
    std::uint32_t folder = id(all, "folder"), file = id(all, "folder/file.txt"), right = id(all, "right.txt");

    EXPECT_TRUE(acted("reveal", {{"generation", generation}, {"id", file}, {"side", "left"}}).is_null());
    EXPECT_TRUE(acted("reveal", {{"generation", generation}, {"id", folder}, {"side", "left"}}).is_null());
    EXPECT_TRUE(acted("properties", {{"generation", generation}, {"id", right}, {"side", "right"}}).is_null());
    EXPECT_EQ(calledWith(), (std::vector<std::string>{"ShowItems\t" + uri(tree.path("L/folder/file.txt")) + "\t",
                                "ShowFolders\t" + uri(tree.path("L/folder")) + "\t",
                                "ShowItemProperties\t" + uri(tree.path("R/right.txt")) + "\t"}));

    struct Case {
        char const* command;
        Json args;
        std::string rejection;
    };
    Case const cases[] = {
        {"reveal", {{"generation", generation + 1}, {"id", file}, {"side", "left"}}, "STALE"},
        {"properties", {{"generation", generation + 1}, {"id", file}, {"side", "left"}}, "STALE"},
        {"reveal", {{"generation", generation}, {"id", file}, {"side", "right"}}, "This item does not exist on the right side."},
        {"properties", {{"generation", generation}, {"id", right}, {"side", "left"}}, "This item does not exist on the left side."},
        {"reveal", {{"generation", generation}, {"id", 99999}, {"side", "left"}}, "STALE"},
        {"properties", {{"generation", generation}, {"id", 99999}, {"side", "left"}}, "This item does not exist on the left side."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        EXPECT_EQ(refused(c.command, c.args), c.rejection);
    }
    EXPECT_EQ(calledWith().size(), 3u) << "a refused call reached the file manager";
    EXPECT_TRUE(logLines().empty());
}

TEST_F(FileManagerTest, FailuresAreToldOrLogged)
{
    startService("fail");
    tree.write("L/a b.txt", "a");
    tree.mkdir("R");
    auto all = compared();
    std::uint32_t a = id(all, "a b.txt");
    std::string message = refused("reveal", {{"generation", generation}, {"id", a}, {"side", "left"}});
    EXPECT_EQ(message, "The file manager could not be started: the stand-in refuses");
    // Properties tells the file manager's refusal too, as reveal does, and logs it.
    EXPECT_EQ(refused("properties", {{"generation", generation}, {"id", a}, {"side", "left"}}),
        "The properties could not be shown: the stand-in refuses");
    EXPECT_EQ(calledWith(), (std::vector<std::string>{"ShowItems\t" + uri(tree.path("L")) + "/a%20b.txt\t",
                                "ShowItemProperties\t" + uri(tree.path("L")) + "/a%20b.txt\t"}));
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("ERROR: reveal failed: the stand-in refuses (g-dbus-error-quark ")) << lines[0];
    // The reason is kept, as for reveal.
    EXPECT_TRUE(lines[1].starts_with("ERROR: properties dialog failed for " + tree.path("L/a b.txt")
        + ": the stand-in refuses (g-dbus-error-quark ")) << lines[1];
}

}

namespace foldmatch::test {

// A file manager that does not answer in time may still show the dialog: properties answers null then and
// only logs the wait that ran out.
TEST_F(FileManagerTest, PropertiesWithoutATimelyAnswerIsOnlyLogged)
{
    startService("silent");
    tree.write("L/slow.txt", "s");
    tree.mkdir("R");
    auto all = compared();
    EXPECT_TRUE(acted("properties", {{"generation", generation}, {"id", id(all, "slow.txt")}, {"side", "left"}}).is_null());
    EXPECT_EQ(calledWith(), (std::vector<std::string>{"ShowItemProperties\t" + uri(tree.path("L/slow.txt")) + "\t"}));
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("ERROR: properties dialog failed for " + tree.path("L/slow.txt") + ": ")) << lines[0];
}

// The file manager answers a request for an entry that is gone (or now sits behind a link) as if all went
// well and shows nothing: properties finds that itself, tells it and logs it, the name kept on one line.
TEST_F(FileManagerTest, PropertiesOfAnItemGoneSinceTheComparisonIsLogged)
{
    startService("answer");
    tree.write("L/gone\nforged.txt", "g");
    tree.write("L/sub/x.txt", "x");
    tree.write("elsewhere/x.txt", "x");
    tree.mkdir("R");
    auto all = compared();
    std::uint32_t gone = id(all, "gone\nforged.txt"), inLink = id(all, "sub/x.txt");
    ASSERT_EQ(::unlink(tree.path("L/gone\nforged.txt").c_str()), 0);
    std::filesystem::remove_all(tree.path("L/sub"));
    tree.symlink(tree.path("elsewhere"), "L/sub");
    for (std::uint32_t item : {gone, inLink}) {
        EXPECT_EQ(refused("properties", {{"generation", generation}, {"id", item}, {"side", "left"}}),
            "The properties could not be shown: the item is no longer there");
    }
    EXPECT_TRUE(calledWith().empty()) << "the file manager was asked about an entry that is not there";
    EXPECT_EQ(logLines(), (std::vector<std::string>{"ERROR: properties dialog failed for " + tree.path("L/gone\xEF\xBF\xBD" "forged.txt"),
                              "ERROR: properties dialog failed for " + tree.path("L/sub/x.txt")}));
}

namespace {

// Environment variables set, or removed (nullopt), for as long as it lives; a child started meanwhile
// inherits them.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::vector<std::pair<std::string, std::optional<std::string>>> const& values)
    {
        for (auto const& [name, value] : values) {
            char const* old = std::getenv(name.c_str());
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value)
                setEnvironment(name, *value);
            else
                unsetEnvironment(name);
        }
    }
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                setEnvironment(it->first, *it->second);
            else
                unsetEnvironment(it->first);
        }
    }
    ScopedEnvironment(ScopedEnvironment const&) = delete;
    ScopedEnvironment& operator=(ScopedEnvironment const&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// While it lives, this process adopts the orphans of its descendants: a program that a child launched
// and let go (as GIO does) can then be waited for, which tells without a clock whether it ran.
class OrphanAdopter {
public:
    OrphanAdopter() { EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    ~OrphanAdopter() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    OrphanAdopter(OrphanAdopter const&) = delete;
    OrphanAdopter& operator=(OrphanAdopter const&) = delete;

    // Returns once every child of this process, adopted ones too, has ended; fails (instead of hanging
    // the whole program) when one still runs after a minute.
    static void waitForAll()
    {
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            pid_t ended = ::waitpid(-1, nullptr, WNOHANG);
            if (ended < 0 && errno != EINTR)
                return; // no child left
            if (ended > 0)
                continue;
            if (std::chrono::steady_clock::now() > giveUp) {
                ADD_FAILURE() << "a child process still runs after a minute";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// A program for a desktop entry's Exec that only appends its name and its arguments, a line each, to
// `record`.
std::string recorder(std::string const& name, std::string const& record)
{
    return "#!/bin/sh\nprintf '%s\\n' '" + name + "' \"$@\" >> '" + record + "'\n";
}

// The package's own desktop entry with its program replaced by `program`.
std::string ourEntryRunning(std::string const& program)
{
    std::ifstream in(std::string(FOLDMATCH_DATA_DIR) + "/" + DESKTOP_ID);
    EXPECT_TRUE(in) << "no desktop entry named " << DESKTOP_ID << " in " << FOLDMATCH_DATA_DIR;
    std::string out;
    int replaced = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("Exec=foldmatch ")) {
            line = "Exec=" + program + line.substr(std::string_view("Exec=foldmatch").size());
            ++replaced;
        } else if (line.starts_with("TryExec=")) {
            line = "TryExec=" + program;
            ++replaced;
        }
        out += line + "\n";
    }
    EXPECT_EQ(replaced, 2) << "the desktop entry no longer runs foldmatch as expected";
    return out;
}

}

// Without a file manager on the session bus, a folder goes to a program the desktop registers for
// folders. Foldmatch registers itself too (to compare a folder opened with it), but started with the
// folder it only opens a second, empty window: it is passed over, and when no other program is left the
// answer says so.
TEST_F(FileManagerTest, WithoutTheServiceAFolderGoesToAHandlerOtherThanFoldmatch)
{
    tree.write("L/folder/file.txt", "f");
    tree.mkdir("R");
    struct Case {
        char const* name;
        bool otherHandler;
        Json answer;
        std::vector<std::string> started;
        std::vector<std::string> errorsLogged;
    };
    Case const cases[] = {
        {"only Foldmatch takes folders", false,
            {{"error", "The file manager could not be started: No file manager is installed to show folders"}}, {},
            {"ERROR: reveal failed: No file manager is installed to show folders (g-io-error-quark 1)"}},
        // Asked with the folder's URI, GIO starts a program with the folder's path.
        {"Foldmatch is the default, another program takes folders too", true, {{"ok", nullptr}},
            {"other", tree.path("L/folder")}, {}},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const home = "case" + std::to_string(++n);
        std::string const record = tree.path(home + "/started.txt");
        tree.write(home + "/bin/ours", recorder("ours", record));
        tree.chmod(home + "/bin/ours", 0755);
        tree.write(home + "/data/applications/" + DESKTOP_ID, ourEntryRunning(tree.path(home + "/bin/ours")));
        if (c.otherHandler) {
            tree.write(home + "/bin/other", recorder("other", record));
            tree.chmod(home + "/bin/other", 0755);
            tree.write(home + "/data/applications/other-files.desktop",
                "[Desktop Entry]\nType=Application\nName=Other Files\nExec=" + tree.path(home + "/bin/other")
                    + " %U\nMimeType=inode/directory;\n");
        }
        // GIO finds the programs for a type in the index that installing a package rebuilds.
        ProgramRun indexed = runProgram("/usr/bin/update-desktop-database", {tree.path(home + "/data/applications")}, tree.root());
        ASSERT_EQ(indexed.exitCode, 0) << indexed.err;
        tree.write(home + "/config/mimeapps.list", std::string("[Default Applications]\ninode/directory=") + DESKTOP_ID + "\n");
        tree.mkdir(home + "/data-home");

        ScopedEnvironment desktop({{"XDG_DATA_HOME", tree.path(home + "/data-home")},
            {"XDG_DATA_DIRS", tree.path(home + "/data")}, {"XDG_CONFIG_HOME", tree.path(home + "/config")},
            {"XDG_CONFIG_DIRS", tree.path(home + "/config")}, {"XDG_CURRENT_DESKTOP", std::nullopt}});
        startService("absent");
        OrphanAdopter adopter;
        Json answer;
        {
            CommandProcess p(tree.path(home + "/log"));
            Compared compared = compareThrough(p, tree.path("L"), tree.path("R"));
            answer = p.call("reveal",
                {{"generation", compared.generation}, {"id", compared.items.at("folder/file.txt")["id"]}, {"side", "left"}});
            p.closeInput();
            EXPECT_EQ(p.wait(), 0);
        }
        stopService();
        OrphanAdopter::waitForAll();

        answer.erase("id");
        EXPECT_EQ(answer, c.answer);
        std::vector<std::string> started;
        std::istringstream in(readFile(record));
        for (std::string line; std::getline(in, line);)
            started.push_back(line);
        EXPECT_EQ(started, c.started);
        std::vector<std::string> errors;
        std::istringstream log(readFile(tree.path(home + "/log/Foldmatch/foldmatch.log")));
        for (std::string line; std::getline(log, line);)
            if (auto at = line.find(" ERROR: "); at != std::string::npos)
                errors.push_back(line.substr(at + 1));
        EXPECT_EQ(errors, c.errorsLogged);
    }
}

}
