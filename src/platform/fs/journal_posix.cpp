/*
 * Keeps one append-only text record per action and finishes or takes back what a killed action
 * left half done. Journal::start creates the record and holds a file lock on it until the
 * destructor writes the "end" line and closes it. In between, a numbered step line goes out before
 * a file operation and a "done" line after it, while change lines list what an undo can take back.
 * recoverInterruptedActions takes the lock of each record it can get, parses those without an end,
 * repairs their open steps from the newest back and appends an end of its own. The field order
 * written by a step method must match the indexes its repair function reads.
 */
#include "platform/fs/journal.h"
#include "platform/fs/history_posix.h"
#include "platform/fs/journal_format.h"
#include "platform/fs/recorded_paths_posix.h"

#include "platform/fs/fd.h"
#include "platform/fs/folder_posix.h"
#include "platform/fs/own_files_posix.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foldmatch::platform {

namespace {

using journal_format::encode;
using journal_format::HEADER;
using journal_format::SUFFIX;
// Journal::start prunes before it adds its own record, so the folder can hold one more than this.
constexpr std::size_t KEPT_RECORDS = 20;

// Where the open folder is now, as the kernel holds it.
std::string folderPath(Folder const& folder) { return pathOf(folder.native().fd).value_or(std::string()); }

// Wall-clock time, which can jump backwards; Journal::start makes up for that when it names a
// record.
std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// ---- recovery -------------------------------------------------------------------------------------------

}

// Walks the path by its slashes and skips empty names, so "/a//b/" opens "/", then "a", then "b".
// The result is an invalid Fd as soon as one component fails to open.
Fd openFolderNoFollow(std::string const& path)
{
    // A relative path has no fixed starting point here. This also refuses the empty path that
    // folderPath records when the kernel gave none, so such a step is left unrepaired.
    if (path.empty() || path.front() != '/')
        return Fd();
    // O_PATH is enough for the *at calls made on the result and needs no read permission on the
    // folders passed through.
    Fd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::size_t at = 1;
    while (current && at < path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        std::string name = path.substr(at, slash - at);
        at = slash + 1;
        if (name.empty())
            continue;
        // O_NOFOLLOW guards only the last component of a path, hence one openat per name. The new
        // descriptor is opened relative to the old one before it replaces it, and a failure ends
        // the loop.
        current = Fd(::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
}

// "/a/b" gives "/a" and "b", "/b" gives "/" and "b", and a bare "b" gives an empty folder, which
// openFolderNoFollow refuses.
std::pair<std::string, std::string> splitPath(std::string const& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {std::string(), path};
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// True only when this call removed the file, so callers can report a repair that really happened.
bool removeInfo(std::string const& path)
{
    auto [folder, name] = splitPath(path);
    Fd dir = openFolderNoFollow(folder);
    return dir && ::unlinkat(dir.get(), name.c_str(), 0) == 0;
}

// On failure errno holds the reason, also on the path that looks first.
bool renameNoReplace(int fromFolder, std::string const& from, int toFolder, std::string const& to)
{
    if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only EINVAL means the flag may be unsupported; any other error is the real answer, EEXIST
    // included.
    if (errno != EINVAL)
        return false;
    struct stat st;
    // The look does not follow links, so a dangling link counts as a taken name too.
    if (::fstatat(toFolder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // A successful fstatat leaves errno at the earlier EINVAL, so the expected code is set by
        // hand.
        errno = EEXIST;
        return false;
    }
    // Only ENOENT shows that the name is free. After another failure the plain rename below could
    // replace an entry nobody saw.
    if (errno != ENOENT)
        return false;
    return ::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0;
}

std::optional<EntryFacts> entryFactsAt(int folder, std::string const& name)
{
    struct statx stx;
    if (folder < 0
        || ::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_INO, &stx) != 0)
        return std::nullopt;
    EntryFacts facts;
    // One letter for the type: f for a regular file, d for a folder, l for a link, o for
    // everything else.
    facts.type = S_ISREG(stx.stx_mode) ? 'f' : S_ISDIR(stx.stx_mode) ? 'd' : S_ISLNK(stx.stx_mode) ? 'l' : 'o';
    facts.size = stx.stx_size;
    // Whole milliseconds, cut and not rounded: 12 s and 345678901 ns give 12345. A time before
    // 1970 leaves modifiedMs at its default.
    if (stx.stx_mtime.tv_sec >= 0)
        facts.modifiedMs = static_cast<std::int64_t>(stx.stx_mtime.tv_sec) * 1000 + stx.stx_mtime.tv_nsec / 1000000;
    facts.inode = stx.stx_ino;
    return facts;
}

namespace {

// Collects the sentences about what was repaired, for Recovery::repaired. Each is also logged at
// once, so it is on record even if the recovery itself is cut off.
struct Repairs {
    std::vector<std::string> said;
    void add(std::string text)
    {
        logLine("WARN: repaired an interrupted action: " + logSafe(text));
        said.push_back(std::move(text));
    }
};

// Removes the hidden copy by its temporary name. When that name is already gone the unlink fails
// and nothing is reported.
void repairPlacing(std::vector<std::string> const& f, Repairs& out)
{
    // folder temp
    Fd dir = openFolderNoFollow(f[0]);
    if (dir && ::unlinkat(dir.get(), f[1].c_str(), 0) == 0)
        out.add("removed the unfinished copy " + joinPath(f[0], f[1]));
}

// An entry as the recovery finds it.
struct Found {
    // Stays false after any failed look, not only when the name is missing.
    bool present = false;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
};

// A negative descriptor counts as an absent entry, so the repairs can ask about a trash folder
// that did not open.
Found foundAt(int folder, std::string const& name)
{
    struct stat st;
    if (folder < 0 || ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    return {true, st.st_ino, static_cast<std::uint64_t>(st.st_size)};
}

// Whether the two entries are one file under two names, as the kernel numbers them now.
bool sameFile(int folderA, std::string const& a, int folderB, std::string const& b)
{
    // Inode numbers are unique only within one file system, so the device has to match as well.
    struct stat sa, sb;
    return folderA >= 0 && folderB >= 0 && ::fstatat(folderA, a.c_str(), &sa, AT_SYMLINK_NOFOLLOW) == 0
        && ::fstatat(folderB, b.c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Decides by what now holds the final name: the new file (finish the step), the old file (take the
// step back) or nothing (give the name to whichever file is left). An entry that is neither the
// old nor the new file is left alone, along with everything around it.
void repairReplacing(std::vector<std::string> const& f, Repairs& out)
{
    // folder name temp oldInode newInode trashFiles trashName info [oldSize newSize]
    Fd dir = openFolderNoFollow(f[0]);
    if (!dir)
        return;
    std::uint64_t oldInode = std::strtoull(f[3].c_str(), nullptr, 10);
    std::uint64_t newInode = std::strtoull(f[4].c_str(), nullptr, 10);
    // Records of eight fields carry no sizes. Both then stay 0, and the comparison below falls
    // back to the inode numbers.
    std::uint64_t oldSize = f.size() > 9 ? std::strtoull(f[8].c_str(), nullptr, 10) : 0;
    std::uint64_t newSize = f.size() > 9 ? std::strtoull(f[9].c_str(), nullptr, 10) : 0;
    Fd trash = openFolderNoFollow(f[5]);
    std::string const& name = f[1];
    std::string const& temp = f[2];
    std::string const& trashName = f[6];
    // All three places are looked at before anything moves; the decisions below, and the messages
    // after a rename, rest on this picture.
    Found atName = foundAt(dir.get(), name);
    Found atTemp = foundAt(dir.get(), temp);
    Found inTrash = foundAt(trash.get(), trashName);
    std::string path = joinPath(f[0], name);
    // Which is the old file and which the new: where their sizes differ, by size, which every drive
    // keeps; a drive that numbers its entries anew (after a new mount, or once the kernel forgot them) may
    // give another entry the inode number the journal wrote down.
    bool bySize = f.size() > 9 && oldSize != newSize;
    // With an old size of 100 and a new size of 250, an entry of 250 bytes is the new file
    // whatever its inode. With 100 and 100 the inode decides.
    auto isOld = [&](Found const& e) { return e.present && (bySize ? e.size == oldSize : e.inode == oldInode); };
    auto isNew = [&](Found const& e) { return e.present && (bySize ? e.size == newSize : e.inode == newInode); };

    if (isNew(atName)) {
        // The new file took the name; the old one may still wait under the hidden name.
        if (isOld(atTemp) && trash && renameNoReplace(dir.get(), temp, trash.get(), trashName)) {
            out.add("moved the replaced " + path + " to the trash");
            return;
        }
        // The info file goes only when neither the trash nor the hidden name holds the old file;
        // otherwise it is still needed to say where that file came from.
        if (!inTrash.present && !isOld(atTemp) && removeInfo(f[7]))
            out.add("removed a trash entry of " + path + " that held nothing");
        return;
    }
    if (isOld(atName)) {
        // Nothing was replaced: the copy and any trash half of the step go. The trash's entry goes only
        // as a second name of the file that keeps the name.
        if (isNew(atTemp) && ::unlinkat(dir.get(), temp.c_str(), 0) == 0)
            out.add("removed the unfinished copy of " + path);
        // One file under both names means that the trash entry is just a second link, so removing
        // it loses no content.
        bool linked = inTrash.present && sameFile(dir.get(), name, trash.get(), trashName);
        if (linked)
            ::unlinkat(trash.get(), trashName.c_str(), 0);
        // When the trash name holds some other file, its info file stays with it.
        if (linked || !inTrash.present)
            removeInfo(f[7]);
        return;
    }
    if (!atName.present) {
        // Cut between the two renames of a file system that has no atomic swap: the hidden entry takes
        // the name, whichever of the two it holds.
        if (atTemp.present && renameNoReplace(dir.get(), temp, dir.get(), name)) {
            // atTemp was read before the rename, so it still tells which of the two files has just
            // taken the name.
            out.add(isOld(atTemp) ? "put back " + path + " as it was before the copy"
                                  : "completed the replacement of " + path + " (the old file is in the trash)");
            return;
        }
        // Last resort: the hidden name is gone as well, but the old file is in the trash. Its info
        // file goes only after the file is back, so a failed rename leaves the trash entry whole.
        if (!atTemp.present && isOld(inTrash) && trash && renameNoReplace(trash.get(), trashName, dir.get(), name)) {
            removeInfo(f[7]);
            out.add("put back " + path + " from the trash");
        }
    }
}

// An entry that reached the trash keeps its info file. If the trash name is empty, the move did
// not happen and only the info file is left to remove.
void repairTrashing(std::vector<std::string> const& f, Repairs& out)
{
    // folder name trashFiles trashName info
    Fd trash = openFolderNoFollow(f[2]);
    if (!foundAt(trash.get(), f[3]).present && removeInfo(f[4]))
        out.add("removed a trash entry of " + joinPath(f[0], f[1]) + " that held nothing");
}

// Gives a new folder the owner, mode and time that its step recorded, in case the action was cut
// off before it did so.
void repairMakingFolder(std::vector<std::string> const& f, Repairs& out)
{
    // folder name inode mode owner group seconds nanoseconds
    Fd dir = openFolderNoFollow(f[0]);
    if (!dir)
        return;
    // Opened for reading and not with O_PATH, because fchown, fchmod and futimens refuse an O_PATH
    // descriptor.
    Fd made(::openat(dir.get(), f[1].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    // A different inode means that another folder has the name now, and its permissions are not
    // ours to change.
    if (!made || ::fstat(made.get(), &st) != 0 || st.st_ino != std::strtoull(f[2].c_str(), nullptr, 10))
        return;
    // Base 8, because makingFolder writes the mode with "%o".
    auto mode = static_cast<mode_t>(std::strtoul(f[3].c_str(), nullptr, 8));
    // The owner comes before the mode, since a change of owner can clear the set-id bits. If the
    // owner cannot be set, those bits are dropped so they do not act for the wrong one: 2775
    // becomes 0775.
    if (::fchown(made.get(), static_cast<uid_t>(std::strtoul(f[4].c_str(), nullptr, 10)),
            static_cast<gid_t>(std::strtoul(f[5].c_str(), nullptr, 10))) != 0)
        mode &= ~mode_t(S_ISUID | S_ISGID);
    (void)::fchmod(made.get(), mode);
    // The access time is left as it is; only the modification time is restored.
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(std::strtoll(f[6].c_str(), nullptr, 10));
    times[1].tv_nsec = std::strtol(f[7].c_str(), nullptr, 10);
    (void)::futimens(made.get(), times);
    out.add("gave the folder " + joinPath(f[0], f[1]) + " its permissions and time");
}

// Repairs one record whose lock was taken; true when it was cut off (and is now ended). `changed`: it
// had made changes that an undo can take back.
bool recoverRecord(int fd, Repairs& out, bool& changed)
{
    // A record without its header or with an end line is left as it is, and `changed` is not
    // touched.
    journal_format::Record record = journal_format::parseRecord(readRecordText(fd));
    if (!record.known || record.ended)
        return false;
    changed = !record.changes.empty();
    // A temporary entry that an open replacing step names may hold the old file: that step decides.
    std::set<std::pair<std::string, std::string>> replaced;
    for (auto const& [n, step] : record.open)
        if (step.kind == "replacing" && (step.fields.size() == 8 || step.fields.size() == 10))
            replaced.emplace(step.fields[0], step.fields[2]);
    // Newest first: steps 3 and 5 are repaired as 5, then 3. A folder's own step, numbered below
    // those inside it, thus sets the folder's time after their unlinks and renames, which would
    // alter it.
    for (auto step = record.open.rbegin(); step != record.open.rend(); ++step) {
        auto const& kind = step->second.kind;
        auto const& f = step->second.fields;
        // The repair functions index their fields without checking, so the count is tested here. A
        // line with another count is passed over.
        if (kind == "placing" && f.size() == 2 && !replaced.contains({f[0], f[1]}))
            repairPlacing(f, out);
        else if (kind == "replacing" && (f.size() == 8 || f.size() == 10))
            repairReplacing(f, out);
        else if (kind == "trashing" && f.size() == 5)
            repairTrashing(f, out);
        else if (kind == "making-folder" && f.size() == 8)
            repairMakingFolder(f, out);
    }
    (void)writeAll(fd, "end recovered\n");
    // True even when no step was open: the action was still cut off before its end.
    return true;
}

// Whether the record open as `fd` has its "end" line.
bool hasEnded(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    std::array<char, 64> tail;
    // Only the last 64 bytes are read: a record of 100 bytes is read from 36, one of 40 from 0.
    off_t from = std::max<off_t>(0, st.st_size - static_cast<off_t>(tail.size()));
    ssize_t n = ::pread(fd, tail.data(), tail.size(), from);
    if (n <= 0)
        return false;
    std::string_view text(tail.data(), static_cast<std::size_t>(n));
    // Without its line break the last line was cut while being written and does not count as an
    // end.
    if (!text.ends_with('\n'))
        return false;
    text.remove_suffix(1);
    auto lineStart = text.find_last_of('\n');
    std::string_view last = lineStart == std::string_view::npos ? text : text.substr(lineStart + 1);
    return last.starts_with("end ");
}

// Drops the oldest ended records beyond KEPT_RECORDS (their names sort by their start time). A record
// still being written, or cut off and not yet recovered, is never dropped.
void prune(std::string const& folder, std::vector<std::string> names)
{
    // Takes the names by value because it sorts them; the caller's order does not matter.
    if (names.size() <= KEPT_RECORDS)
        return;
    std::sort(names.begin(), names.end());
    // With 23 names, only the three oldest are candidates. One that is skipped is not made up for
    // by a newer one, so more than KEPT_RECORDS can remain.
    for (std::size_t i = 0; i + KEPT_RECORDS < names.size(); ++i) {
        std::string path = joinPath(folder, names[i]);
        Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        // A lock that cannot be had at once belongs to a running action, and its record is passed
        // over without waiting.
        if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && hasEnded(fd.get()))
            ::unlink(path.c_str());
    }
}

// Names come in the order readdir gives them, so callers sort where order matters. A folder that
// cannot be opened gives an empty list.
std::vector<std::string> recordNames(std::string const& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name.size() > SUFFIX.size() && name.ends_with(SUFFIX))
            names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

}

std::string journalFolder() { return joinPath(logFolder(), "journal"); }

// Returns null, after a log line, when no record can be made; the caller must be ready to have no
// journal.
std::unique_ptr<Journal> Journal::start(std::string_view action, std::string const& leftRoot, std::string const& rightRoot)
{
    std::string folder = journalFolder();
    if (auto made = makeFolderPath(folder, 0700); !made) {
        logLine("WARN: the action journal cannot be written in " + logSafe(folder) + ": " + made.error().message);
        return nullptr;
    }
    std::vector<std::string> names = recordNames(folder);
    // The names sort by start, and the history and which undo is in force go by that order: a record
    // started within the newest one's millisecond, or after the clock was set back, is named just after
    // it rather than where its random part happens to put it.
    long long started = nowMs();
    // strtoll stops at the first '-', so only the time in the name is read. With a newest record
    // of 5000 and a clock at 4990, the new one is named 5001.
    for (std::string const& existing : names)
        started = std::max(started, std::strtoll(existing.c_str(), nullptr, 10) + 1);
    prune(folder, std::move(names));
    char name[64];
    // Padding to 13 digits makes the text order of the names the same as the order of their times.
    std::snprintf(name, sizeof name, "%013lld-%d-%04x.journal", started, static_cast<int>(::getpid()),
        static_cast<unsigned>(std::rand() & 0xffff));
    std::string path = joinPath(folder, name);
    // O_EXCL fails on a name that exists instead of sharing its record. The lock below lasts until
    // the descriptor closes, even by a kill, which is how recovery tells a running action from a
    // dead one. Should recovery lock the file first, it finds no header and leaves it alone.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
        logLine("WARN: the action journal cannot be written in " + logSafe(folder) + ": " + describeOsError(errno));
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    std::unique_ptr<Journal> journal(new Journal(fd, path));
    // Written without m_lock, as no other thread has the journal yet. The time here is the clock's
    // own, which can be behind the one in the name.
    journal->writeLine(std::string(HEADER) + "\naction " + encode(action) + " " + std::to_string(nowMs()) + " " + encode(leftRoot) + " "
        + encode(rightRoot) + "\n");
    return journal;
}

// Writes the end line before the close gives up the file lock; the other way round, a recovery
// could take the finished record for an interrupted one. No other thread may still be using the
// journal.
Journal::~Journal()
{
    writeLine("end " + m_end + "\n");
    ::close(m_fd);
}

// Does not lock: callers hold m_lock, apart from start and the destructor. A failed write is
// logged and the action goes on.
void Journal::writeLine(std::string const& line)
{
    // One write a line: a kill lands before or after it, never inside what the kernel already took.
    if (auto written = writeAll(m_fd, line); !written)
        logLine("WARN: the action journal could not be written: " + written.error().message);
}

// Numbering and writing share one lock, so step numbers rise in the order of the lines even with
// several threads. Step 7 of kind "placing" begins its line with "7 placing".
Journal::Step Journal::write(std::string_view kind, std::vector<std::string> const& fields)
{
    std::lock_guard lock(m_lock);
    Step step = m_next++;
    std::string line = std::to_string(step) + " " + std::string(kind);
    for (std::string const& field : fields)
        line += " " + encode(field);
    line += "\n";
    writeLine(line);
    return step;
}

// The file name without folder and suffix, the same form that recoverInterruptedActions puts in
// Recovery::interrupted.
std::string Journal::id() const
{
    auto slash = m_path.find_last_of('/');
    std::string name = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
    return name.ends_with(SUFFIX) ? name.substr(0, name.size() - SUFFIX.size()) : name;
}

// Call before the temporary entry is made; a copy with no step line would not be found by
// recovery.
Journal::Step Journal::placing(Folder const& folder, std::string_view temp)
{
    return write("placing", {folderPath(folder), std::string(temp)});
}

Journal::Step Journal::replacing(Folder const& folder, std::string_view name, std::string_view temp, EntryId oldEntry, EntryId newEntry,
    TrashedAs const& trashed)
{
    // The sizes come last: a record written before they were kept still reads.
    Step step = write("replacing", {folderPath(folder), std::string(name), std::string(temp), std::to_string(oldEntry.inode),
                                  std::to_string(newEntry.inode), trashed.files, trashed.name, trashed.info,
                                  std::to_string(oldEntry.size), std::to_string(newEntry.size)});
    // write takes and releases m_lock itself, so it is taken here only afterwards. The remembered
    // paths let replaced() write its change line from the step number alone.
    std::lock_guard lock(m_lock);
    m_replacing[step] = Replacing{folderPath(folder), std::string(name), trashed};
    return step;
}

// The fields are those repairTrashing reads by index: folder, name, trash folder, name in the
// trash, info file.
Journal::Step Journal::trashing(Folder const& folder, std::string_view name, TrashedAs const& trashed)
{
    return write("trashing", {folderPath(folder), std::string(name), trashed.files, trashed.name, trashed.info});
}

// The inode lets repairMakingFolder recognise this very folder later, and the look is what it
// gives back to it.
Journal::Step Journal::makingFolder(Folder const& folder, std::string_view name, std::uint64_t inode, FolderLook const& look)
{
    char mode[16];
    std::snprintf(mode, sizeof mode, "%o", look.mode);
    return write("making-folder", {folderPath(folder), std::string(name), std::to_string(inode), mode, std::to_string(look.owner),
                                      std::to_string(look.group), std::to_string(look.modifiedSeconds),
                                      std::to_string(look.modifiedNanoseconds)});
}

// Call once the operation is complete. A kill just before this line leaves a finished step open,
// so the repairs have to cope with work already done.
void Journal::done(Step step)
{
    std::lock_guard lock(m_lock);
    writeLine("done " + std::to_string(step) + "\n");
}

void Journal::created(Folder const& folder, std::string_view name, EntryFacts const& now)
{
    std::vector<std::string> fields{folderPath(folder), std::string(name)};
    for (std::string& f : journal_format::factsFields(now))
        fields.push_back(std::move(f));
    writeChange("created", fields);
}

// Writes 13 fields: folder, name, four facts of the new file, three of the trash place and four
// facts of the old file. A step that is unknown, or already reported, writes nothing.
void Journal::replaced(Step step, EntryFacts const& now, EntryFacts const& was)
{
    std::vector<std::string> fields;
    {
        // The lock is limited to this block because writeChange takes m_lock again.
        std::lock_guard lock(m_lock);
        auto found = m_replacing.find(step);
        if (found == m_replacing.end())
            return;
        Replacing r = std::move(found->second);
        m_replacing.erase(found);
        fields = {std::move(r.folder), std::move(r.name)};
        for (std::string& f : journal_format::factsFields(now))
            fields.push_back(std::move(f));
        fields.insert(fields.end(), {r.trashed.files, r.trashed.name, r.trashed.info});
    }
    for (std::string& f : journal_format::factsFields(was))
        fields.push_back(std::move(f));
    writeChange("replaced", fields);
}

// Nine fields: folder and name, the three parts of the trash place, then the four facts of the
// entry as it was.
void Journal::trashed(Folder const& folder, std::string_view name, TrashedAs const& where, EntryFacts const& was)
{
    std::vector<std::string> fields{folderPath(folder), std::string(name), where.files, where.name, where.info};
    for (std::string& f : journal_format::factsFields(was))
        fields.push_back(std::move(f));
    writeChange("trashed", fields);
}

void Journal::undoes(std::string_view id) { writeChange("undoes", {std::string(id)}); }

// Change lines carry no step number and are not marked done. The line is put together before the
// lock is taken, so other threads wait only for the write.
void Journal::writeChange(std::string_view kind, std::vector<std::string> const& fields)
{
    std::string line(kind);
    for (std::string const& field : fields)
        line += " " + encode(field);
    line += "\n";
    std::lock_guard lock(m_lock);
    writeLine(line);
}

// Only remembers the word, and a later call replaces it; the destructor writes it. Encoding keeps
// it within its one field.
void Journal::end(std::string_view how)
{
    std::lock_guard lock(m_lock);
    m_end = encode(how);
}

// Goes through the records oldest first. Those whose action had made changes are returned by id,
// so that an undo can be offered.
Recovery recoverInterruptedActions()
{
    Repairs out;
    Recovery recovery;
    std::string folder = journalFolder();
    std::vector<std::string> names = recordNames(folder);
    std::sort(names.begin(), names.end());
    for (std::string const& name : names) {
        // Opened for both reading and appending: the text is parsed from the same locked
        // descriptor that then receives the "end recovered" line.
        Fd fd(::open(joinPath(folder, name).c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
        if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue; // its action still runs
        bool changed = false;
        if (recoverRecord(fd.get(), out, changed) && changed)
            recovery.interrupted.push_back(name.substr(0, name.size() - SUFFIX.size()));
    }
    // Pruning comes last, when the records just recovered have their end line and their locks are
    // released, so they can be dropped like the others.
    prune(folder, std::move(names));
    recovery.repaired = std::move(out.said);
    return recovery;
}

}
