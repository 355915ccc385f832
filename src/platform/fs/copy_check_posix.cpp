#include "platform/fs/copy_check.h"

#include "platform/fs/fd.h"
#include "platform/fs/folder_posix.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unordered_set>

namespace foldmatch::platform {

namespace {

constexpr int LOOK = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;

// The name with the case of its ASCII letters swapped; the name itself when it has none.
std::string swappedCase(std::string_view name)
{
    std::string out(name);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool sameEntry(struct statx const& a, struct statx const& b)
{
    return a.stx_ino == b.stx_ino && a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor;
}

bool isMountRoot(struct statx const& stx)
{
    return (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// Every name in the folder `at` ("." and ".." left out); nothing when it cannot be read to its end.
std::optional<std::unordered_set<std::string>> namesIn(int at)
{
    Fd fd(::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* dir = fd ? ::fdopendir(fd.get()) : nullptr;
    if (!dir)
        return std::nullopt;
    fd.release();
    std::unordered_set<std::string> out;
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            out.emplace(name);
    }
    bool complete = errno == 0;
    ::closedir(dir);
    return complete ? std::optional(std::move(out)) : std::nullopt;
}

// What looking up `name`, an entry of the folder `up`, with its letters' case swapped says; nothing when
// it cannot tell (no letters, or that spelling is an entry of its own). `listed`: the folder's names, when
// the caller has them.
std::optional<LetterCase> probeName(int up, std::string const& name, std::unordered_set<std::string_view> const* listed)
{
    std::string swapped = swappedCase(name);
    if (swapped == name || (listed && listed->contains(swapped)))
        return std::nullopt;
    struct statx reached;
    if (::statx(up, swapped.c_str(), LOOK, STATX_INO, &reached) != 0)
        return errno == ENOENT ? std::optional(LetterCase::Told) : std::nullopt;
    if (listed)
        return LetterCase::Ignored; // reached, yet not one of the folder's own spellings
    struct statx own;
    if (::statx(up, name.c_str(), LOOK, STATX_INO, &own) == 0 && sameEntry(own, reached))
        return LetterCase::Ignored;
    // Two entries, or one that a FUSE drive numbers anew for each spelling: the listing tells which.
    auto names = namesIn(up);
    if (!names)
        return std::nullopt;
    return names->contains(swapped) ? LetterCase::Told : LetterCase::Ignored;
}

}

std::string listedSpelling(Folder const& folder, std::string const& name, std::span<std::string const> names, NameKeyFn const& key)
{
    struct stat reached;
    if (::fstatat(folder.native().fd, name.c_str(), &reached, AT_SYMLINK_NOFOLLOW) == 0) {
        for (std::string const& listed : names) {
            struct stat st;
            if (::fstatat(folder.native().fd, listed.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_ino == reached.st_ino
                && st.st_dev == reached.st_dev)
                return listed;
        }
    }
    if (key) {
        std::string wanted = key(name);
        for (std::string const& listed : names)
            if (key(listed) == wanted)
                return listed;
    }
    return name;
}

Result<std::optional<ReachedEntry>> reachedEntry(Folder const& folder, std::string const& name, NameKeyFn const& key)
{
    struct statx stx;
    if (::statx(folder.native().fd, name.c_str(), LOOK, STATX_TYPE, &stx) != 0) {
        if (errno == ENOENT)
            return std::optional<ReachedEntry>();
        return osError(errno);
    }
    auto names = folder.names();
    if (!names)
        return names.error();
    ReachedEntry out;
    out.isDir = S_ISDIR(stx.stx_mode);
    bool listed = std::find(names.value().begin(), names.value().end(), name) != names.value().end();
    out.listedAs = listed ? name : listedSpelling(folder, name, names.value(), key);
    return std::optional(std::move(out));
}

LetterCase letterCaseOf(Folder const& folder, std::string const& ownName)
{
    int fd = folder.native().fd;
    {
        Fd open(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        int flags = 0;
        if (open && ::ioctl(open.get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL))
            return LetterCase::Ignored;
    }
    if (auto names = folder.names()) {
        std::unordered_set<std::string_view> listed(names.value().begin(), names.value().end());
        for (std::string const& name : names.value())
            if (auto found = probeName(fd, name, &listed))
                return *found;
    }
    // Above a mount root lies another file system, which tells nothing of this one.
    if (!ownName.empty() && !folder.isMountRoot()) {
        Fd up(::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (up) {
            if (auto found = probeName(up.get(), ownName, nullptr))
                return *found;
        }
    }
    struct statfs fs;
    if (::fstatfs(fd, &fs) == 0 && (fs.f_type == MSDOS_SUPER_MAGIC || fs.f_type == EXFAT_SUPER_MAGIC))
        return LetterCase::Ignored;
    return LetterCase::Unknown;
}

Result<std::vector<CopiedEntry>> copiedEntries(Folder const& folder)
{
    Fd fd(::openat(folder.native().fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* dir = fd ? ::fdopendir(fd.get()) : nullptr;
    if (!dir)
        return osError(errno);
    int at = fd.release();
    std::vector<std::pair<std::string, bool>> listed; // and whether the listing puts it with the folders
    for (;;) {
        // readdir answers NULL both at the end and on a failed read; only errno tells them apart.
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) {
            int code = errno;
            if (code != 0) {
                ::closedir(dir);
                return osError(code);
            }
            break;
        }
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            listed.emplace_back(name, entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN);
    }
    std::vector<CopiedEntry> out;
    for (bool folders : {false, true}) {
        for (auto const& [name, withFolders] : listed) {
            if (withFolders != folders)
                continue;
            struct statx stx;
            if (::statx(at, name.c_str(), LOOK, STATX_TYPE, &stx) != 0)
                continue; // gone since the listing: the copy meets nothing there either
            bool otherDevice = makedev(stx.stx_dev_major, stx.stx_dev_minor) != folder.native().device;
            bool copyable = S_ISDIR(stx.stx_mode) || S_ISREG(stx.stx_mode) || S_ISLNK(stx.stx_mode);
            if (isMountRoot(stx) || otherDevice || !copyable)
                continue;
            out.push_back({name, S_ISDIR(stx.stx_mode)});
        }
    }
    ::closedir(dir);
    return out;
}

}
