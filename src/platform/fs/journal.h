#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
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
// A running action holds a lock on its record; a record without "end" whose lock is free was cut off.
// The undo reads the same records.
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

    // How the record ends when the action did not finish its work ("stopped", "failed").
    void end(std::string_view how);

    std::string const& path() const { return m_path; }

private:
    Journal(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    Step write(std::string_view kind, std::vector<std::string> const& fields);
    void writeLine(std::string const& line);

    int m_fd = -1;
    std::string m_path;
    std::mutex m_lock;
    Step m_next = 1;
    std::string m_end = "done";
};

// The folder that holds the records: "journal" in the log folder.
std::string journalFolder();

// Finishes what actions cut off before their record ended left half done (a hidden copy, an old file
// between its name and the trash, an info file without its entry, a private folder), and ends their
// records. One sentence for each repair, for the person to read; each also goes to the log. Records of
// actions still running (their lock is held) are left alone. Keeps the 20 newest ended records.
std::vector<std::string> recoverInterruptedActions();

}
