#include "platform/fs/journal.h"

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

constexpr std::string_view HEADER = "foldmatch-journal 1";
constexpr std::string_view SUFFIX = ".journal";
constexpr std::size_t KEPT_RECORDS = 20;

// Bytes that would break a line or a field, and '%' itself, as %XX.
std::string encode(std::string_view text)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c <= ' ' || c == '%' || c == 0x7f) {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::optional<std::string> decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        if (i + 2 >= text.size())
            return std::nullopt;
        int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at <= line.size()) {
        std::size_t space = line.find(' ', at);
        if (space == std::string_view::npos)
            space = line.size();
        out.push_back(line.substr(at, space - at));
        at = space + 1;
    }
    return out;
}

// Where the open folder is now, as the kernel holds it.
std::string folderPath(Folder const& folder) { return pathOf(folder.native().fd).value_or(std::string()); }

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// ---- recovery -------------------------------------------------------------------------------------------

// An absolute folder path opened one component at a time without following a link: a folder swapped for a
// link since the cut is not acted in.
Fd openFolderNoFollow(std::string const& path)
{
    if (path.empty() || path.front() != '/')
        return Fd();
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
        current = Fd(::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
}

std::pair<std::string, std::string> splitPath(std::string const& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {std::string(), path};
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// Removes the info file at `path` (an absolute path) when it is there.
bool removeInfo(std::string const& path)
{
    auto [folder, name] = splitPath(path);
    Fd dir = openFolderNoFollow(folder);
    return dir && ::unlinkat(dir.get(), name.c_str(), 0) == 0;
}

// Renames without replacing. A file system that has no such rename (FUSE drives answer EINVAL) is
// looked at first: the recovery runs before any action of this program, so only another program could
// take the name between the look and the rename.
bool renameNoReplace(int fromFolder, std::string const& from, int toFolder, std::string const& to)
{
    if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    struct stat st;
    if (::fstatat(toFolder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return false;
    return ::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0;
}

struct Repairs {
    std::vector<std::string> said;
    void add(std::string text)
    {
        logLine("WARN: repaired an interrupted action: " + logSafe(text));
        said.push_back(std::move(text));
    }
};

void repairPlacing(std::vector<std::string> const& f, Repairs& out)
{
    // folder temp
    Fd dir = openFolderNoFollow(f[0]);
    if (dir && ::unlinkat(dir.get(), f[1].c_str(), 0) == 0)
        out.add("removed the unfinished copy " + joinPath(f[0], f[1]));
}

// An entry as the recovery finds it.
struct Found {
    bool present = false;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
};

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
    struct stat sa, sb;
    return folderA >= 0 && folderB >= 0 && ::fstatat(folderA, a.c_str(), &sa, AT_SYMLINK_NOFOLLOW) == 0
        && ::fstatat(folderB, b.c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void repairReplacing(std::vector<std::string> const& f, Repairs& out)
{
    // folder name temp oldInode newInode trashFiles trashName info [oldSize newSize]
    Fd dir = openFolderNoFollow(f[0]);
    if (!dir)
        return;
    std::uint64_t oldInode = std::strtoull(f[3].c_str(), nullptr, 10);
    std::uint64_t newInode = std::strtoull(f[4].c_str(), nullptr, 10);
    std::uint64_t oldSize = f.size() > 9 ? std::strtoull(f[8].c_str(), nullptr, 10) : 0;
    std::uint64_t newSize = f.size() > 9 ? std::strtoull(f[9].c_str(), nullptr, 10) : 0;
    Fd trash = openFolderNoFollow(f[5]);
    std::string const& name = f[1];
    std::string const& temp = f[2];
    std::string const& trashName = f[6];
    Found atName = foundAt(dir.get(), name);
    Found atTemp = foundAt(dir.get(), temp);
    Found inTrash = foundAt(trash.get(), trashName);
    std::string path = joinPath(f[0], name);
    // Which is the old file and which the new: where their sizes differ, by size, which every drive
    // keeps; a drive that numbers its entries anew (after a new mount, or once the kernel forgot them) may
    // give another entry the inode number the journal wrote down.
    bool bySize = f.size() > 9 && oldSize != newSize;
    auto isOld = [&](Found const& e) { return e.present && (bySize ? e.size == oldSize : e.inode == oldInode); };
    auto isNew = [&](Found const& e) { return e.present && (bySize ? e.size == newSize : e.inode == newInode); };

    if (isNew(atName)) {
        // The new file took the name; the old one may still wait under the hidden name.
        if (isOld(atTemp) && trash && renameNoReplace(dir.get(), temp, trash.get(), trashName)) {
            out.add("moved the replaced " + path + " to the trash");
            return;
        }
        if (!inTrash.present && !isOld(atTemp) && removeInfo(f[7]))
            out.add("removed a trash entry of " + path + " that held nothing");
        return;
    }
    if (isOld(atName)) {
        // Nothing was replaced: the copy and any trash half of the step go. The trash's entry goes only
        // as a second name of the file that keeps the name.
        if (isNew(atTemp) && ::unlinkat(dir.get(), temp.c_str(), 0) == 0)
            out.add("removed the unfinished copy of " + path);
        bool linked = inTrash.present && sameFile(dir.get(), name, trash.get(), trashName);
        if (linked)
            ::unlinkat(trash.get(), trashName.c_str(), 0);
        if (linked || !inTrash.present)
            removeInfo(f[7]);
        return;
    }
    if (!atName.present) {
        // Cut between the two renames of a file system that has no atomic swap: the hidden entry takes
        // the name, whichever of the two it holds.
        if (atTemp.present && renameNoReplace(dir.get(), temp, dir.get(), name)) {
            out.add(isOld(atTemp) ? "put back " + path + " as it was before the copy"
                                  : "completed the replacement of " + path + " (the old file is in the trash)");
            return;
        }
        if (!atTemp.present && isOld(inTrash) && trash && renameNoReplace(trash.get(), trashName, dir.get(), name)) {
            removeInfo(f[7]);
            out.add("put back " + path + " from the trash");
        }
    }
}

void repairTrashing(std::vector<std::string> const& f, Repairs& out)
{
    // folder name trashFiles trashName info
    Fd trash = openFolderNoFollow(f[2]);
    if (!foundAt(trash.get(), f[3]).present && removeInfo(f[4]))
        out.add("removed a trash entry of " + joinPath(f[0], f[1]) + " that held nothing");
}

void repairMakingFolder(std::vector<std::string> const& f, Repairs& out)
{
    // folder name inode mode owner group seconds nanoseconds
    Fd dir = openFolderNoFollow(f[0]);
    if (!dir)
        return;
    Fd made(::openat(dir.get(), f[1].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!made || ::fstat(made.get(), &st) != 0 || st.st_ino != std::strtoull(f[2].c_str(), nullptr, 10))
        return;
    auto mode = static_cast<mode_t>(std::strtoul(f[3].c_str(), nullptr, 8));
    if (::fchown(made.get(), static_cast<uid_t>(std::strtoul(f[4].c_str(), nullptr, 10)),
            static_cast<gid_t>(std::strtoul(f[5].c_str(), nullptr, 10))) != 0)
        mode &= ~mode_t(S_ISUID | S_ISGID);
    (void)::fchmod(made.get(), mode);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(std::strtoll(f[6].c_str(), nullptr, 10));
    times[1].tv_nsec = std::strtol(f[7].c_str(), nullptr, 10);
    (void)::futimens(made.get(), times);
    out.add("gave the folder " + joinPath(f[0], f[1]) + " its permissions and time");
}

struct Begun {
    std::string kind;
    std::vector<std::string> fields;
};

// Repairs one record whose lock was taken; true when it was cut off (and is now ended).
bool recoverRecord(int fd, Repairs& out)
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
    std::map<std::uint64_t, Begun> open; // begun, not done
    bool ended = false;
    bool known = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break; // a line cut in its middle was never acted on
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (line == HEADER) {
            known = true;
            continue;
        }
        auto fields = splitFields(line);
        if (fields.empty())
            continue;
        if (fields[0] == "end") {
            ended = true;
        } else if (fields[0] == "done" && fields.size() == 2) {
            open.erase(std::strtoull(std::string(fields[1]).c_str(), nullptr, 10));
        } else if (fields.size() >= 2 && !fields[0].empty() && std::isdigit(static_cast<unsigned char>(fields[0][0]))) {
            Begun step;
            step.kind = fields[1];
            bool ok = true;
            for (std::size_t i = 2; i < fields.size() && ok; ++i) {
                auto value = decode(fields[i]);
                ok = value.has_value();
                if (ok)
                    step.fields.push_back(std::move(*value));
            }
            if (ok)
                open[std::strtoull(std::string(fields[0]).c_str(), nullptr, 10)] = std::move(step);
        }
    }
    if (!known || ended)
        return false;
    // A temporary entry that an open replacing step names may hold the old file: that step decides.
    std::set<std::pair<std::string, std::string>> replaced;
    for (auto const& [n, step] : open)
        if (step.kind == "replacing" && (step.fields.size() == 8 || step.fields.size() == 10))
            replaced.emplace(step.fields[0], step.fields[2]);
    for (auto step = open.rbegin(); step != open.rend(); ++step) {
        auto const& [kind, f] = step->second;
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
    return true;
}

// Whether the record open as `fd` has its "end" line.
bool hasEnded(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    std::array<char, 64> tail;
    off_t from = std::max<off_t>(0, st.st_size - static_cast<off_t>(tail.size()));
    ssize_t n = ::pread(fd, tail.data(), tail.size(), from);
    if (n <= 0)
        return false;
    std::string_view text(tail.data(), static_cast<std::size_t>(n));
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
    if (names.size() <= KEPT_RECORDS)
        return;
    std::sort(names.begin(), names.end());
    for (std::size_t i = 0; i + KEPT_RECORDS < names.size(); ++i) {
        std::string path = joinPath(folder, names[i]);
        Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && hasEnded(fd.get()))
            ::unlink(path.c_str());
    }
}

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

std::unique_ptr<Journal> Journal::start(std::string_view action, std::string const& leftRoot, std::string const& rightRoot)
{
    std::string folder = journalFolder();
    if (auto made = makeFolderPath(folder, 0700); !made) {
        logLine("WARN: the action journal cannot be written in " + logSafe(folder) + ": " + made.error().message);
        return nullptr;
    }
    prune(folder, recordNames(folder));
    char name[64];
    std::snprintf(name, sizeof name, "%013lld-%d-%04x.journal", static_cast<long long>(nowMs()), static_cast<int>(::getpid()),
        static_cast<unsigned>(std::rand() & 0xffff));
    std::string path = joinPath(folder, name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
        logLine("WARN: the action journal cannot be written in " + logSafe(folder) + ": " + describeOsError(errno));
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    std::unique_ptr<Journal> journal(new Journal(fd, path));
    journal->writeLine(std::string(HEADER) + "\naction " + encode(action) + " " + std::to_string(nowMs()) + " " + encode(leftRoot) + " "
        + encode(rightRoot) + "\n");
    return journal;
}

Journal::~Journal()
{
    writeLine("end " + m_end + "\n");
    ::close(m_fd);
}

void Journal::writeLine(std::string const& line)
{
    // One write a line: a kill lands before or after it, never inside what the kernel already took.
    if (auto written = writeAll(m_fd, line); !written)
        logLine("WARN: the action journal could not be written: " + written.error().message);
}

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

Journal::Step Journal::placing(Folder const& folder, std::string_view temp)
{
    return write("placing", {folderPath(folder), std::string(temp)});
}

Journal::Step Journal::replacing(Folder const& folder, std::string_view name, std::string_view temp, EntryId oldEntry, EntryId newEntry,
    TrashedAs const& trashed)
{
    // The sizes come last: a record written before they were kept still reads.
    return write("replacing", {folderPath(folder), std::string(name), std::string(temp), std::to_string(oldEntry.inode),
                                  std::to_string(newEntry.inode), trashed.files, trashed.name, trashed.info,
                                  std::to_string(oldEntry.size), std::to_string(newEntry.size)});
}

Journal::Step Journal::trashing(Folder const& folder, std::string_view name, TrashedAs const& trashed)
{
    return write("trashing", {folderPath(folder), std::string(name), trashed.files, trashed.name, trashed.info});
}

Journal::Step Journal::makingFolder(Folder const& folder, std::string_view name, std::uint64_t inode, FolderLook const& look)
{
    char mode[16];
    std::snprintf(mode, sizeof mode, "%o", look.mode);
    return write("making-folder", {folderPath(folder), std::string(name), std::to_string(inode), mode, std::to_string(look.owner),
                                      std::to_string(look.group), std::to_string(look.modifiedSeconds),
                                      std::to_string(look.modifiedNanoseconds)});
}

void Journal::done(Step step)
{
    std::lock_guard lock(m_lock);
    writeLine("done " + std::to_string(step) + "\n");
}

void Journal::end(std::string_view how)
{
    std::lock_guard lock(m_lock);
    m_end = encode(how);
}

std::vector<std::string> recoverInterruptedActions()
{
    Repairs out;
    std::string folder = journalFolder();
    std::vector<std::string> names = recordNames(folder);
    std::sort(names.begin(), names.end());
    for (std::string const& name : names) {
        Fd fd(::open(joinPath(folder, name).c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
        if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue; // its action still runs
        recoverRecord(fd.get(), out);
    }
    prune(folder, std::move(names));
    return std::move(out.said);
}

}
