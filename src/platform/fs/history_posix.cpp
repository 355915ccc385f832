/*
 * Turns the journal folder's records into the entries the history lists. Ids are collected newest
 * first, each record is parsed and summed up into counts and a state, and one last pass over the
 * whole set links undos to the actions they took back. That pass relies on the newest-first order,
 * and a record read alone carries no such links yet. Records that cannot be opened or lack the
 * journal's header are left out without an error.
 */
#include "platform/fs/history_posix.h"

#include "platform/fs/fd.h"
#include "platform/fs/journal.h"
#include "platform/paths.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/file.h>
#include <unistd.h>

namespace foldmatch::platform {

namespace {

using journal_format::Line;

std::vector<std::string> recordIds()
{
    std::vector<std::string> ids;
    DIR* dir = ::opendir(journalFolder().c_str());
    if (!dir)
        return ids;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        // Strictly longer than the suffix, so that a file named by the suffix alone yields no
        // empty id.
        if (name.size() > journal_format::SUFFIX.size() && name.ends_with(journal_format::SUFFIX))
            ids.emplace_back(name.substr(0, name.size() - journal_format::SUFFIX.size()));
    }
    ::closedir(dir);
    std::sort(ids.begin(), ids.end(), std::greater<>());
    return ids;
}



std::optional<RecordRead> readRecord(std::string const& id)
{
    Fd fd(::open(recordPath(id).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    RecordRead read;
    read.record = journal_format::parseRecord(readRecordText(fd.get()));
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
        // The lock is asked for shared and without waiting, so several readers do not take each
        // other for the running action. Any failure of the call counts as running, which keeps the
        // record from being offered for undo.
        e.ended = held ? "running" : "interrupted";
    }
    // A making-folder step is also among the changes and falls to the last branch, so a made
    // folder counts as created.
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
void settleUndone(std::vector<RecordRead>& reads)
{
    std::map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < reads.size(); ++i)
        at[reads[i].entry.id] = i;
    // Newest first: whatever took an undo back is newer than it, so the undo's own state is settled
    // before it is met.
    for (RecordRead& read : reads) {
        // With copy A, undo B of A and undo C of B, the order is C, B, A: C marks B as undone, B
        // is then skipped, and A stays undoable.
        ActionRecord const& undo = read.entry;
        if (undo.kind != "undo" || undo.ended != "done" || !undo.undoes || undo.undoneBy)
            continue;
        auto target = at.find(*undo.undoes);
        if (target != at.end() && !reads[target->second].entry.undoneBy)
            reads[target->second].entry.undoneBy = undo.id;
    }
    for (RecordRead& read : reads) {
        ActionRecord& e = read.entry;
        bool changed = e.created + e.replaced + e.trashed > 0;
        e.undoable = changed && e.kind != "delete-permanently" && e.ended != "running" && !e.undoneBy;
    }
}

}

std::string readRecordText(int fd)
{
    std::string text;
    std::array<char, 65536> buffer;
    for (;;) {
        // Reading at the offset of what is already held starts at the beginning whatever the
        // descriptor's position, and leaves that position alone.
        ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(text.size()));
        if (n < 0 && errno == EINTR)
            continue;
        // A read error ends the text like the end of the file does: what was read so far is
        // returned.
        if (n <= 0)
            break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return text;
}

// The records' ids, newest first (their names sort by their start time).
std::string recordPath(std::string const& id) { return joinPath(journalFolder(), id + std::string(journal_format::SUFFIX)); }

std::vector<RecordRead> readAllRecords()
{
    std::vector<RecordRead> reads;
    for (std::string const& id : recordIds())
        if (auto read = readRecord(id))
            reads.push_back(std::move(*read));
    settleUndone(reads);
    return reads;
}

std::vector<ActionRecord> actionHistory()
{
    std::vector<ActionRecord> out;
    for (RecordRead& read : readAllRecords())
        out.push_back(std::move(read.entry));
    return out;
}

}
