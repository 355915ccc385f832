#include "platform/fs/undo.h"

#include "base/messages.h"
#include "platform/desktop/trash.h"
#include "platform/fs/fd.h"
#include "platform/fs/folder_posix.h"
#include "platform/fs/history_posix.h"
#include "platform/fs/journal.h"
#include "platform/fs/journal_format.h"
#include "platform/fs/recorded_paths_posix.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace foldmatch::platform {

namespace {

using journal_format::Line;
using journal_format::Record;
using Read = RecordRead;

// The record whose changes take `action` back. An action undone and then redone lies where the redo
// left it, which only the redo's record tells (the trash names it took may differ from the action's own,
// and another entry may have taken those since): the newest redo's, followed down for a redo redone.
Read const& newestRedo(std::vector<Read> const& reads, Read const& action)
{
    Read const* current = &action;
    for (;;) {
        // Newest first: the undo taken back last. `action` can be undone, so every undo of it that
        // ended its work was itself undone.
        auto undo = std::find_if(reads.begin(), reads.end(), [&](Read const& r) {
            return r.entry.kind == "undo" && r.entry.ended == "done" && r.entry.undoes == current->entry.id && r.entry.undoneBy;
        });
        if (undo == reads.end())
            return *current;
        auto redo = std::find_if(reads.begin(), reads.end(), [&](Read const& r) { return r.entry.id == *undo->entry.undoneBy; });
        if (redo == reads.end())
            return *current;
        current = &*redo;
    }
}

std::string whyNot(ActionRecord const& e)
{
    if (e.kind == "delete-permanently")
        return std::string(messages::UNDO_PERMANENT);
    if (e.ended == "running")
        return std::string(messages::UNDO_RUNNING);
    if (e.undoneBy)
        return std::string(messages::UNDO_ALREADY);
    return std::string(messages::UNDO_NOTHING);
}

// The open folders at absolute paths (never reached through a link), as Folders for the trash's calls;
// kept while the undo runs, as the changes of a copy that ran on several threads alternate between
// folders. Bounded: past the bound the oldest are closed again.
class FolderCache {
public:
    Folder const* get(std::string const& path)
    {
        auto found = m_folders.find(path);
        if (found != m_folders.end())
            return found->second ? &*found->second : nullptr;
        if (m_folders.size() >= MAX_OPEN) {
            m_folders.erase(m_order.front());
            m_order.pop_front();
        }
        m_order.push_back(path);
        return place(path, m_folders[path]);
    }

private:
    static constexpr std::size_t MAX_OPEN = 256;

    static Folder const* place(std::string const& path, std::optional<Folder>& slot)
    {
        Fd fd = openFolderNoFollow(path);
        struct statx stx;
        if (!fd || ::statx(fd.get(), "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &stx) != 0)
            return nullptr;
        std::uint64_t device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
        std::uint64_t mount = (stx.stx_mask & STATX_MNT_ID) ? stx.stx_mnt_id : 0;
        slot.emplace(NativeFolderPtr(new NativeFolder(fd.release(), device, mount)));
        return &*slot;
    }

    std::map<std::string, std::optional<Folder>> m_folders;
    std::deque<std::string> m_order;
};

// Whether the entry is still what the record says: a folder by its inode (its time changes with what
// is put in or taken out), or by its time where the inode changed, as on a drive that numbers its entries
// anew when put back (a folder lying in the trash has nothing put in or taken out); anything else by its
// type, size and time.
bool sameEntry(EntryFacts const& now, EntryFacts const& recorded)
{
    if (now.type != recorded.type)
        return false;
    if (recorded.type == 'd')
        return now.inode == recorded.inode || (recorded.modifiedMs && now.modifiedMs == recorded.modifiedMs);
    return now.size == recorded.size && now.modifiedMs == recorded.modifiedMs;
}

bool emptyFolder(Folder const& parent, std::string const& name)
{
    auto folder = parent.openChild(name);
    if (!folder)
        return false;
    auto names = folder.value().names();
    return names && names.value().empty();
}

// Removes the info files of entries put back from the trash on a thread of its own: on a full trash
// each removal waits on the disk far longer than the rename that put the entry back, and nothing else
// waits for it. A run cut off before it is done leaves an info file whose entry is gone, which the trash
// shows as an item that cannot be restored, as after any such cut.
class InfoRemover {
public:
    InfoRemover() : m_thread([this] { run(); }) {}
    ~InfoRemover()
    {
        {
            std::lock_guard lock(m_lock);
            m_ending = true;
        }
        m_more.notify_one();
        m_thread.join();
    }

    // `folder` must stay open until this is destroyed.
    void remove(int folder, std::string name)
    {
        {
            std::lock_guard lock(m_lock);
            m_queue.emplace_back(folder, std::move(name));
        }
        m_more.notify_one();
    }

private:
    void run()
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            m_more.wait(lock, [this] { return m_ending || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            auto [folder, name] = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            ::unlinkat(folder, name.c_str(), 0);
            lock.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_more;
    std::deque<std::pair<int, std::string>> m_queue;
    bool m_ending = false;
    std::thread m_thread; // last: it runs on the members above
};

enum class Outcome { Restored, AsBefore, Kept, Failed };

// A folder the action made (a making-folder step) and the changes it made inside it, as indices into the
// record's changes.
struct MadeTree {
    std::size_t folder = 0;
    std::string path;
    std::vector<std::size_t> inside;
};

bool isMadeFolder(Line const& change) { return change.kind == "making-folder" && change.fields.size() == 8; }

// The outermost folders the action made, each with every change inside it. A change inside a made
// folder can only be a creation: nothing was there before.
std::vector<MadeTree> madeTrees(std::vector<Line> const& changes)
{
    std::vector<MadeTree> trees;
    std::map<std::string, std::size_t> byPath;
    auto ownerOf = [&](std::string folder) -> std::optional<std::size_t> {
        while (!folder.empty() && folder != "/") {
            if (auto found = byPath.find(folder); found != byPath.end())
                return found->second;
            folder = splitPath(folder).first;
        }
        return std::nullopt;
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        Line const& change = changes[i];
        if (change.fields.size() < 2)
            continue;
        if (auto owner = ownerOf(change.fields[0])) {
            trees[*owner].inside.push_back(i);
        } else if (isMadeFolder(change)) {
            byPath[joinPath(change.fields[0], change.fields[1])] = trees.size();
            trees.push_back({i, joinPath(change.fields[0], change.fields[1]), {}});
        }
    }
    return trees;
}

class PosixClaim final : public UndoClaim {
public:
    // `read`: the action as chosen, with the changes of the record `walked` (its own or its newest redo's).
    PosixClaim(Fd lock, Read read, std::string walked) : m_lock(std::move(lock)), m_read(std::move(read)), m_walked(std::move(walked)) {}
    ActionRecord const& record() const override { return m_read.entry; }
    UndoRun undo(ActionProgress& progress) override;

private:
    // `whole`: the entry came in whole (an undo put it back), rather than a folder made empty and filled
    // by changes of its own.
    Outcome undoCreated(std::string const& folder, std::string const& name, EntryFacts const& made, bool whole, UndoRun& out);
    bool undoMadeTree(MadeTree const& tree, ActionProgress const& progress, UndoRun& out);
    bool asMade(MadeTree const& tree, ActionProgress const& progress);
    Outcome undoTrashed(std::string const& folder, std::string const& name, TrashedAs const& where, EntryFacts const& was,
        UndoRun& out);
    Outcome undoReplaced(Line const& change, UndoRun& out);
    Outcome undoChange(Line const& change, UndoRun& out);
    Outcome keep(std::string const& folder, std::string const& name, std::string_view reason, UndoRun& out);
    Outcome failed(std::string const& path, Error const& error, UndoRun& out);
    // Puts the trash entry back under its old name; the entry was checked.
    Outcome putBack(Folder const& dir, std::string const& folder, std::string const& name, TrashedAs const& where, UndoRun& out);

    // A trash's files/ or info/ folder at `path`, opened once for the whole undo (-1 when it cannot be).
    int trashFolder(std::string const& path);

    Fd m_lock;
    Read m_read;
    std::string m_walked;
    FolderCache m_folders;
    std::map<std::string, Fd> m_trashFolders;
    std::optional<InfoRemover> m_infoRemover; // while undo() runs; after the folders it removes in
    Journal* m_journal = nullptr;
};

int PosixClaim::trashFolder(std::string const& path)
{
    auto found = m_trashFolders.find(path);
    if (found == m_trashFolders.end())
        found = m_trashFolders.emplace(path, openFolderNoFollow(path)).first;
    return found->second ? found->second.get() : -1;
}

Outcome PosixClaim::keep(std::string const& folder, std::string const& name, std::string_view reason, UndoRun& out)
{
    out.kept.push_back({joinPath(folder, name), std::string(reason)});
    return Outcome::Kept;
}

Outcome PosixClaim::failed(std::string const& path, Error const& error, UndoRun& out)
{
    logLine("WARN: undo: " + logSafe(path) + ": " + logSafe(error.message));
    if (!out.run.failure)
        out.run.failure = error;
    return Outcome::Failed;
}

Outcome PosixClaim::undoCreated(std::string const& folder, std::string const& name, EntryFacts const& made, bool whole, UndoRun& out)
{
    Folder const* dir = m_folders.get(folder);
    if (!dir)
        return Outcome::AsBefore; // its folder went, and with it what was made there
    auto now = entryFactsAt(dir->native().fd, name);
    if (!now)
        return Outcome::AsBefore;
    // A folder goes once empty: what the action put in it has changes of its own, taken back before. An
    // empty folder holds nothing to lose, so a made one is not told by its inode number, which a drive that
    // numbers its entries anew (a stick put back) changes. A folder put back whole holds what it held, which
    // no change names: it goes whole while it is the same folder and its time says that nothing was put in
    // or taken out since.
    bool changed = whole ? !sameEntry(*now, made) : now->type != 'd';
    if (!changed && made.type == 'd')
        changed = !(whole && now->modifiedMs == made.modifiedMs) && !emptyFolder(*dir, name);
    if (changed)
        return keep(folder, name, "changed", out);
    std::string path = joinPath(folder, name);
    if (auto trashed = trashInFolder(*dir, path, m_journal); !trashed)
        return failed(path, trashed.error(), out);
    return Outcome::Restored;
}

Outcome PosixClaim::putBack(Folder const& dir, std::string const& folder, std::string const& name, TrashedAs const& where, UndoRun& out)
{
    if (!renameNoReplace(trashFolder(where.files), where.name, dir.native().fd, name)) {
        if (errno == EEXIST || errno == ENOTEMPTY)
            return keep(folder, name, "name-taken", out);
        return failed(joinPath(folder, name), osError(errno), out);
    }
    // The info file goes too, so that the trash no longer lists the item.
    auto [infoFolder, infoName] = splitPath(where.info);
    if (int info = trashFolder(infoFolder); info >= 0)
        m_infoRemover->remove(info, infoName);
    if (m_journal)
        if (auto now = entryFactsAt(dir.native().fd, name))
            m_journal->created(dir, name, *now);
    return Outcome::Restored;
}

Outcome PosixClaim::undoTrashed(std::string const& folder, std::string const& name, TrashedAs const& where, EntryFacts const& was,
    UndoRun& out)
{
    Folder const* dir = m_folders.get(folder);
    auto inTrash = entryFactsAt(trashFolder(where.files), where.name);
    if (!inTrash || !sameEntry(*inTrash, was)) {
        // Put back already (an undo stopped part way), or emptied from the trash since.
        if (dir)
            if (auto atName = entryFactsAt(dir->native().fd, name); atName && sameEntry(*atName, was))
                return Outcome::AsBefore;
        return keep(folder, name, "gone-from-trash", out);
    }
    if (!dir)
        return keep(folder, name, "changed", out);
    return putBack(*dir, folder, name, where, out);
}

Outcome PosixClaim::undoReplaced(Line const& change, UndoRun& out)
{
    // folder name {new facts} trashFiles trashName info {old facts}
    auto const& f = change.fields;
    auto made = journal_format::readFacts(f, 2);
    auto was = journal_format::readFacts(f, 9);
    if (f.size() != 13 || !made || !was)
        return Outcome::AsBefore;
    std::string const& folder = f[0];
    std::string const& name = f[1];
    TrashedAs where{f[6], f[7], f[8]};
    Folder const* dir = m_folders.get(folder);
    if (!dir)
        return keep(folder, name, "changed", out);
    auto inTrash = entryFactsAt(trashFolder(where.files), where.name);
    auto now = entryFactsAt(dir->native().fd, name);
    if (!inTrash || !sameEntry(*inTrash, *was)) {
        if (now && sameEntry(*now, *was))
            return Outcome::AsBefore;
        // Without the old file to put back, the new one stays too: the name is not left empty.
        return keep(folder, name, "gone-from-trash", out);
    }
    if (now) {
        if (!sameEntry(*now, *made))
            return keep(folder, name, "changed", out);
        // One swap puts the old entry back and the new one in its trash place, whose info file names
        // the same original path: the name holds one of the two at every instant. A file system without
        // the swap (FUSE drives) moves the new one to the trash first.
        int trash = trashFolder(where.files);
        if (::renameat2(trash, where.name.c_str(), dir->native().fd, name.c_str(), RENAME_EXCHANGE) == 0) {
            if (m_journal) {
                m_journal->trashed(*dir, name, where, *now);
                if (auto back = entryFactsAt(dir->native().fd, name))
                    m_journal->created(*dir, name, *back);
            }
            return Outcome::Restored;
        }
        std::string path = joinPath(folder, name);
        if (auto trashed = trashInFolder(*dir, path, m_journal); !trashed)
            return failed(path, trashed.error(), out);
    }
    return putBack(*dir, folder, name, where, out);
}

Outcome PosixClaim::undoChange(Line const& change, UndoRun& out)
{
    auto const& f = change.fields;
    if (change.kind == "created") {
        // A folder is "created" only when an undo put it back from the trash, whole: it goes back whole.
        auto made = journal_format::readFacts(f, 2);
        return f.size() == 6 && made ? undoCreated(f[0], f[1], *made, true, out) : Outcome::AsBefore;
    }
    if (change.kind == "making-folder" && f.size() == 8) {
        EntryFacts made{'d', 0, std::nullopt, std::strtoull(f[2].c_str(), nullptr, 10)};
        return undoCreated(f[0], f[1], made, false, out);
    }
    if (change.kind == "trashed") {
        auto was = journal_format::readFacts(f, 5);
        return f.size() == 9 && was ? undoTrashed(f[0], f[1], TrashedAs{f[2], f[3], f[4]}, *was, out) : Outcome::AsBefore;
    }
    if (change.kind == "replaced")
        return undoReplaced(change, out);
    return Outcome::AsBefore;
}

// Whether the made folder holds exactly what the action made in it, each entry still as it was made.
bool PosixClaim::asMade(MadeTree const& tree, ActionProgress const& progress)
{
    auto const& changes = m_read.record.changes;
    std::map<std::string, std::set<std::string>> expected{{tree.path, {}}};
    for (std::size_t i : tree.inside) {
        if (progress.stopRequested())
            return false;
        Line const& change = changes[i];
        auto const& f = change.fields;
        expected[f[0]].insert(f[1]);
        if (isMadeFolder(change)) {
            expected[joinPath(f[0], f[1])];
            continue;
        }
        auto made = journal_format::readFacts(f, 2);
        Folder const* dir = m_folders.get(f[0]);
        auto now = dir ? entryFactsAt(dir->native().fd, f[1]) : std::nullopt;
        if (change.kind != "created" || !made || made->type == 'd' || !now || !sameEntry(*now, *made))
            return false;
    }
    for (auto const& [path, names] : expected) {
        auto [parent, name] = splitPath(path);
        Folder const* dir = m_folders.get(parent);
        auto folder = dir ? dir->openChild(name) : Result<Folder>(osError(ENOENT));
        auto listed = folder ? folder.value().names() : Result<std::vector<std::string>>(osError(ENOENT));
        if (!listed || std::set<std::string>(listed.value().begin(), listed.value().end()) != names)
            return false;
    }
    return true;
}

// A folder the action made, still holding only what it made there as it made it, goes to the trash
// whole: one move, and the trash lists the folder as the copy brought it. False when it is not so (the
// changes are then taken back one by one).
bool PosixClaim::undoMadeTree(MadeTree const& tree, ActionProgress const& progress, UndoRun& out)
{
    auto const& f = m_read.record.changes[tree.folder].fields;
    Folder const* dir = m_folders.get(f[0]);
    auto now = dir ? entryFactsAt(dir->native().fd, f[1]) : std::nullopt;
    if (!now || now->type != 'd' || now->inode != std::strtoull(f[2].c_str(), nullptr, 10) || !asMade(tree, progress))
        return false;
    // Asked again: the look inside may have opened more folders than the cache keeps.
    dir = m_folders.get(f[0]);
    if (!dir)
        return false;
    if (auto trashed = trashInFolder(*dir, tree.path, m_journal); !trashed) {
        failed(tree.path, trashed.error(), out);
        return true;
    }
    out.restored += 1 + tree.inside.size();
    return true;
}

UndoRun PosixClaim::undo(ActionProgress& progress)
{
    UndoRun out;
    m_journal = progress.journal;
    if (m_journal)
        m_journal->undoes(m_walked); // the record whose changes it takes back is the one it undoes
    auto const& changes = m_read.record.changes;
    progress.itemsTotal += changes.size();
    m_infoRemover.emplace();
    // Folders made whole go first, newest first: nothing else the action did lies inside them.
    std::vector<bool> handled(changes.size(), false);
    std::vector<MadeTree> trees = madeTrees(changes);
    for (auto tree = trees.rbegin(); tree != trees.rend() && !progress.stopRequested(); ++tree) {
        progress.setCurrent(tree->path);
        if (!undoMadeTree(*tree, progress, out))
            continue;
        handled[tree->folder] = true;
        for (std::size_t i : tree->inside)
            handled[i] = true;
        progress.itemsDone += 1 + tree->inside.size();
    }
    for (std::size_t i = changes.size(); i-- > 0;) {
        if (progress.stopRequested()) {
            out.run.aborted = true;
            break;
        }
        if (handled[i])
            continue;
        Line const& change = changes[i];
        if (change.fields.size() >= 2)
            progress.setCurrent(joinPath(change.fields[0], change.fields[1]));
        if (undoChange(change, out) == Outcome::Restored)
            ++out.restored;
        ++progress.itemsDone;
    }
    m_infoRemover.reset();
    m_journal = nullptr;
    return out;
}

}

Result<std::unique_ptr<UndoClaim>> claimUndo(std::string const& id)
{
    auto pick = [&](std::vector<Read>& reads) -> Result<Read*> {
        for (Read& read : reads) {
            if (!id.empty() && read.entry.id == id)
                return read.entry.undoable ? Result<Read*>(&read)
                                           : Result<Read*>(Error{0, messages::fillIn(messages::CANNOT_UNDO, whyNot(read.entry))});
            if (id.empty() && read.entry.undoable && read.entry.kind != "undo")
                return &read;
        }
        if (!id.empty())
            return Error{0, messages::fillIn(messages::NO_SUCH_ACTION, id)};
        return Error{0, std::string(messages::NOTHING_TO_UNDO)};
    };
    std::vector<Read> reads = readAllRecords();
    Read* chosen = TRY(pick(reads));
    std::string chosenId = chosen->entry.id;
    std::string walkedId = newestRedo(reads, *chosen).entry.id;
    Fd lock(::open(recordPath(walkedId).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
        return Error{0, std::string(messages::UNDO_TAKEN)};
    // Read again under the lock: another undo may have ended since the first look.
    reads = readAllRecords();
    auto again = std::find_if(reads.begin(), reads.end(), [&](Read const& r) { return r.entry.id == chosenId; });
    if (again == reads.end())
        return Error{0, messages::fillIn(messages::NO_SUCH_ACTION, chosenId)};
    if (!again->entry.undoable)
        return Error{0, messages::fillIn(messages::CANNOT_UNDO, whyNot(again->entry))};
    Read const& walked = newestRedo(reads, *again);
    if (walked.entry.id != walkedId)
        return Error{0, std::string(messages::UNDO_TAKEN)};
    Read read{std::move(again->entry), walked.record};
    return std::unique_ptr<UndoClaim>(new PosixClaim(std::move(lock), std::move(read), walkedId));
}

}
