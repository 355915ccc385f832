#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foldmatch::platform {

class Folder;

// Where an entry goes in the trash: the trash's files/ folder, the free name it takes there, and the
// info file already written for it (absolute paths).
struct TrashedAs {
    std::string files;
    std::string name;
    std::string info;
};

// What tells one file from another in the journal: its inode number, and its size for drives that number
// their entries anew once the kernel forgets them or the drive is mounted again (FAT, exFAT, FUSE).
struct EntryId {
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
};

// What a folder made for a copy is to become once filled: its source's owner, permissions and time.
struct FolderLook {
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
};

// What an entry was or became, as the undo checks it again: its kind ('f' file, 'd' folder, 'l' link,
// 'o' other), size, modification time (unknown before 1970) and inode number.
struct EntryFacts {
    char type = 'o';
    std::uint64_t size = 0;
    std::optional<std::int64_t> modifiedMs;
    std::uint64_t inode = 0;
};

// The record of one file action (a copy, a delete, a synchronization), kept in journalFolder(). Every step
// that renames, links or makes an entry is written before it is taken and marked done after, so that a run
// cut off at any instant (a kill, a crash) is completed or rolled back by the next start: the name an
// action replaces holds the old or the new entry at every instant, and the journal finds whatever hidden
// entry a cut left. The record is a text file, one line a step, fields percent-encoded:
//   foldmatch-journal 1
//   action {kind} {unix milliseconds} {left root} {right root}
//   {n} {step} {fields...}
//   done {n}
//   end {how}
// and, once a change is made, what the undo needs to take it back (the recovery passes over them):
//   created {folder} {name} {facts}                         a new entry took a free name
//   replaced {folder} {name} {facts} {trash: files name info} {old facts}   the old one went to the trash
//   trashed {folder} {name} {trash: files name info} {facts}
//   undoes {id}                                             this action is the undo of the record `id`
// where {facts} are four fields: type size modified-ms (or "-") inode. A made folder is known by its
// making-folder step. A running action holds a lock on its record; a record without "end" whose lock is
// free was cut off.
class Journal {
public:
    using Step = std::uint64_t;

    // Starts the record of one action before its first change. Nothing when the journal folder cannot be
    // written: the action still runs (the log says why), as it did before journals existed.
    static std::unique_ptr<Journal> start(std::string_view action, std::string const& leftRoot, std::string const& rightRoot);
    Journal(Journal const&) = delete;
    Journal& operator=(Journal const&) = delete;
    // Ends the record ("end done", or what end() said).
    ~Journal();

    // A new file or link written under the hidden name `temp` in `folder`, to be renamed to its own name
    // once complete. Cut off: the hidden entry is removed, unless a replacing step still open names it.
    Step placing(Folder const& folder, std::string_view temp);
    // The entry `name` of `folder` (`oldEntry`) replaced by the complete entry `temp` (`newEntry`), the old
    // one going to the trash as `trashed`; written before the trash's info file is made. Cut off:
    // whichever half was taken is completed, so that the name holds the new entry and the trash the old
    // one, or undone. The two are told apart by their sizes where these differ, else by inode number.
    Step replacing(Folder const& folder, std::string_view name, std::string_view temp, EntryId oldEntry, EntryId newEntry,
        TrashedAs const& trashed);
    // The entry `name` of `folder` moved to the trash as `trashed`; written before the trash's info file
    // is made. Cut off: an info file left without its entry is removed.
    Step trashing(Folder const& folder, std::string_view name, TrashedAs const& trashed);
    // The folder `name` of `folder` (the inode `inode`) made private for a copy, to take `look` once filled.
    // Cut off: it takes `look` then.
    Step makingFolder(Folder const& folder, std::string_view name, std::uint64_t inode, FolderLook const& look);
    void done(Step step);

    // The changes, for the undo: written once made.
    void created(Folder const& folder, std::string_view name, EntryFacts const& now);
    // The replacing step `step`'s entry replaced: `now` holds the name, `was` went to its trash place.
    void replaced(Step step, EntryFacts const& now, EntryFacts const& was);
    void trashed(Folder const& folder, std::string_view name, TrashedAs const& where, EntryFacts const& was);
    void undoes(std::string_view id);

    // How the record ends when the action did not finish its work ("stopped", "failed").
    void end(std::string_view how);

    std::string const& path() const { return m_path; }
    // The record's id, by which the history lists it and the undo finds it.
    std::string id() const;

private:
    Journal(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    Step write(std::string_view kind, std::vector<std::string> const& fields);
    void writeLine(std::string const& line);
    void writeChange(std::string_view kind, std::vector<std::string> const& fields);

    int m_fd = -1;
    std::string m_path;
    std::mutex m_lock;
    Step m_next = 1;
    std::string m_end = "done";
    // Where each open replacing step puts the old entry, until replaced() names it.
    struct Replacing {
        std::string folder;
        std::string name;
        TrashedAs trashed;
    };
    std::map<Step, Replacing> m_replacing;
};

// The folder that holds the records: "journal" in the log folder.
std::string journalFolder();

// Finishes what actions cut off before their record ended left half done (a hidden copy, an old file
// between its name and the trash, an info file without its entry, a private folder), and ends their
// records. One sentence for each repair, for the person to read (each also goes to the log), and the
// ids of the cut-off actions that had made changes, which the undo can take back. Records of actions
// still running (their lock is held) are left alone. Keeps the 20 newest ended records.
struct Recovery {
    std::vector<std::string> repaired;
    std::vector<std::string> interrupted;
};
Recovery recoverInterruptedActions();

}
