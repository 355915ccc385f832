#include "platform/fs/folder.h"

#include "platform/fs/fd.h"
#include "platform/fs/folder_posix.h"
#include "platform/fs/folder_system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace foldmatch::platform {

namespace {

std::optional<std::int64_t> toMilliseconds(std::int64_t seconds, std::uint32_t nanoseconds)
{
    if (seconds < 0)
        return std::nullopt;
    return seconds * 1000 + nanoseconds / 1000000;
}

// open() with a path of any length: beyond PATH_MAX the path is opened one directory chunk at a time
// relative to the previous one, so that very deep trees can still be listed and read.
int openPath(std::string const& path, int flags)
{
    if (path.size() < PATH_MAX)
        return ::open(path.c_str(), flags | O_CLOEXEC);
    int dirFd = AT_FDCWD;
    std::size_t pos = 0;
    while (path.size() - pos >= PATH_MAX) {
        std::size_t cut = path.rfind('/', pos + PATH_MAX - 1);
        if (cut == std::string::npos || cut <= pos) {
            if (dirFd != AT_FDCWD)
                ::close(dirFd);
            errno = ENAMETOOLONG;
            return -1;
        }
        std::string chunk = path.substr(pos, cut - pos);
        if (chunk.empty())
            chunk.assign(1, '/'); // not = "/": GCC 12 warns falsely of overlapping copies
        int next = ::openat(dirFd, chunk.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        int saved = errno;
        if (dirFd != AT_FDCWD)
            ::close(dirFd);
        if (next < 0) {
            errno = saved;
            return -1;
        }
        dirFd = next;
        pos = cut + 1;
    }
    int fd = ::openat(dirFd, path.c_str() + pos, flags | O_CLOEXEC);
    int saved = errno;
    ::close(dirFd);
    errno = saved;
    return fd;
}

bool isSkippedType(unsigned char dtype)
{
    return dtype == DT_LNK || dtype == DT_FIFO || dtype == DT_SOCK || dtype == DT_CHR || dtype == DT_BLK;
}

bool hasMountRootAttribute(struct statx const& stx)
{
    return (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

std::uint64_t deviceOf(struct statx const& stx)
{
    return makedev(stx.stx_dev_major, stx.stx_dev_minor);
}

// 0 where the kernel does not tell (before 5.8).
std::uint64_t mountIdOf(struct statx const& stx)
{
    return (stx.stx_mask & STATX_MNT_ID) ? stx.stx_mnt_id : 0;
}

// A single name: no separator, not "." or "..", not empty. Anything else would leave the folder.
bool isPlainName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

}

namespace {

// The type and device of the folder just opened as `fd`; on failure `fd` is closed.
Result<struct statx> statOpened(int fd)
{
    struct statx stx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MNT_ID, &stx) != 0) {
        int code = errno;
        ::close(fd);
        return osError(code);
    }
    return stx;
}

// Opens the folder `name` inside `parent` as a path-only descriptor in one call that also refuses a link
// (ELOOP) and a mount point, bind mounts included (EXDEV): what a statx after a plain openat would check,
// without a second call per folder. A folder entered this way is on its parent's file system, so a
// listing's check of each entry's device still holds. ENOSYS where the kernel or a sandbox's system call
// filter does not offer openat2 (some filters answer EPERM, taken the same way): the caller then opens
// and checks in two steps.
int openFolderBeneath(int parent, char const* name)
{
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd = static_cast<int>(::syscall(SYS_openat2, parent, name, &how, sizeof how));
    if (fd < 0 && (errno == EPERM || errno == E2BIG))
        errno = ENOSYS;
    return fd;
}

// Each folder being walked stays open while sub-folders of it wait to be entered, so a tree that is deep
// and branches at every level holds about one descriptor per level and side. The soft limit is often
// 1024 while the hard one is far higher: raise it, so that only the hard limit bounds such a tree (where
// it runs out, the folders that cannot be opened are marked unreadable).
void raiseDescriptorLimit()
{
    constexpr rlim_t WANTED = rlim_t(1) << 20;
    rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    rlim_t target = limit.rlim_max == RLIM_INFINITY ? WANTED : std::min(limit.rlim_max, WANTED);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < target) {
        limit.rlim_cur = target;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}

Result<Folder> Folder::openRoot(std::string const& path)
{
    raiseDescriptorLimit();
    Fd fd(openPath(path, O_PATH | O_DIRECTORY));
    if (!fd)
        return osError(errno);
    auto stx = TRY(statOpened(fd.get()));
    return Folder(NativeFolderPtr(new NativeFolder(fd.release(), deviceOf(stx), mountIdOf(stx))));
}

Result<Folder> Folder::openChild(std::string_view name) const
{
    if (!isPlainName(name))
        return osError(EINVAL);
    std::string const child(name);
    NativeFolder const& self = *m_native;
    int fd = openFolderBeneath(self.fd, child.c_str());
    if (fd >= 0)
        return Folder(NativeFolderPtr(new NativeFolder(fd, self.device, self.mountId)));
    if (errno != ENOSYS)
        return osError(errno);
    // Without openat2: open, then refuse what the one call would have refused. A bind mount of a folder
    // of the same file system keeps the device number; only the mount id tells it apart.
    Fd opened(::openat(self.fd, child.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened)
        return osError(errno);
    auto stx = TRY(statOpened(opened.get()));
    std::uint64_t mountId = mountIdOf(stx);
    if (hasMountRootAttribute(stx) || deviceOf(stx) != self.device || (self.mountId != 0 && mountId != self.mountId))
        return osError(EXDEV);
    return Folder(NativeFolderPtr(new NativeFolder(opened.release(), self.device, self.mountId)));
}

Result<Folder> Folder::makeChild(std::string_view name, std::uint32_t mode, bool& made) const
{
    made = false;
    if (!isPlainName(name))
        return osError(EINVAL);
    std::string const child(name);
    if (::mkdirat(m_native->fd, child.c_str(), static_cast<mode_t>(mode)) == 0)
        made = true;
    else if (errno != EEXIST)
        return osError(errno);
    return openChild(name);
}

Result<Folder> Folder::duplicate() const
{
    int fd = ::openat(m_native->fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return osError(errno);
    return Folder(NativeFolderPtr(new NativeFolder(fd, m_native->device, m_native->mountId)));
}

namespace {

// A stream of the entries of the folder held path-only as `folder`: reading needs a descriptor of its own.
Result<DIR*> openListing(int folder)
{
    int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return osError(errno);
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int code = errno;
        ::close(fd);
        return osError(code);
    }
    return dir;
}

}

Result<std::vector<std::string>> Folder::names() const
{
    DIR* dir = TRY(openListing(m_native->fd));
    std::vector<std::string> out;
    for (;;) {
        // readdir answers NULL both at the end and on a failed read; only errno tells them apart.
        errno = 0;
        dirent* e = ::readdir(dir);
        if (!e) {
            int code = errno;
            ::closedir(dir);
            if (code != 0)
                return osError(code);
            return out;
        }
        char const* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        out.emplace_back(name);
    }
}

Result<void> Folder::list(DirListing& out) const
{
    out.names.clear();
    out.entries.clear();
    out.mountInside.clear();
    // The folder is held for reaching its entries only (O_PATH: an unreadable folder can still be
    // entered, and fails here, when it is listed).
    DIR* dir = TRY(openListing(m_native->fd));
    // Most folders fit in these, so their listing grows no block.
    out.names.reserve(2048);
    out.entries.reserve(64);
    for (;;) {
        // readdir answers NULL both at the end and on a failed read; only errno tells them apart.
        errno = 0;
        dirent* e = ::readdir(dir);
        if (!e) {
            if (errno != 0) {
                int code = errno;
                out.names.clear();
                out.entries.clear();
                ::closedir(dir);
                return osError(code);
            }
            break;
        }
        char const* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (isSkippedType(e->d_type))
            continue;
        struct statx stx;
        if (::statx(m_native->fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_SIZE | STATX_MTIME, &stx) != 0)
            continue;
        bool isDir = S_ISDIR(stx.stx_mode);
        if (!isDir && !S_ISREG(stx.stx_mode))
            continue;
        // Files can be mount roots too (bind-mounted files, common in containers).
        if (hasMountRootAttribute(stx) || deviceOf(stx) != m_native->device) {
            if (out.mountInside.empty())
                out.mountInside = name;
            continue;
        }
        std::size_t length = std::strlen(name);
        // Offsets are 32 bits: a folder with more than 4 GiB of names cannot be listed whole.
        if (out.names.size() + length > UINT32_MAX) {
            out.names.clear();
            out.entries.clear();
            ::closedir(dir);
            return osError(EOVERFLOW);
        }
        DirListing::Entry& entry = out.entries.emplace_back();
        entry.nameOffset = static_cast<std::uint32_t>(out.names.size());
        entry.nameLength = static_cast<std::uint32_t>(length);
        out.names.append(name, length);
        entry.meta.isDir = isDir;
        entry.meta.size = isDir ? 0 : stx.stx_size;
        entry.meta.modifiedMs = toMilliseconds(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
    }
    ::closedir(dir);
    return {};
}

Result<FileReader> Folder::openFile(std::string_view name) const
{
    if (!isPlainName(name))
        return osError(EINVAL);
    int fd = ::openat(m_native->fd, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    return FileReader::adopt(fd);
}

Result<FileMeta> Folder::meta() const
{
    struct statx stx;
    if (::statx(m_native->fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MTIME, &stx) != 0)
        return osError(errno);
    FileMeta meta;
    meta.isDir = S_ISDIR(stx.stx_mode);
    meta.modifiedMs = toMilliseconds(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
    return meta;
}

bool Folder::isMountRoot() const
{
    struct statx stx;
    if (::statx(m_native->fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_MNT_ID, &stx) != 0)
        return false;
    if (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        return hasMountRootAttribute(stx);
    // Kernels before 5.8 do not tell: the folder above is on another device or mount, or is the folder
    // itself (the root of all).
    Fd up(::openat(m_native->fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct statx above;
    if (!up || ::statx(up.get(), "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_MNT_ID, &above) != 0)
        return false;
    bool same = above.stx_dev_major == stx.stx_dev_major && above.stx_dev_minor == stx.stx_dev_minor;
    return !same || above.stx_ino == stx.stx_ino || mountIdOf(above) != mountIdOf(stx);
}

void NativeFolderDelete::operator()(NativeFolder* folder) const noexcept
{
    delete folder;
}

bool entryExists(std::string const& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

Result<FileMeta> pathMetadata(std::string const& path, FollowLinks follow)
{
    struct statx stx;
    int flags = AT_NO_AUTOMOUNT | (follow == FollowLinks::No ? AT_SYMLINK_NOFOLLOW : 0);
    int rc;
    if (path.size() < PATH_MAX) {
        rc = ::statx(AT_FDCWD, path.c_str(), flags, STATX_TYPE | STATX_SIZE | STATX_MTIME, &stx);
    } else {
        int fd = openPath(path, O_PATH | (follow == FollowLinks::No ? O_NOFOLLOW : 0));
        if (fd < 0)
            return osError(errno);
        rc = ::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE | STATX_MTIME, &stx);
        int code = errno;
        ::close(fd);
        errno = code;
    }
    if (rc != 0)
        return osError(errno);
    FileMeta meta;
    meta.isDir = S_ISDIR(stx.stx_mode);
    meta.size = meta.isDir ? 0 : stx.stx_size;
    meta.modifiedMs = toMilliseconds(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
    return meta;
}

Result<std::string> resolvePath(std::string const& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return osError(errno);
    std::string out(resolved);
    std::free(resolved);
    return out;
}

Result<FileReader> FileReader::open(std::string const& path)
{
    return adopt(openPath(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
}

Result<FileReader> FileReader::adopt(std::intptr_t handle)
{
    auto fd = static_cast<int>(handle);
    if (fd < 0)
        return Error{errno, describeOsError(errno)};
    struct stat st;
    int rc = ::fstat(fd, &st);
    if (rc != 0 || !S_ISREG(st.st_mode)) {
        int code = rc != 0 ? errno : EINVAL;
        ::close(fd);
        return Error{code, describeOsError(code)};
    }
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > SEQUENTIAL_ADVICE_FROM)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return FileReader(fd, size);
}

void os::closeFile(std::intptr_t handle)
{
    ::close(static_cast<int>(handle));
}

Result<std::size_t> os::readFile(std::intptr_t handle, std::span<std::byte> buffer)
{
    for (;;) {
        ssize_t n = ::read(static_cast<int>(handle), buffer.data(), buffer.size());
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            return Error{errno, describeOsError(errno)};
    }
}

}
