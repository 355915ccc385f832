// foldmatch-cli killed in the middle of a synchronization that replaces and creates files: by SIGKILL,
// which strace delivers as the call is entered (so the call is never made), at each rename, link, removal
// or write, one occurrence after another, until a run completes. After every kill, the names hold their
// old or their new content, and the next start leaves no hidden copy, no half trash entry and no lost
// file.
#include "base/messages.h"
#include "support/exfat_mount.h"
#include "support/run_program.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace foldmatch::test {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t T0 = 1'700'000'000'000, DAY = 86'400'000;

// Each content occurs once, so that where a content went tells which file it is.
struct File {
    std::string_view path;
    std::string_view oldText; // empty: only on the left, created by the run
    std::string_view newText;
};
constexpr File FILES[] = {
    {"a.txt", "old a", "new a from the left"},
    {"sub/c.txt", "old c, longer", "new c"},
    {"only.txt", "", "only on the left"},
};

// One row: the call that is killed, and how often a run of the table must at least have been cut there, so
// that a kill that never lands cannot pass for a safe run. Each thread counts its own calls.
struct Row {
    std::string_view syscall;
    int minKills;
};
constexpr Row ROWS[] = {
    {"renameat", 2},
    {"renameat2", 2},
    {"linkat", 2},
    {"unlinkat", 0}, // a replacement that succeeds removes nothing itself
    {"write", 6}, // the journal's lines and the trash's info files
};
constexpr int MAX_OCCURRENCE = 60;

std::string readText(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool present(std::string const& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

std::string percentDecoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The paths whose replacement a record in `journal` began and did not mark done.
std::set<std::string> replacementsUnderway(std::string const& journal)
{
    std::set<std::string> out;
    std::error_code ec;
    for (auto const& record : fs::directory_iterator(journal, ec)) {
        std::map<std::string, std::string> begun;
        std::istringstream lines(readText(record.path()));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string step, kind, folder, name;
            fields >> step >> kind;
            if (step == "done")
                begun.erase(kind);
            else if (kind == "replacing" && fields >> folder >> name)
                begun[step] = percentDecoded(folder) + "/" + percentDecoded(name);
        }
        for (auto const& [step, path] : begun)
            out.insert(path);
    }
    return out;
}

// Two trees and a state of their own for each run: the right side on the volume under test, the user's
// trash and the program's log and journal in the tree.
class Scene {
public:
    Scene(TempTree& tree, bool volumeTrash) : m_tree(tree), m_volumeTrash(volumeTrash)
    {
        m_right = fs::canonical(tree.path("R")).string();
    }

    // The trees as before the synchronization, and no trash, log or journal.
    void reset()
    {
        for (auto const& entry : fs::directory_iterator(m_right))
            fs::remove_all(entry.path());
        fs::remove_all(m_tree.path("L"));
        fs::remove_all(m_tree.path("state"));
        fs::remove_all(m_tree.path("data"));
        for (File const& f : FILES) {
            m_tree.write("L/" + std::string(f.path), f.newText, T0 + DAY);
            if (!f.oldText.empty())
                m_tree.write("R/" + std::string(f.path), f.oldText, T0);
        }
        m_tree.mkdir("state");
        m_tree.mkdir("data");
    }

    ProgramRun cli(std::string const& program, std::vector<std::string> arguments) const
    {
        // LeakSanitizer cannot run under strace (it stops the program to look, which a tracer forbids):
        // the sanitizer build checks for leaks everywhere else.
        char const* asan = std::getenv("ASAN_OPTIONS");
        std::string asanOptions = std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0";
        return runProgram(program, arguments, m_tree.path(), {},
            {"LOCALAPPDATA=" + m_tree.path("state"), "XDG_DATA_HOME=" + m_tree.path("data"), asanOptions});
    }

    std::string const& right() const { return m_right; }
    std::string trash() const { return m_volumeTrash ? m_right + "/.Trash-0" : m_tree.path("data/Trash"); }
    std::string journal() const { return m_tree.path("state/Foldmatch/journal"); }

    // The content of every file on the right outside the trash, and of every entry in the trash.
    std::multiset<std::string> contents() const
    {
        std::multiset<std::string> out;
        for (std::string const& folder : {m_right, trash() + "/files"}) {
            if (!present(folder))
                continue;
            for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
                if (it->path().string() == trash()) {
                    it.disable_recursion_pending();
                    continue;
                }
                if (it->is_regular_file())
                    out.insert(readText(it->path()));
            }
        }
        return out;
    }

private:
    TempTree& m_tree;
    bool m_volumeTrash;
    std::string m_right;
};

// Each file of the right holds its old or its new content, and nothing only on the left is partial. A
// name may be empty only where `mayBeEmpty` holds its path.
void expectOldOrNew(Scene const& scene, std::set<std::string> const& mayBeEmpty)
{
    for (File const& f : FILES) {
        std::string path = scene.right() + "/" + std::string(f.path);
        SCOPED_TRACE(path);
        if (!present(path)) {
            EXPECT_TRUE(f.oldText.empty() || mayBeEmpty.contains(path)) << "the name is empty";
            continue;
        }
        std::string text = readText(path);
        EXPECT_TRUE(text == f.newText || (!f.oldText.empty() && text == f.oldText)) << "holds \"" << text << "\"";
    }
}

// What the next start must leave, whatever the kill cut.
void expectRecovered(Scene const& scene)
{
    SCOPED_TRACE("after the next start");
    expectOldOrNew(scene, {});
    for (auto const& entry : fs::recursive_directory_iterator(scene.right())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".foldmatch-")) << entry.path() << " was left behind";
    }
    std::string files = scene.trash() + "/files", info = scene.trash() + "/info";
    if (present(info)) {
        for (auto const& entry : fs::directory_iterator(info)) {
            EXPECT_TRUE(present(files + "/" + entry.path().stem().string())) << entry.path() << " has no entry in the trash";
        }
    }
    if (present(files)) {
        for (auto const& entry : fs::directory_iterator(files)) {
            EXPECT_TRUE(present(info + "/" + entry.path().filename().string() + ".trashinfo")) << entry.path() << " has no info file";
        }
    }
    std::multiset<std::string> found = scene.contents();
    for (File const& f : FILES) {
        if (f.oldText.empty())
            continue;
        auto at = found.find(std::string(f.oldText));
        if (at == found.end())
            ADD_FAILURE() << "the old content of " << f.path << " is lost";
        else
            found.erase(at);
    }
}

// Kills the synchronization at occurrence 1, 2, ... of each row's call until a run completes; `twoRenames`:
// the right's volume has neither hard links nor a swap of two names, so that a replacement empties the name
// between its two renames, with the journal holding the step. `afterKill` runs between a kill and the next
// start.
void runTable(TempTree& tree, bool volumeTrash, bool twoRenames, std::function<void()> const& afterKill = {})
{
    Scene scene(tree, volumeTrash);
    std::string const strace = "/usr/bin/strace";
    for (Row const& row : ROWS) {
        int kills = 0;
        bool completed = false;
        for (int n = 1; n <= MAX_OCCURRENCE && !completed; ++n) {
            SCOPED_TRACE(std::string(row.syscall) + " #" + std::to_string(n));
            scene.reset();
            ProgramRun run = scene.cli(strace, {"-f", "-o", "/dev/null", "-e",
                "inject=" + std::string(row.syscall) + ":signal=SIGKILL:when=" + std::to_string(n), FOLDMATCH_CLI, "--sync",
                "left-to-right", "L", "R"});
            if (run.signal != SIGKILL) {
                ASSERT_EQ(run.exitCode, 0) << run.err;
                completed = true;
                for (File const& f : FILES) {
                    EXPECT_EQ(readText(scene.right() + "/" + std::string(f.path)), f.newText) << f.path;
                }
                std::multiset<std::string> trashed, old;
                for (auto const& entry : fs::directory_iterator(scene.trash() + "/files"))
                    trashed.insert(readText(entry.path()));
                for (File const& f : FILES)
                    if (!f.oldText.empty())
                        old.emplace(f.oldText);
                EXPECT_EQ(trashed, old);
            } else {
                ++kills;
                expectOldOrNew(scene, twoRenames ? replacementsUnderway(scene.journal()) : std::set<std::string>());
                if (afterKill)
                    afterKill();
            }
            // The next start repairs first; a start after one that repaired finds nothing more to repair.
            ProgramRun next = scene.cli(FOLDMATCH_CLI, {"--summary", "L", "R"});
            EXPECT_TRUE(next.exitCode == 0 || next.exitCode == 1) << next.err;
            std::string const said = "foldmatch-cli: " + messages::fillIn(messages::REPAIRED_AFTER_CUT, "");
            std::istringstream lines(next.err);
            // Each repair, and how to take back the action that was cut off.
            for (std::string line; std::getline(lines, line);) {
                bool offer = line.starts_with("foldmatch-cli: the ") && line.find(" --undo ") != std::string::npos;
                EXPECT_TRUE(line.starts_with(said) || offer) << next.err;
            }
            if (completed) {
                EXPECT_EQ(next.err, "");
            }
            expectRecovered(scene);
            if (!next.err.empty()) {
                ProgramRun again = scene.cli(FOLDMATCH_CLI, {"--summary", "L", "R"});
                EXPECT_EQ(again.err, "") << "the first start repaired:\n" << next.err;
            }
            if (::testing::Test::HasFailure())
                return; // the first case that fails says it all
        }
        EXPECT_TRUE(completed) << row.syscall << ": no run completed within " << MAX_OCCURRENCE << " kills";
        EXPECT_GE(kills, row.minKills) << row.syscall << ": the kill did not land as often as the run makes the call";
    }
}

// Why the table cannot run here, or nothing: strace must be able to kill a program it starts.
std::string straceMissing()
{
    if (::access("/usr/bin/strace", X_OK) != 0)
        return "strace is not installed";
    ProgramRun probe = runProgram("/usr/bin/strace", {"-f", "-o", "/dev/null", "-e", "inject=close:signal=SIGKILL:when=1", "/bin/true"}, "/");
    if (probe.signal != SIGKILL)
        return "strace cannot trace here: " + probe.err;
    return {};
}

}

TEST(KillTable, ReplacementsOnTheHomeVolumeSurviveAKillAtEveryStep)
{
    if (std::string why = straceMissing(); !why.empty())
        GTEST_SKIP() << why;
    TempTree tree;
    tree.mkdir("R");
    runTable(tree, false, false);
}

TEST(KillTable, ReplacementsOnAnExfatDriveSurviveAKillAtEveryStep)
{
    if (std::string why = straceMissing(); !why.empty())
        GTEST_SKIP() << why;
    TempTree tree;
    tree.mkdir("R");
    ExfatVolume stick(tree.path("R"));
    FOLDMATCH_REQUIRE_EXFAT(stick);
    runTable(tree, true, true);
}

// After a crash the drive may be mounted anew before the next start (pulled out and put back, a restart of
// the machine), and every entry on it has another inode number than the journal wrote down.
TEST(KillTable, ReplacementsOnAnExfatDrivePutBackAfterTheKillSurviveAKillAtEveryStep)
{
    if (std::string why = straceMissing(); !why.empty())
        GTEST_SKIP() << why;
    TempTree tree;
    tree.mkdir("R");
    ExfatVolume stick(tree.path("R"));
    FOLDMATCH_REQUIRE_EXFAT(stick);
    runTable(tree, true, true, [&] { ASSERT_TRUE(stick.replug()) << "the drive could not be mounted again"; });
}

}
