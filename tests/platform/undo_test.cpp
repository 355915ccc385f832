// The undo of file actions on real trees: copies, trash deletes and both in one record, taken back from
// the journal; what changed since is kept, and the undo's own record redoes.
#include "base/messages.h"
#include "platform/desktop/trash.h"
#include "platform/fs/copy.h"
#include "platform/fs/journal.h"
#include "platform/fs/undo.h"
#include "support/exfat_mount.h"
#include "support/file_checks.h"
#include "support/scoped_variable.h"
#include "support/tree_digest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

namespace foldmatch::test {

namespace {

constexpr std::int64_t T0 = 1'700'000'000'000;
constexpr std::int64_t DAY = 86'400'000;

// A tree with L and R, and its own journal and trash, so that a test sees only its own records and
// trashed entries.
class Scene {
public:
    Scene() : m_state("LOCALAPPDATA", t.path("state")), m_data("XDG_DATA_HOME", t.path("data")) { t.mkdir("data"); }

    std::string trashFiles() const { return t.path("data/Trash/files"); }
    std::string trashInfo() const { return t.path("data/Trash/info"); }
    std::vector<std::string> trashNames() const { return exists(trashFiles()) ? namesIn(trashFiles()) : std::vector<std::string>{}; }
    // The trash's files by their bytes, its folders as "{name}/", its links as "-> {target}".
    std::multiset<std::string> trashContents() const
    {
        std::multiset<std::string> out;
        for (std::string const& name : trashNames()) {
            std::filesystem::path path = trashFiles() + "/" + name;
            if (std::filesystem::is_symlink(path))
                out.insert("-> " + std::filesystem::read_symlink(path).string());
            else
                out.insert(std::filesystem::is_directory(path) ? name + "/" : readFile(path));
        }
        return out;
    }
    // The info files, by the entry names they stand for.
    std::vector<std::string> infoNames() const
    {
        std::vector<std::string> out;
        if (exists(trashInfo()))
            for (std::string const& name : namesIn(trashInfo()))
                out.push_back(name.substr(0, name.size() - std::string_view(".trashinfo").size()));
        return out;
    }

    // `work` run as an action of `kind` with its own record, as the commands run one; the record's id.
    std::string act(std::string_view kind, std::function<void(platform::ActionProgress&)> const& work)
    {
        auto journal = platform::Journal::start(kind, t.path("L"), t.path("R"));
        if (!journal)
            throw std::runtime_error("no journal");
        platform::ActionProgress progress;
        progress.journal = journal.get();
        work(progress);
        return journal->id();
    }

    // Copies the items (paths relative to L) onto R, as one action.
    std::string copy(std::vector<std::string> const& rels, std::string_view kind = "copy")
    {
        return act(kind, [&](platform::ActionProgress& progress) { copyInto(rels, progress); });
    }

    void copyInto(std::vector<std::string> const& rels, platform::ActionProgress& progress)
    {
        std::vector<platform::CopyItem> items;
        for (std::string const& rel : rels)
            items.push_back({t.path("L"), t.path("L/" + rel), t.path("R"), t.path("R/" + rel)});
        platform::CopyRun run = platform::copyItems(items, progress);
        EXPECT_FALSE(run.failure) << run.failure->message;
    }

    // Moves the items (paths relative to the tree) to the trash.
    void trashInto(std::vector<std::string> const& rels, platform::ActionProgress& progress)
    {
        for (std::string const& rel : rels) {
            std::string root = t.path(rel.substr(0, rel.find('/')));
            auto trashed = platform::trashItem(root, t.path(rel), progress.journal);
            EXPECT_TRUE(trashed) << trashed.error().message;
        }
    }

    std::string trash(std::vector<std::string> const& rels)
    {
        return act("delete", [&](platform::ActionProgress& progress) { trashInto(rels, progress); });
    }

    struct Undone {
        platform::UndoRun run;
        std::string id; // of the undo's own record
    };

    // Undoes the action `id` (the newest that can be, with an empty id) with a record of its own.
    Undone undo(std::string const& id)
    {
        auto claim = platform::claimUndo(id);
        if (!claim)
            throw std::runtime_error("claimUndo(" + id + "): " + claim.error().message);
        Undone out;
        out.id = act("undo", [&](platform::ActionProgress& progress) { out.run = claim.value()->undo(progress); });
        EXPECT_FALSE(out.run.run.failure) << out.run.run.failure->message;
        EXPECT_FALSE(out.run.run.aborted);
        return out;
    }

    std::optional<platform::ActionRecord> record(std::string const& id) const
    {
        for (platform::ActionRecord const& r : platform::actionHistory())
            if (r.id == id)
                return r;
        return std::nullopt;
    }

    TempTree t;

private:
    ScopedVariable m_state;
    ScopedVariable m_data;
};

std::string kept(platform::UndoRun const& run)
{
    std::string out;
    for (platform::UndoKept const& item : run.kept)
        out += item.path + " " + item.reason + "\n";
    return out;
}

}

TEST(Undo, ACopyWithReplacementsIsTakenBackWhole)
{
    Scene s;
    s.t.write("L/a.txt", "new a", T0 + DAY);
    s.t.write("L/sub/b.txt", "new b, longer", T0 + DAY);
    s.t.write("L/c.txt", "only left", T0);
    s.t.write("R/a.txt", "old a", T0);
    s.t.write("R/sub/b.txt", "old b", T0);
    s.t.write("R/keep.txt", "untouched", T0);
    s.t.symlink("a.txt", "L/link");
    s.t.symlink("keep.txt", "R/link");
    s.t.symlink("c.txt", "L/new-link");
    std::string before = treeDigest(s.t.path("R"));
    std::string left = treeDigest(s.t.path("L"));

    std::string copy = s.copy({"a.txt", "sub/b.txt", "c.txt", "link", "new-link"});
    ASSERT_EQ(readFile(s.t.path("R/a.txt")), "new a");
    ASSERT_EQ(s.trashContents(), (std::multiset<std::string>{"old a", "old b", "-> keep.txt"}));
    std::optional<platform::ActionRecord> record = s.record(copy);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->kind, "copy");
    EXPECT_EQ(record->ended, "done");
    EXPECT_EQ(record->created, 2u);
    EXPECT_EQ(record->replaced, 3u);
    EXPECT_EQ(record->trashed, 0u);
    EXPECT_TRUE(record->undoable);

    Scene::Undone undone = s.undo(copy);
    EXPECT_EQ(kept(undone.run), "");
    EXPECT_EQ(undone.run.restored, 5u);
    EXPECT_EQ(treeDigest(s.t.path("R")), before);
    EXPECT_EQ(treeDigest(s.t.path("L")), left);
    // What the copy wrote waits in the trash, each with its info file; the restored entries' info files
    // went with them.
    EXPECT_EQ(s.trashContents(), (std::multiset<std::string>{"new a", "new b, longer", "only left", "-> a.txt", "-> c.txt"}));
    EXPECT_EQ(s.infoNames(), s.trashNames());
}

TEST(Undo, AMergedFolderKeepsWhatItHadAndLosesOnlyWhatTheCopyMade)
{
    Scene s;
    s.t.write("L/d/new.txt", "new", T0);
    s.t.write("L/d/sub/deep.txt", "deep", T0);
    s.t.mkdir("L/d/empty");
    s.t.write("R/d/only-right.txt", "stays", T0);
    s.t.write("R/d/kept/inner.txt", "stays too", T0);
    std::string before = treeDigest(s.t.path("R"));

    std::string copy = s.copy({"d"});
    ASSERT_EQ(namesIn(s.t.path("R/d")), (std::vector<std::string>{"empty", "kept", "new.txt", "only-right.txt", "sub"}));

    Scene::Undone undone = s.undo(copy);
    EXPECT_EQ(kept(undone.run), "");
    // The folder on both sides stays (the very same folder); a folder the copy made goes whole, with
    // what the copy made in it.
    EXPECT_EQ(treeDigest(s.t.path("R")), before);
    EXPECT_EQ(s.trashNames(), (std::vector<std::string>{"empty", "new.txt", "sub"}));
    EXPECT_EQ(namesIn(s.trashFiles() + "/sub"), std::vector<std::string>{"deep.txt"});
    EXPECT_EQ(s.infoNames(), s.trashNames());
}

// A made folder of more folders than the undo keeps open at once still goes whole, as one entry.
TEST(Undo, AMadeFolderOfManyFoldersGoesToTheTrashWhole)
{
    Scene s;
    constexpr int FOLDERS = 300;
    for (int i = 0; i < FOLDERS; ++i)
        s.t.write("L/big/d" + std::to_string(i) + "/f.txt", "file " + std::to_string(i), T0);
    s.t.mkdir("R");
    std::string before = treeDigest(s.t.path("R"));
    std::string copy = s.copy({"big"});
    ASSERT_EQ(namesIn(s.t.path("R/big")).size(), static_cast<std::size_t>(FOLDERS));

    Scene::Undone undone = s.undo(copy);
    EXPECT_EQ(kept(undone.run), "");
    EXPECT_EQ(undone.run.restored, 1u + 2 * FOLDERS);
    EXPECT_EQ(treeDigest(s.t.path("R")), before);
    EXPECT_EQ(s.trashNames(), std::vector<std::string>{"big"});
    EXPECT_EQ(namesIn(s.trashFiles() + "/big").size(), static_cast<std::size_t>(FOLDERS));
}

TEST(Undo, ATrashedFolderOfAThousandFilesComesBackWhole)
{
    Scene s;
    for (int i = 0; i < 1000; ++i)
        s.t.write("L/big/f" + std::to_string(i) + ".txt", "file " + std::to_string(i), T0 + i);
    s.t.write("L/big/deeper/last.txt", "last", T0);
    s.t.write("L/beside.txt", "beside", T0);
    std::string before = treeDigest(s.t.path("L"));

    std::string trash = s.trash({"L/big"});
    ASSERT_FALSE(exists(s.t.path("L/big")));
    ASSERT_EQ(s.trashNames(), std::vector<std::string>{"big"});
    std::optional<platform::ActionRecord> record = s.record(trash);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->trashed, 1u);

    Scene::Undone undone = s.undo(trash);
    EXPECT_EQ(kept(undone.run), "");
    EXPECT_EQ(undone.run.restored, 1u);
    EXPECT_EQ(treeDigest(s.t.path("L")), before);
    EXPECT_EQ(s.trashNames(), std::vector<std::string>{});
    EXPECT_EQ(s.infoNames(), std::vector<std::string>{});
}

// One record holding every kind of change, as a synchronization makes: a replaced file, created files, a
// made folder, and removals to the trash. Each case changes one of them after the action; the undo keeps
// that one as it found it, says why, and takes back all the rest.
TEST(Undo, WhatChangedSinceIsKeptAndNamedAndTheRestIsTakenBack)
{
    struct Case {
        char const* name;
        std::function<void(Scene&)> meddle;
        std::string keptRel; // relative to the tree; empty: nothing kept
        std::string reason;
        std::vector<std::string> asMeddled; // entries of R the undo must leave as the meddling left them
        std::vector<std::string> trashed; // contents the trash holds after the undo (a folder's own not listed)
    };
    auto rm = [](std::string const& path) { std::filesystem::remove_all(path); };
    Case const cases[] = {
        {"nothing changed", [](Scene&) {}, "", "", {}, {"new x", "made", "dir/", "control"}},
        {"a created file deleted since", [&](Scene& s) { rm(s.t.path("R/made.txt")); }, "", "", {}, {"new x", "dir/", "control"}},
        {"a replacing file deleted since: the old one comes back", [&](Scene& s) { rm(s.t.path("R/x.txt")); }, "", "", {},
            {"made", "dir/", "control"}},
        {"a created file edited", [](Scene& s) { s.t.write("R/made.txt", "edited", T0 + 2 * DAY); }, "R/made.txt", "changed",
            {"made.txt"}, {"new x", "dir/", "control"}},
        {"a file put into a made folder", [](Scene& s) { s.t.write("R/dir/extra.txt", "someone's", T0); }, "R/dir", "changed",
            {"dir/extra.txt"}, {"new x", "made", "in", "control"}},
        {"a replacing file edited", [](Scene& s) { s.t.write("R/x.txt", "edited x", T0 + 2 * DAY); }, "R/x.txt", "changed",
            {"x.txt"}, {"old x", "made", "dir/", "control"}},
        {"the replaced file emptied from the trash",
            [&](Scene& s) {
                rm(s.trashFiles() + "/x.txt");
                rm(s.trashInfo() + "/x.txt.trashinfo");
            },
            "R/x.txt", "gone-from-trash", {"x.txt"}, {"made", "dir/", "control"}},
        {"a removed file emptied from the trash",
            [&](Scene& s) {
                rm(s.trashFiles() + "/gone.txt");
                rm(s.trashInfo() + "/gone.txt.trashinfo");
            },
            "R/gone.txt", "gone-from-trash", {"gone.txt"}, {"new x", "made", "dir/", "control"}},
        {"a removed file's trash entry swapped for another",
            [&](Scene& s) {
                rm(s.trashFiles() + "/gone.txt");
                s.t.write("data/Trash/files/gone.txt", "swapped", T0);
            },
            "R/gone.txt", "gone-from-trash", {"gone.txt"}, {"swapped", "new x", "made", "dir/", "control"}},
        {"a removed file's name taken", [](Scene& s) { s.t.write("R/gone.txt", "another gone", T0); }, "R/gone.txt", "name-taken",
            {"gone.txt"}, {"gone", "new x", "made", "dir/", "control"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.t.write("L/x.txt", "new x", T0 + DAY);
        s.t.write("R/x.txt", "old x", T0);
        s.t.write("L/made.txt", "made", T0);
        s.t.write("L/dir/in.txt", "in", T0);
        s.t.write("L/control.txt", "control", T0);
        s.t.write("R/gone.txt", "gone", T0);
        s.t.write("R/gone-control.txt", "gone control", T0);
        s.t.write("R/untouched.txt", "untouched", T0);
        std::string before = treeDigest(s.t.path("R"));
        std::string sync = s.act("sync", [&](platform::ActionProgress& progress) {
            s.copyInto({"x.txt", "made.txt", "dir", "control.txt"}, progress);
            s.trashInto({"R/gone.txt", "R/gone-control.txt"}, progress);
        });
        c.meddle(s);
        std::string meddled = treeDigest(s.t.path("R"));

        Scene::Undone undone = s.undo(sync);
        EXPECT_EQ(kept(undone.run), c.keptRel.empty() ? "" : s.t.path(c.keptRel) + " " + c.reason + "\n");
        std::string after = treeDigest(s.t.path("R"));
        std::vector<std::string> apart = c.asMeddled;
        if (!c.keptRel.empty())
            apart.push_back(c.keptRel.substr(2));
        EXPECT_EQ(digestWithout(after, apart), digestWithout(before, apart)) << "the rest is as before the action";
        for (std::string const& rel : c.asMeddled) {
            EXPECT_EQ(digestLine(after, rel), digestLine(meddled, rel)) << rel;
        }
        EXPECT_FALSE(exists(s.t.path("R/dir/in.txt"))) << "what the action made in a kept folder still goes";
        std::multiset<std::string> trashed(c.trashed.begin(), c.trashed.end());
        EXPECT_EQ(s.trashContents(), trashed);
        EXPECT_EQ(s.infoNames(), s.trashNames());
    }
}

TEST(Undo, UndoingTheUndoRedoesAndTheHistorySaysWhichIsInForce)
{
    Scene s;
    s.t.write("L/a.txt", "new a", T0 + DAY);
    s.t.write("L/made/inner/f.txt", "f", T0);
    s.t.write("L/b.txt", "b", T0);
    s.t.write("R/a.txt", "old a", T0);
    s.t.write("R/gone.txt", "gone", T0);
    s.t.write("R/gone-folder/inner/x.txt", "x", T0);
    std::string before = treeDigest(s.t.path("R"));
    std::string sync = s.act("sync", [&](platform::ActionProgress& progress) {
        s.copyInto({"a.txt", "made", "b.txt"}, progress);
        s.trashInto({"R/gone.txt", "R/gone-folder"}, progress);
    });
    std::string acted = treeDigest(s.t.path("R"));

    Scene::Undone undo = s.undo(sync);
    ASSERT_EQ(treeDigest(s.t.path("R")), before);
    EXPECT_EQ(s.record(sync)->undoneBy, undo.id);
    EXPECT_FALSE(s.record(sync)->undoable);
    std::optional<platform::ActionRecord> undoRecord = s.record(undo.id);
    ASSERT_TRUE(undoRecord);
    EXPECT_EQ(undoRecord->kind, "undo");
    EXPECT_EQ(undoRecord->undoes, sync);
    EXPECT_TRUE(undoRecord->undoable);
    EXPECT_EQ(platform::claimUndo(sync).error().message, messages::fillIn(messages::CANNOT_UNDO, messages::UNDO_ALREADY));

    Scene::Undone redo = s.undo(undo.id);
    EXPECT_EQ(kept(redo.run), "");
    EXPECT_EQ(treeDigest(s.t.path("R")), acted);
    std::vector<platform::ActionRecord> history = platform::actionHistory();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].id, redo.id);
    EXPECT_EQ(history[1].id, undo.id);
    EXPECT_EQ(history[2].id, sync);
    EXPECT_EQ(history[0].undoes, undo.id);
    EXPECT_TRUE(history[0].undoable);
    EXPECT_EQ(history[1].undoneBy, redo.id);
    EXPECT_FALSE(history[1].undoable);
    // The undo that took the action back was itself taken back: the action is in force again.
    EXPECT_EQ(history[2].undoneBy, std::nullopt);
    EXPECT_TRUE(history[2].undoable);

    // And once more: the first undo is in force again, so the action is undone and nothing is left to undo
    // but the undos themselves, which are taken only when named.
    Scene::Undone third = s.undo(redo.id);
    EXPECT_EQ(kept(third.run), "");
    EXPECT_EQ(treeDigest(s.t.path("R")), before);
    EXPECT_EQ(s.record(sync)->undoneBy, undo.id);
    EXPECT_EQ(s.record(undo.id)->undoneBy, std::nullopt);
    EXPECT_EQ(s.record(redo.id)->undoneBy, third.id);
    EXPECT_EQ(platform::claimUndo("").error().message, messages::NOTHING_TO_UNDO);
}

// After a redo the action's items lie where the redo put them, which need not be where the action put
// them: another entry may have taken the trash name meanwhile, here an identical file of the other side.
TEST(Undo, ARedoneActionIsTakenBackFromWhereTheRedoLeftIt)
{
    Scene s;
    s.t.write("R/gone.txt", "same bytes", T0);
    s.t.write("L/gone.txt", "same bytes", T0);
    std::string before = treeDigest(s.t.path("L")) + treeDigest(s.t.path("R"));
    std::string trash = s.trash({"R/gone.txt"});
    Scene::Undone undo = s.undo(trash);
    std::string other = s.trash({"L/gone.txt"}); // takes the trash name the first delete had
    Scene::Undone redo = s.undo(undo.id);
    ASSERT_FALSE(exists(s.t.path("R/gone.txt")));
    ASSERT_EQ(s.trashNames().size(), 2u);

    Scene::Undone again = s.undo(trash);
    EXPECT_EQ(kept(again.run), "");
    EXPECT_EQ(again.run.restored, 1u);
    // It undoes the redo, so that the history stays true: the first undo is in force again.
    EXPECT_EQ(s.record(again.id)->undoes, redo.id);
    EXPECT_EQ(s.record(redo.id)->undoneBy, again.id);
    EXPECT_EQ(s.record(trash)->undoneBy, undo.id);
    EXPECT_FALSE(s.record(trash)->undoable);
    // Each side got its own file back, not the other's twin.
    Scene::Undone back = s.undo(other);
    EXPECT_EQ(kept(back.run), "");
    EXPECT_EQ(treeDigest(s.t.path("L")) + treeDigest(s.t.path("R")), before);
    EXPECT_EQ(s.trashNames(), std::vector<std::string>{});
}

TEST(Undo, ARedoKeepsAFolderPutBackWholeOnceSomethingWasPutInIt)
{
    Scene s;
    s.t.write("L/folder/a.txt", "a", T0);
    s.t.write("L/folder/sub/b.txt", "b", T0);
    s.t.write("L/other/c.txt", "c", T0);
    std::string trash = s.trash({"L/folder", "L/other"});
    Scene::Undone undo = s.undo(trash);
    ASSERT_EQ(kept(undo.run), "");
    s.t.write("L/folder/added since.txt", "mine", T0);
    std::string meddled = treeDigest(s.t.path("L"));

    Scene::Undone redo = s.undo(undo.id);
    EXPECT_EQ(kept(redo.run), s.t.path("L/folder") + " changed\n");
    EXPECT_EQ(redo.run.restored, 1u);
    EXPECT_EQ(namesIn(s.t.path("L")), std::vector<std::string>{"folder"});
    EXPECT_EQ(treeDigest(s.t.path("L")), digestWithout(meddled, {"other"}));
    EXPECT_EQ(s.trashNames(), std::vector<std::string>{"other"});
}

TEST(Undo, WithoutAnIdTheNewestActionThatCanBeUndoneIsTaken)
{
    Scene s;
    s.t.write("L/first.txt", "first", T0);
    s.t.write("L/second.txt", "second", T0);
    s.t.write("L/nothing.txt", "same", T0);
    s.t.write("R/nothing.txt", "same", T0);
    EXPECT_EQ(platform::claimUndo("").error().message, messages::NOTHING_TO_UNDO);
    std::string first = s.copy({"first.txt"});
    std::string second = s.copy({"second.txt"});
    // An action that changed nothing is listed, and never chosen.
    std::string nothing = s.act("copy", [](platform::ActionProgress&) {});
    EXPECT_FALSE(s.record(nothing)->undoable);
    EXPECT_EQ(platform::claimUndo(nothing).error().message, messages::fillIn(messages::CANNOT_UNDO, messages::UNDO_NOTHING));

    EXPECT_EQ(s.record(s.undo("").id)->undoes, second);
    EXPECT_TRUE(exists(s.t.path("R/first.txt")));
    EXPECT_FALSE(exists(s.t.path("R/second.txt")));
    // The undo just made is newer, but an undo is only taken when named.
    EXPECT_EQ(s.record(s.undo("").id)->undoes, first);
    EXPECT_FALSE(exists(s.t.path("R/first.txt")));
    EXPECT_EQ(platform::claimUndo("").error().message, messages::NOTHING_TO_UNDO);
    EXPECT_EQ(platform::claimUndo("0000000000000-1-0000").error().message,
        messages::fillIn(messages::NO_SUCH_ACTION, "0000000000000-1-0000"));
}

TEST(Undo, AnActionStartedAfterTheClockWasSetBackIsStillTheNewest)
{
    Scene s;
    s.t.write("L/a.txt", "a", T0);
    s.t.mkdir("R");
    // A record from an hour ahead, as the clock stood before it was set back.
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::string ahead = std::to_string(now + 3'600'000) + "-1-0000";
    s.t.write("state/Foldmatch/journal/" + ahead + ".journal",
        "foldmatch-journal 1\naction copy " + std::to_string(now + 3'600'000) + " /nowhere/L /nowhere/R\ncreated /nowhere/R a.txt f 1 - 1\nend done\n");
    std::string copy = s.copy({"a.txt"});
    std::vector<platform::ActionRecord> history = platform::actionHistory();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].id, copy);
    EXPECT_EQ(history[1].id, ahead);
    EXPECT_EQ(s.record(s.undo("").id)->undoes, copy);
}

TEST(Undo, AnActionCutOffIsUndoneAfterTheNextStartRepairedIt)
{
    Scene s;
    s.t.write("L/a.txt", "new a", T0 + DAY);
    s.t.write("L/made/f.txt", "f", T0);
    s.t.write("R/a.txt", "old a", T0);
    std::string before = treeDigest(s.t.path("R"));
    std::string id, path;
    {
        auto journal = platform::Journal::start("copy", s.t.path("L"), s.t.path("R"));
        ASSERT_TRUE(journal);
        platform::ActionProgress progress;
        progress.journal = journal.get();
        s.copyInto({"a.txt", "made"}, progress);
        // Killed here: the record never ends. It is kept as it stands and put back after the journal
        // ended it.
        id = journal->id();
        path = journal->path();
        std::filesystem::copy_file(path, s.t.path("cut.journal"));
    }
    std::filesystem::copy_file(s.t.path("cut.journal"), path, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(s.record(id)->ended, "interrupted");

    EXPECT_EQ(platform::recoverInterruptedActions().interrupted, std::vector<std::string>{id});
    std::optional<platform::ActionRecord> record = s.record(id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->ended, "recovered");
    EXPECT_TRUE(record->undoable);
    Scene::Undone undone = s.undo("");
    EXPECT_EQ(s.record(undone.id)->undoes, id);
    EXPECT_EQ(kept(undone.run), "");
    EXPECT_EQ(treeDigest(s.t.path("R")), before);
}

TEST(Undo, AnActionStillRunningCannotBeUndone)
{
    Scene s;
    s.t.write("L/a.txt", "a", T0);
    s.t.mkdir("R");
    auto journal = platform::Journal::start("copy", s.t.path("L"), s.t.path("R"));
    ASSERT_TRUE(journal);
    platform::ActionProgress progress;
    progress.journal = journal.get();
    s.copyInto({"a.txt"}, progress);
    std::string id = journal->id();
    EXPECT_EQ(s.record(id)->ended, "running");
    EXPECT_FALSE(s.record(id)->undoable);
    EXPECT_EQ(platform::claimUndo(id).error().message, messages::fillIn(messages::CANNOT_UNDO, messages::UNDO_RUNNING));
    EXPECT_EQ(platform::claimUndo("").error().message, messages::NOTHING_TO_UNDO);
    EXPECT_TRUE(exists(s.t.path("R/a.txt")));
    journal.reset();
    EXPECT_EQ(s.record(id)->ended, "done");
    s.undo(id);
    EXPECT_FALSE(exists(s.t.path("R/a.txt")));
}

// A stick pulled out and put back between the action and its undo: the drive numbers its entries anew, so
// that only what else tells them apart may be trusted.
TEST(Undo, AnActionOnAStickIsUndoneAfterTheStickWasPutBack)
{
    Scene s;
    s.t.mkdir("R");
    ExfatVolume stick(s.t.path("R"));
    FOLDMATCH_REQUIRE_EXFAT(stick);
    s.t.write("L/a.txt", "new a, longer", T0 + DAY);
    s.t.write("L/b.txt", "b", T0);
    s.t.write("L/d/c.txt", "c", T0);
    s.t.write("R/a.txt", "old a", T0);
    s.t.write("R/gone.txt", "gone", T0);
    s.t.write("R/keep.txt", "keep", T0);
    s.t.write("R/gone-folder/x.txt", "x", T0);
    auto contents = [&] {
        std::string out;
        std::vector<std::string> paths;
        for (auto const& entry : std::filesystem::recursive_directory_iterator(s.t.path("R")))
            if (!entry.path().lexically_relative(s.t.path("R")).string().starts_with(".Trash-"))
                paths.push_back(entry.path().string());
        std::sort(paths.begin(), paths.end());
        for (std::string const& path : paths)
            out += path + (std::filesystem::is_directory(path) ? "/" : " " + readFile(path)) + "\n";
        return out;
    };
    std::string before = contents();
    std::string sync = s.act("sync", [&](platform::ActionProgress& progress) {
        s.copyInto({"a.txt", "b.txt", "d"}, progress);
        s.trashInto({"R/gone.txt", "R/gone-folder"}, progress);
    });
    ASSERT_EQ(readFile(s.t.path("R/.Trash-0/files/a.txt")), "old a");
    std::string acted = contents();
    ASSERT_TRUE(stick.replug());

    Scene::Undone undone = s.undo(sync);
    EXPECT_EQ(kept(undone.run), "");
    EXPECT_EQ(contents(), before);
    // And back again after another time out of the computer.
    ASSERT_TRUE(stick.replug());
    Scene::Undone redone = s.undo(undone.id);
    EXPECT_EQ(kept(redone.run), "");
    EXPECT_EQ(contents(), acted);
}

TEST(Undo, ASecondClaimOnTheSameActionIsRefusedWhileTheFirstHoldsIt)
{
    Scene s;
    s.t.write("L/a.txt", "new a", T0 + DAY);
    s.t.write("R/a.txt", "old a", T0);
    std::string copy = s.copy({"a.txt"});
    std::string acted = treeDigest(s.t.path("R")) + treeDigest(s.t.path("data"));
    {
        auto first = platform::claimUndo(copy);
        ASSERT_TRUE(first) << first.error().message;
        for (std::string id : {copy, std::string()}) {
            SCOPED_TRACE("id '" + id + "'");
            auto second = platform::claimUndo(id);
            ASSERT_FALSE(second);
            EXPECT_EQ(second.error().message, messages::UNDO_TAKEN);
        }
        EXPECT_EQ(treeDigest(s.t.path("R")) + treeDigest(s.t.path("data")), acted);
        // The first claim still does the undo.
        s.act("undo", [&](platform::ActionProgress& progress) { EXPECT_EQ(first.value()->undo(progress).restored, 1u); });
    }
    EXPECT_EQ(readFile(s.t.path("R/a.txt")), "old a");
    // Once that undo ended, the action is undone, and a late claim says so.
    EXPECT_EQ(platform::claimUndo(copy).error().message, messages::fillIn(messages::CANNOT_UNDO, messages::UNDO_ALREADY));
}

}
