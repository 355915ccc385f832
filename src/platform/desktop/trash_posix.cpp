#include "platform/desktop/trash.h"
#include "platform/desktop/trash_slot_posix.h"
#include "platform/paths.h"

#include "base/messages.h"
#include "platform/fs/fd.h"
#include "platform/fs/folder_posix.h"
#include "platform/fs/os_error.h"
#include "platform/fs/own_files_posix.h"
#include "platform/fs/recorded_paths_posix.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <linux/magic.h>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <stdio.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace foldmatch::platform {

namespace {

// Where an entry lies: its file system, and the mount it is reached through (0 where the kernel does
// not tell). A rename works only within one mount.
struct Location {
    std::uint64_t device = 0;
    std::uint64_t mount = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    bool mountRoot = false;
};

bool sameLocation(Location const& a, Location const& b)
{
    return a.device == b.device && (a.mount == 0 || b.mount == 0 || a.mount == b.mount);
}

// The entry `name` of the folder `dir` ("" for `dir` itself), never following a link.
Result<Location> locationAt(int dir, char const* name)
{
    struct statx stx;
    int flags = AT_SYMLINK_NOFOLLOW | (name[0] == 0 ? AT_EMPTY_PATH : 0);
    if (::statx(dir, name, flags, STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_MNT_ID, &stx) != 0)
        return osError(errno);
    Location p;
    p.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    p.mount = (stx.stx_mask & STATX_MNT_ID) ? stx.stx_mnt_id : 0;
    p.inode = stx.stx_ino;
    p.mode = stx.stx_mode;
    p.owner = stx.stx_uid;
    p.mountRoot = (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return p;
}

std::string envValue(char const* name)
{
    char const* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string dataHome()
{
    std::string data = envValue("XDG_DATA_HOME");
    if (!data.empty() && data.front() == '/')
        return data;
    std::string home = envValue("HOME");
    if (home.empty()) {
        if (passwd const* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
            home = pw->pw_dir;
    }
    return home + "/.local/share";
}

std::string homeTrashPath() { return dataHome() + "/Trash"; }

// The volume the home trash is on: the trash folder's own, or that of the nearest folder above it that
// exists (the trash is made when first used). Links in the user's own setting are followed.
std::optional<Location> homeTrashLocation()
{
    std::string path = homeTrashPath();
    for (;;) {
        Fd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (fd) {
            auto location = locationAt(fd.get(), "");
            return location ? std::optional<Location>(location.value()) : std::nullopt;
        }
        auto slash = path.find_last_of('/');
        if (slash == std::string::npos || path == "/")
            return std::nullopt;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

// mkdir -p of the home trash's folders, 0700 as the trash wants them. Something else than a folder on
// the way leaves no usable trash (ENOENT).
Result<void> makeHomeTrash(std::string const& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? Result<void>() : osError(ENOENT);
    auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        TRY(makeHomeTrash(path.substr(0, slash)));
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return osError(errno);
    return {};
}

// Mount points the system keeps for itself, and the trees below some of them: the desktop offers no
// trash there, whatever file system they hold. Removable drives (/media, /run/media/$USER, /mnt) are not
// among them.
bool isSystemMountPoint(std::string_view topdir)
{
    static constexpr std::string_view SYSTEM[] = {"/", "/boot", "/boot/efi", "/efi", "/dev", "/dev/shm", "/proc",
        "/run", "/run/lock", "/sys", "/tmp", "/var/tmp", "/var/run", "/var/lock", "/usr", "/var", "/etc"};
    static constexpr std::string_view SYSTEM_TREES[] = {"/proc/", "/sys/", "/dev/", "/run/user/", "/run/credentials/",
        "/run/systemd/", "/run/snapd/"};
    for (std::string_view s : SYSTEM)
        if (topdir == s)
            return true;
    for (std::string_view s : SYSTEM_TREES)
        if (topdir.starts_with(s))
            return true;
    return false;
}

// File systems that are the kernel's views of itself (or automount triggers), never a user's files:
// decided by the file system's type, wherever it is mounted.
bool isPseudoFileSystem(struct statfs const& fs)
{
    // Not in <linux/magic.h>.
    constexpr unsigned long MQUEUE_MAGIC = 0x19800202;
    constexpr unsigned long CONFIGFS_MAGIC = 0x62656570;
    constexpr unsigned long FUSECTL_MAGIC = 0x65735543;
    constexpr unsigned long RPC_PIPEFS_MAGIC = 0x67596969;
    static constexpr unsigned long PSEUDO[] = {PROC_SUPER_MAGIC, SYSFS_MAGIC, DEVPTS_SUPER_MAGIC, CGROUP_SUPER_MAGIC,
        CGROUP2_SUPER_MAGIC, SECURITYFS_MAGIC, DEBUGFS_MAGIC, TRACEFS_MAGIC, PSTOREFS_MAGIC, BPF_FS_MAGIC, MQUEUE_MAGIC,
        HUGETLBFS_MAGIC, CONFIGFS_MAGIC, EFIVARFS_MAGIC, AUTOFS_SUPER_MAGIC, BINFMTFS_MAGIC, FUSECTL_MAGIC, NSFS_MAGIC,
        SELINUX_MAGIC, SMACK_MAGIC, RDTGROUP_SUPER_MAGIC, RPC_PIPEFS_MAGIC, ANON_INODE_FS_MAGIC};
    auto type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
    for (unsigned long magic : PSEUDO)
        if (type == magic)
            return true;
    return false;
}

// Whether the mount whose root is open as `top` (at `topdir`) may hold a volume trash: any mount a user
// keeps files on, removable drives under /run/media included, but not a mount point of the system's
// own, a pseudo file system, or a read-only mount (where nothing could be moved anyway). devtmpfs
// reports itself as tmpfs: its mount point, /dev, tells it apart.
bool mayHoldTrash(int top, std::string_view topdir)
{
    if (isSystemMountPoint(topdir))
        return false;
    struct statfs fs;
    struct statvfs vfs;
    if (::fstatfs(top, &fs) != 0 || ::fstatvfs(top, &vfs) != 0)
        return false;
    return !isPseudoFileSystem(fs) && !(vfs.f_flag & ST_RDONLY);
}

// The root of the mount the open folder `folder` lies on, found by walking up through ".." while the
// mount stays the same: no path is looked up.
Result<Fd> mountRootOf(int folder, Location const& location)
{
    Fd current(::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current)
        return osError(errno);
    Location here = location;
    for (;;) {
        Fd up(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!up)
            return osError(errno);
        Location above = TRY(locationAt(up.get(), ""));
        bool top = !sameLocation(above, location) || (above.device == here.device && above.inode == here.inode);
        if (top)
            return current;
        current = std::move(up);
        here = above;
    }
}

// The folder `name` in `dir`, opened for use (a real folder of ours, never through a link); made 0700
// when missing and `create`. Without `create`, a missing folder that could be made counts. An invalid Fd
// with `usable` set means: missing, but could be made.
struct Opened {
    Fd fd;
    bool usable = false;
};
Opened trashFolder(int dir, char const* name, bool create)
{
    Opened out;
    auto location = locationAt(dir, name);
    if (!location) {
        if (location.error().code != ENOENT)
            return out;
        if (!create) {
            out.usable = ::faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) == 0;
            return out;
        }
        if (::mkdirat(dir, name, 0700) != 0 && errno != EEXIST)
            return out;
        location = locationAt(dir, name);
        if (!location)
            return out;
    }
    if (!S_ISDIR(location.value().mode) || location.value().owner != ::geteuid())
        return out;
    out.fd = Fd(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    out.usable = static_cast<bool>(out.fd);
    return out;
}

// One trash folder, ready to take an item: its files/ and info/, and how Path= is written there.
struct TrashTarget {
    Fd files;
    Fd info;
    std::optional<std::string> topdir; // a volume trash: Path= is relative to it; the home trash: absolute
    std::string filesPath; // where files/ and info/ are, when already known
    std::string infoPath;
};

// files/ and info/ inside the trash folder `trash`, each a real folder of ours (never a link), files/ on
// the volume of the entry at `location` (a rename cannot leave it). With `create` they are made when
// missing and opened into `target`. Without, nothing is made and only whether they are so, or could be
// made, is told: the same rules, so that a check that offers the trash is not followed by a move that
// fails. 0, or why not (EACCES, EXDEV).
int openInside(int trash, Location const& location, bool create, TrashTarget& target)
{
    Opened files = trashFolder(trash, "files", create);
    Opened info = trashFolder(trash, "info", create);
    if (!files.usable || !info.usable)
        return EACCES;
    if (files.fd) {
        auto landing = locationAt(files.fd.get(), "");
        if (!landing || !sameLocation(landing.value(), location))
            return EXDEV;
    }
    target.files = std::move(files.fd);
    target.info = std::move(info.fd);
    return 0;
}

// Whether makeHomeTrash could make the missing home trash `path`: the nearest folder above it that
// exists is a folder we may write, and nothing on the way is something else.
bool couldMakeHomeTrash(std::string const& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) && ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    if (errno != ENOENT)
        return false;
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return false;
    return couldMakeHomeTrash(slash == 0 ? std::string("/") : path.substr(0, slash));
}

// The home trash as last opened for a move: found anew only when its path changes or one of its folders
// is no longer where it was, as a delete or undo of many items would otherwise look it up for each.
struct OpenHomeTrash {
    std::string path;
    Location location; // of the trash folder
    Fd files;
    Fd info;
    std::string filesPath;
    std::string infoPath;
};
std::mutex g_homeTrashLock;
std::optional<OpenHomeTrash> g_homeTrash; // under g_homeTrashLock

// Whether `path` still names the open folder: not removed, moved away or swapped since.
bool stillAt(int fd, std::string const& path)
{
    struct stat open, named;
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

Fd duplicate(Fd const& fd) { return Fd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0)); }
// The home trash at `path` as opened before, for an entry at `location` on its volume.
std::optional<TrashTarget> knownHomeTrash(std::string const& path, Location const& location)
{
    std::lock_guard lock(g_homeTrashLock);
    if (!g_homeTrash || g_homeTrash->path != path || !sameLocation(g_homeTrash->location, location)
        || !stillAt(g_homeTrash->files.get(), g_homeTrash->filesPath) || !stillAt(g_homeTrash->info.get(), g_homeTrash->infoPath))
        return std::nullopt;
    TrashTarget target;
    target.files = duplicate(g_homeTrash->files);
    target.info = duplicate(g_homeTrash->info);
    if (!target.files || !target.info)
        return std::nullopt;
    target.filesPath = g_homeTrash->filesPath;
    target.infoPath = g_homeTrash->infoPath;
    return target;
}

void rememberHomeTrash(std::string const& path, int trash, TrashTarget& target)
{
    auto location = locationAt(trash, "");
    if (!location || !target.files || !target.info)
        return;
    target.filesPath = pathOf(target.files.get()).value_or(std::string());
    target.infoPath = pathOf(target.info.get()).value_or(std::string());
    OpenHomeTrash home{path, location.value(), duplicate(target.files), duplicate(target.info), target.filesPath, target.infoPath};
    if (!home.files || !home.info || home.filesPath.empty() || home.infoPath.empty())
        return;
    std::lock_guard lock(g_homeTrashLock);
    g_homeTrash = std::move(home);
}

// The trash for an entry at `location` in the open folder `parent`. With `create` false only tells whether
// there is one (made nothing, opened nothing into the target); with `create` true opens it, making what
// is missing. Fails with ENOENT (no usable trash) or the error that stood in the way.
Result<TrashTarget> trashFor(int parent, Location const& location, bool create)
{
    TrashTarget target;
    if (create) {
        if (auto known = knownHomeTrash(homeTrashPath(), location))
            return std::move(*known);
    }
    if (auto home = homeTrashLocation(); home && sameLocation(*home, location)) {
        std::string path = homeTrashPath();
        if (create)
            TRY(makeHomeTrash(path));
        Fd trash(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!trash) {
            int code = errno;
            // Not there yet: it is made, with the folders above it, when first used.
            if (!create && code == ENOENT && couldMakeHomeTrash(path))
                return target;
            return osError(code);
        }
        if (int code = openInside(trash.get(), location, create, target); code != 0)
            return osError(code);
        if (create)
            rememberHomeTrash(path, trash.get(), target);
        return target;
    }

    Fd top = TRY(mountRootOf(parent, location));
    auto topPath = pathOf(top.get());
    if (!topPath || !mayHoldTrash(top.get(), *topPath))
        return osError(ENOENT);
    target.topdir = *topPath;
    std::string uid = std::to_string(::geteuid());

    // The trash folder `name` of `dir` when it is one that can be used; a missing one that could be
    // made counts only without `create` (it would be made whole, files/ and info/ too).
    auto usable = [&](int dir, char const* name) {
        Opened mine = trashFolder(dir, name, create);
        if (!mine.usable)
            return false;
        if (!mine.fd)
            return true;
        return openInside(mine.fd.get(), location, create, target) == 0;
    };
    // $topdir/.Trash/$uid, when .Trash is a real folder with the sticky bit that anyone may use.
    if (auto shared = locationAt(top.get(), ".Trash"); shared && S_ISDIR(shared.value().mode) && (shared.value().mode & S_ISVTX)) {
        Fd sharedFd(::openat(top.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sharedFd && usable(sharedFd.get(), uid.c_str()))
            return target;
    }
    // $topdir/.Trash-$uid.
    std::string own = ".Trash-" + uid;
    if (usable(top.get(), own.c_str()))
        return target;
    return osError(ENOENT);
}

// Percent-encoding of a path for Path=: bytes outside the unreserved set and "/" as %XX.
std::string encodePath(std::string_view path)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : path) {
        auto c = static_cast<unsigned char>(ch);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~' || c == '/';
        if (plain) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 15]);
        }
    }
    return out;
}

std::string deletionDate()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return std::string(text, n);
}

constexpr std::string_view INFO_SUFFIX = ".trashinfo";

// The name in the trash for attempt `n`: the entry's own name, then with ".2", ".3", ...; cut so that
// the info file's name stays within NAME_MAX.
std::string trashName(std::string const& name, unsigned n)
{
    std::string suffix = n <= 1 ? std::string() : "." + std::to_string(n);
    std::size_t room = NAME_MAX - INFO_SUFFIX.size() - suffix.size();
    return name.substr(0, room) + suffix;
}

Error refusal(std::string const& path, std::string const& text, int code)
{
    return Error{code, messages::fillIn(messages::CANNOT_TRASH, {path, text})};
}

std::string lastName(std::string const& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string absoluteOf(int fd) { return pathOf(fd).value_or(std::string()); } // of the open `fd`, or nothing

Result<TrashSlot> reserveIn(int parent, std::string const& name, std::string const& path, Journal* journal, TrashStep const& record)
{
    auto folderLocation = locationAt(parent, "");
    if (!folderLocation)
        return refusal(path, folderLocation.error().message, folderLocation.error().code);
    auto location = locationAt(parent, name.c_str());
    if (!location)
        return refusal(path, location.error().message, location.error().code);
    // The root of another mount is not an entry of this folder's volume: it cannot be moved.
    if (location.value().mountRoot || !sameLocation(location.value(), folderLocation.value()))
        return refusal(path, describeOsError(EBUSY), EBUSY);
    auto target = trashFor(parent, location.value(), true);
    if (!target) {
        int code = target.error().code;
        if (code == ENOENT)
            return refusal(path, std::string(messages::NO_TRASH_ON_VOLUME), code);
        return refusal(path, target.error().message, code);
    }
    // Where the folder is now, as the kernel holds it; the compared path where that cannot be read.
    std::string folderPath = pathOf(parent).value_or(std::string());
    if (folderPath.empty()) {
        auto slash = path.find_last_of('/');
        folderPath = slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
    }
    std::string original = (folderPath == "/" ? std::string() : folderPath) + "/" + name;
    if (std::string const& top = target.value().topdir.value_or(""); !top.empty()) {
        // Relative to the volume's top, where the entry lies below it (as it must on its own mount).
        if (top == "/")
            original.erase(0, 1);
        else if (original.starts_with(top + "/"))
            original.erase(0, top.size() + 1);
    }
    std::string info = "[Trash Info]\nPath=" + encodePath(original) + "\nDeletionDate=" + deletionDate() + "\n";

    int files = target.value().files.get();
    int infoDir = target.value().info.get();
    std::string const filesPath = target.value().filesPath.empty() ? absoluteOf(files) : target.value().filesPath;
    std::string const infoPath = target.value().infoPath.empty() ? absoluteOf(infoDir) : target.value().infoPath;
    for (unsigned n = 1; n < 100000; ++n) {
        std::string candidate = trashName(name, n);
        std::string infoName = candidate + std::string(INFO_SUFFIX);
        // A name left in files/ without its info is not taken over: the next number is tried.
        if (::faccessat(files, candidate.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        TrashedAs where{filesPath, candidate, joinPath(infoPath, infoName)};
        Journal::Step step = journal ? record(where) : 0;
        auto given = [&] {
            if (step)
                journal->done(step);
        };
        Fd infoFile(::openat(infoDir, infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!infoFile) {
            int code = errno;
            given();
            if (code == EEXIST)
                continue;
            return refusal(path, describeOsError(code), code);
        }
        auto written = writeAll(infoFile.get(), info);
        infoFile.reset();
        if (!written) {
            ::unlinkat(infoDir, infoName.c_str(), 0);
            given();
            return refusal(path, written.error().message, written.error().code);
        }
        TrashSlot slot;
        slot.where = std::move(where);
        slot.files = std::move(target.value().files);
        slot.info = std::move(target.value().info);
        slot.name = std::move(candidate);
        slot.infoName = std::move(infoName);
        slot.step = step;
        return slot;
    }
    return refusal(path, describeOsError(EEXIST), EEXIST);
}

// Moves the entry `name` of the open folder `parent` into the trash: the info file first, made with
// O_EXCL under a name not yet taken, then one rename from the open folder. `path` is for messages.
Result<void> moveToTrash(int parent, std::string const& name, std::string const& path, Journal* journal, Folder const* held)
{
    std::optional<EntryFacts> was = journal && held ? entryFactsAt(parent, name) : std::nullopt;
    for (int attempt = 0; attempt < 8; ++attempt) {
        TrashSlot slot = TRY(reserveIn(parent, name, path, held ? journal : nullptr,
            [&](TrashedAs const& where) { return journal->trashing(*held, name, where); }));
        Journal::Step step = slot.step;
        int moved = ::renameat2(parent, name.c_str(), slot.files.get(), slot.name.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && errno == EINVAL) {
            // A file system without RENAME_NOREPLACE: look, then rename.
            if (::faccessat(slot.files.get(), slot.name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0)
                errno = EEXIST;
            else
                moved = ::renameat(parent, name.c_str(), slot.files.get(), slot.name.c_str());
        }
        int code = errno;
        if (moved != 0)
            slot.release();
        if (step)
            journal->done(step);
        if (moved == 0) {
            if (was)
                journal->trashed(*held, name, slot.where, *was);
            return {};
        }
        if (code != EEXIST) // taken meanwhile: another location
            return refusal(path, describeOsError(code), code);
    }
    return refusal(path, describeOsError(EEXIST), EEXIST);
}

TrashCheck checkIn(int parent, std::string const& name)
{
    auto folderLocation = locationAt(parent, "");
    if (!folderLocation)
        return TrashCheck::Unreachable;
    auto location = locationAt(parent, name.c_str());
    if (!location)
        return location.error().code == ENOENT ? TrashCheck::Missing : TrashCheck::Unreachable;
    if (location.value().mountRoot || !sameLocation(location.value(), folderLocation.value()))
        return TrashCheck::Unreachable;
    return trashFor(parent, location.value(), false) ? TrashCheck::Usable : TrashCheck::NoTrash;
}

}

TrashCheck checkTrash(std::string const& root, std::string const& path)
{
    auto parent = openParentOf(root, path);
    if (!parent)
        return parent.error().code == ENOENT ? TrashCheck::Missing : TrashCheck::Unreachable;
    return checkIn(parent.value().folder.native().fd, parent.value().name);
}

TrashCheck checkTrashInFolder(Folder const& parent, std::string const& name)
{
    return checkIn(parent.native().fd, name);
}

Result<void> trashItem(std::string const& root, std::string const& path, Journal* journal)
{
    auto parent = openParentOf(root, path);
    if (!parent)
        return refusal(path, parent.error().message, parent.error().code);
    return moveToTrash(parent.value().folder.native().fd, parent.value().name, path, journal, &parent.value().folder);
}

Result<void> trashInFolder(Folder const& parent, std::string const& path, Journal* journal)
{
    return moveToTrash(parent.native().fd, lastName(path), path, journal, &parent);
}

void TrashSlot::release()
{
    if (info)
        ::unlinkat(info.get(), infoName.c_str(), 0);
    info.reset();
}

Result<TrashSlot> reserveTrashSlot(int parent, std::string const& name, std::string const& path, Journal* journal, TrashStep const& record)
{
    return reserveIn(parent, name, path, journal, record);
}

}
