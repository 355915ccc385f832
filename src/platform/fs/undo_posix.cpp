#include "platform/fs/undo.h"

#include "base/messages.h"
#include "platform/desktop/trash.h"
#include "platform/fs/fd.h"
#include "platform/fs/folder_posix.h"
#include "platform/fs/journal.h"
#include "platform/fs/journal_format.h"
#include "platform/fs/recorded_paths_posix.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace foldmatch::platform {

namespace {

using journal_format::Line;
using journal_format::Record;

std::string readWhole(int fd)
{
    std::string text;
    std::array<char, 65536> buffer;
    for (;;) {
        ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(text.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return text;
}

// The records' ids, newest first (their names sort by their start time).
std::vector<std::string> recordIds()
{
    std::vector<std::string> ids;
    DIR* dir = ::opendir(journalFolder().c_str());
    if (!dir)
        return ids;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name.size() > journal_format::SUFFIX.size() && name.ends_with(journal_format::SUFFIX))
            ids.emplace_back(name.substr(0, name.size() - journal_format::SUFFIX.size()));
    }
    ::closedir(dir);
    std::sort(ids.begin(), ids.end(), std::greater<>());
    return ids;
}

std::string recordPath(std::string const& id) { return joinPath(journalFolder(), id + std::string(journal_format::SUFFIX)); }

// A record read with what the history needs of it.
struct Read {
    ActionRecord entry;
    Record record;
};

std::optional<Read> readRecord(std::string const& id)
{
    Fd fd(::open(recordPath(id).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    Read read;
    read.record = journal_format::parseRecord(readWhole(fd.get()));
    if (!read.record.known)
        return std::nullopt;
    ActionRecord& e = read.entry;
    e.id = id;
    e.kind = read.record.action;
    e.startedMs = read.record.startedMs;
    e.left = read.record.left;
    e.right = read.record.right;
    if (read.record.ended) {
        e.ended = *read.record.ended;
    } else {
        // Without its end: running while its action holds the lock, else cut off and not yet recovered.
        bool held = ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0;
        e.ended = held ? "running" : "interrupted";
    }
    for (Line const& change : read.record.changes) {
        if (change.kind == "replaced")
            ++e.replaced;
        else if (change.kind == "trashed")
            ++e.trashed;
        else
            ++e.created;
    }
    e.undoes = read.record.undoes;
    return read;
}

// Fills in which undo took each action back: an undo that ended its work, and was not itself taken back.
void settleUndone(std::vector<Read>& reads)
{
    std::map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < reads.size(); ++i)
        at[reads[i].entry.id] = i;
    // Newest first: whatever took an undo back is newer than it, so the undo's own state is settled
    // before it is met.
    for (Read& read : reads) {
        ActionRecord const& undo = read.entry;
        if (undo.kind != "undo" || undo.ended != "done" || !undo.undoes || undo.undoneBy)
            continue;
        auto target = at.find(*undo.undoes);
        if (target != at.end() && !reads[target->second].entry.undoneBy)
            reads[target->second].entry.undoneBy = undo.id;
    }
    for (Read& read : reads) {
        ActionRecord& e = read.entry;
        bool changed = e.created + e.replaced + e.trashed > 0;
        e.undoable = changed && e.kind != "delete-permanently" && e.ended != "running" && !e.undoneBy;
    }
}

std::vector<Read> readAll()
{
    std::vector<Read> reads;
    for (std::string const& id : recordIds())
        if (auto read = readRecord(id))
            reads.push_back(std::move(*read));
    settleUndone(reads);
    return reads;
}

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

// The open folder at an absolute path (never through a link), as a Folder for the trash's calls; the
// last one is kept, as an action's changes come folder by folder.
class FolderCache {
public:
    Folder const* get(std::string const& path)
    {
        if (m_folder && path == m_path)
            return &*m_folder;
        m_folder.reset();
        m_path = path;
        Fd fd = openFolderNoFollow(path);
        struct statx stx;
        if (!fd || ::statx(fd.get(), "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &stx) != 0)
            return nullptr;
        std::uint64_t device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
        std::uint64_t mount = (stx.stx_mask & STATX_MNT_ID) ? stx.stx_mnt_id : 0;
        m_folder.emplace(NativeFolderPtr(new NativeFolder(fd.release(), device, mount)));
        return &*m_folder;
    }

private:
    std::string m_path;
    std::optional<Folder> m_folder;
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

enum class Outcome { Restored, AsBefore, Kept, Failed };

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
    Outcome undoTrashed(std::string const& folder, std::string const& name, TrashedAs const& where, EntryFacts const& was,
        UndoRun& out);
    Outcome undoReplaced(Line const& change, UndoRun& out);
    Outcome undoChange(Line const& change, UndoRun& out);
    Outcome keep(std::string const& folder, std::string const& name, std::string_view reason, UndoRun& out);
    Outcome failed(std::string const& path, Error const& error, UndoRun& out);
    // Puts the trash entry back under its old name; the entry was checked.
    Outcome putBack(Folder const& dir, std::string const& folder, std::string const& name, TrashedAs const& where, UndoRun& out);

    Fd m_lock;
    Read m_read;
    std::string m_walked;
    FolderCache m_folders;
    Journal* m_journal = nullptr;
};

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
    Fd trash = openFolderNoFollow(where.files);
    if (!renameNoReplace(trash.get(), where.name, dir.native().fd, name)) {
        if (errno == EEXIST || errno == ENOTEMPTY)
            return keep(folder, name, "name-taken", out);
        return failed(joinPath(folder, name), osError(errno), out);
    }
    removeInfo(where.info);
    if (m_journal)
        if (auto now = entryFactsAt(dir.native().fd, name))
            m_journal->created(dir, name, *now);
    return Outcome::Restored;
}

Outcome PosixClaim::undoTrashed(std::string const& folder, std::string const& name, TrashedAs const& where, EntryFacts const& was,
    UndoRun& out)
{
    Folder const* dir = m_folders.get(folder);
    Fd trash = openFolderNoFollow(where.files);
    auto inTrash = entryFactsAt(trash.get(), where.name);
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
    Fd trash = openFolderNoFollow(where.files);
    auto inTrash = entryFactsAt(trash.get(), where.name);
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

UndoRun PosixClaim::undo(ActionProgress& progress)
{
    UndoRun out;
    m_journal = progress.journal;
    if (m_journal)
        m_journal->undoes(m_walked); // the record whose changes it takes back is the one it undoes
    auto const& changes = m_read.record.changes;
    progress.itemsTotal += changes.size();
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        if (progress.stopRequested()) {
            out.run.aborted = true;
            break;
        }
        if (change->fields.size() >= 2)
            progress.setCurrent(joinPath(change->fields[0], change->fields[1]));
        if (undoChange(*change, out) == Outcome::Restored)
            ++out.restored;
        ++progress.itemsDone;
    }
    m_journal = nullptr;
    return out;
}

}

std::vector<ActionRecord> actionHistory()
{
    std::vector<ActionRecord> out;
    for (Read& read : readAll())
        out.push_back(std::move(read.entry));
    return out;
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
    std::vector<Read> reads = readAll();
    Read* chosen = TRY(pick(reads));
    std::string chosenId = chosen->entry.id;
    std::string walkedId = newestRedo(reads, *chosen).entry.id;
    Fd lock(::open(recordPath(walkedId).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
        return Error{0, std::string(messages::UNDO_TAKEN)};
    // Read again under the lock: another undo may have ended since the first look.
    reads = readAll();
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
