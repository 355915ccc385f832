// The copy's primitives on Linux: statx, openat and friends relative to open folder descriptors,
// copy_file_range with holes kept, O_TMPFILE and linkat, renameat2 for the refusing and swapping renames.

#include "platform/fs/copy_system.h"

#include "base/messages.h"
#include "platform/desktop/trash.h"
#include "platform/desktop/trash_slot_posix.h"
#include "platform/fs/fd.h"
#include "platform/fs/folder_posix.h"

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace foldmatch::platform::os {

int const MISSING_CODE = ENOENT;
int const EXISTS_CODE = EEXIST;
int const CROSSES_MOUNT_CODE = EXDEV;
int const IS_FOLDER_CODE = EISDIR;
int const NOT_PERMITTED_CODE = EPERM;

struct SourceMeta {
    struct stat st;
};

void SourceMetaDelete::operator()(SourceMeta* meta) const noexcept
{
    delete meta;
}

namespace {

int fdOf(Folder const& folder) { return folder.native().fd; }

bool isMountRoot(struct statx const& stx)
{
    return (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

EntryType typeOf(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryType::File;
    if (S_ISDIR(mode))
        return EntryType::Folder;
    if (S_ISLNK(mode))
        return EntryType::Link;
    return EntryType::Other;
}

std::optional<std::int64_t> modifiedOf(struct statx const& stx)
{
    if (stx.stx_mtime.tv_sec < 0)
        return std::nullopt;
    return static_cast<std::int64_t>(stx.stx_mtime.tv_sec) * 1000 + stx.stx_mtime.tv_nsec / 1000000;
}

EntryLook lookOf(struct statx const& stx)
{
    return {typeOf(stx.stx_mode), isMountRoot(stx), stx.stx_size, modifiedOf(stx), stx.stx_ino};
}

FolderLook folderLookOf(struct stat const& st)
{
    return {static_cast<std::uint32_t>(st.st_mode & 07777), st.st_uid, st.st_gid, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// Owner (where allowed), extended attributes, permissions and times of `st` onto the open `to`, in the
// order that keeps each: a change of owner clears capabilities and set-id bits, so it comes first; the
// mode after the attributes, as an ACL written through them sets the mode's group bits too. Metadata the
// target refuses is skipped: the data is what must arrive.
void copyMetadata(int from, struct stat const& st, int to)
{
    mode_t mode = st.st_mode & 07777;
    if (::fchown(to, st.st_uid, st.st_gid) != 0) {
        // The group alone may still be ours to give; where it is not, the caller's stays.
        [[maybe_unused]] int groupOnly = ::fchown(to, static_cast<uid_t>(-1), st.st_gid);
        mode &= ~mode_t(S_ISUID | S_ISGID); // never hand the set-id bits to another owner
    }
    ssize_t length = ::flistxattr(from, nullptr, 0);
    if (length > 0) {
        std::string names(static_cast<std::size_t>(length), '\0');
        length = ::flistxattr(from, names.data(), names.size());
        std::string value;
        for (std::size_t at = 0; length > 0 && at < static_cast<std::size_t>(length);) {
            char const* name = names.c_str() + at;
            at += std::strlen(name) + 1;
            ssize_t size = ::fgetxattr(from, name, nullptr, 0);
            if (size < 0)
                continue;
            value.assign(static_cast<std::size_t>(size), '\0');
            size = ::fgetxattr(from, name, value.data(), value.size());
            if (size >= 0)
                (void)::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0);
        }
    }
    (void)::fchmod(to, mode);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(to, times);
}

// Links the open file `fd` under `name` in `folder`; never replaces (EEXIST). Through /proc, which any
// user may do for a file it holds open; AT_EMPTY_PATH where /proc is not mounted (it needs a privilege).
int linkOpenFile(int fd, int folder, char const* name)
{
    std::string procPath = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, procPath.c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT)
        return -1;
    return ::linkat(fd, "", folder, name, AT_EMPTY_PATH);
}

Result<void> failedWith(int code) { return osError(code); }

}

Error mountRefusal(std::string const& path)
{
    return Error{EXDEV, messages::fillIn(messages::MOUNT_NOT_ENTERED, {path, std::to_string(EXDEV)})};
}

Result<EntryLook> lookAt(Folder const& folder, std::string const& name)
{
    struct statx stx;
    if (::statx(fdOf(folder), name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_INO,
            &stx)
        != 0)
        return osError(errno);
    return lookOf(stx);
}

Result<SourceEntry> lookAtSource(Folder const& folder, std::string const& name)
{
    struct statx stx;
    if (::statx(fdOf(folder), name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_MNT_ID, &stx) != 0)
        return osError(errno);
    SourceMetaPtr meta(new SourceMeta);
    if (::fstatat(fdOf(folder), name.c_str(), &meta->st, AT_SYMLINK_NOFOLLOW) != 0)
        return osError(errno);
    // The type and size as fstatat saw them: what is copied.
    EntryLook look = lookOf(stx);
    look.type = typeOf(meta->st.st_mode);
    look.size = static_cast<std::uint64_t>(meta->st.st_size);
    bool otherDevice = meta->st.st_dev != folder.native().device;
    return SourceEntry{look, otherDevice, std::move(meta)};
}

Result<ListedNames> listNames(Folder const& folder)
{
    Fd fd(::openat(fdOf(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* dir = fd ? ::fdopendir(fd.get()) : nullptr;
    if (!dir)
        return osError(errno);
    fd.release();
    ListedNames out;
    for (;;) {
        // readdir answers NULL both at the end and on a failed read; only errno tells them apart.
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                out.failure = osError(errno);
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        unsigned char type = entry->d_type;
        TypeHint hint = type == DT_REG ? TypeHint::File
            : type == DT_DIR           ? TypeHint::Folder
            : type == DT_UNKNOWN       ? TypeHint::Unknown
                                       : TypeHint::Other;
        out.names.emplace_back(name, hint);
    }
    ::closedir(dir);
    return out;
}

bool folderLocked(Folder const& folder)
{
    Fd fd(::openat(fdOf(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    if (!fd || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0)
        return false; // a file system without these flags has neither
    return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// The folders are held path-only, which takes none of these calls: each is opened for them.
void copyFolderMetadata(Folder const& source, Folder const& target)
{
    Fd from(::openat(fdOf(source), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd to(::openat(fdOf(target), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (from && to && ::fstat(from.get(), &st) == 0)
        copyMetadata(from.get(), st, to.get());
}

std::optional<FolderLook> folderLookAt(Folder const& parent, std::string const& name)
{
    struct stat st;
    if (::fstatat(fdOf(parent), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return folderLookOf(st);
}

std::optional<FolderLook> folderLookOf(Folder const& folder)
{
    struct stat st;
    if (::fstatat(fdOf(folder), "", &st, AT_EMPTY_PATH) != 0)
        return std::nullopt;
    return folderLookOf(st);
}

std::optional<std::uint64_t> inodeOf(Folder const& folder)
{
    struct stat st;
    if (::fstatat(fdOf(folder), "", &st, AT_EMPTY_PATH) != 0)
        return std::nullopt;
    return st.st_ino;
}

NewFile& NewFile::operator=(NewFile&& other) noexcept
{
    if (this != &other) {
        reset();
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

void NewFile::reset()
{
    if (m_handle != -1)
        ::close(static_cast<int>(m_handle));
    m_handle = -1;
}

SourceFile::~SourceFile()
{
    if (m_handle != -1)
        ::close(static_cast<int>(m_handle));
}

Result<std::optional<SourceFile>> openSourceFile(Folder const& folder, std::string const& name)
{
    Fd in(::openat(fdOf(folder), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!in)
        return osError(errno);
    SourceMetaPtr meta(new SourceMeta);
    if (::fstat(in.get(), &meta->st) != 0)
        return std::optional<SourceFile>();
    return std::optional<SourceFile>(SourceFile(in.release(), std::move(meta)));
}

bool isRegularFile(SourceMeta const& meta) { return S_ISREG(meta.st.st_mode); }
std::uint64_t linkCountOf(SourceMeta const& meta) { return meta.st.st_nlink; }
FileIdentity identityOf(SourceMeta const& meta) { return {meta.st.st_dev, meta.st.st_ino}; }

bool changedSinceOpened(SourceFile const& file)
{
    struct stat const& opened = file.meta().st;
    struct stat after;
    return ::fstat(static_cast<int>(file.handle()), &after) != 0 || after.st_size != opened.st_size
        || after.st_mtim.tv_sec != opened.st_mtim.tv_sec || after.st_mtim.tv_nsec != opened.st_mtim.tv_nsec;
}

Result<std::optional<NewFile>> makeUnnamedFile(Folder const& folder)
{
    int fd = ::openat(fdOf(folder), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0)
        return std::optional<NewFile>(NewFile(fd));
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
        return osError(errno);
    return std::optional<NewFile>();
}

Result<NewFile> makeNamedFile(Folder const& folder, std::string const& name)
{
    int fd = ::openat(fdOf(folder), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return osError(errno);
    return NewFile(fd);
}

Result<void> linkIn(NewFile const& file, Folder const& folder, std::string const& name)
{
    if (linkOpenFile(static_cast<int>(file.handle()), fdOf(folder), name.c_str()) != 0)
        return failedWith(errno);
    return {};
}

void copyFileMetadata(SourceFile const& from, NewFile const& to)
{
    copyMetadata(static_cast<int>(from.handle()), from.meta().st, static_cast<int>(to.handle()));
}

Result<std::string> readLink(Folder const& folder, std::string const& name, SourceMeta const& meta)
{
    std::string content(static_cast<std::size_t>(meta.st.st_size > 0 ? meta.st.st_size : PATH_MAX) + 1, '\0');
    ssize_t n = ::readlinkat(fdOf(folder), name.c_str(), content.data(), content.size());
    if (n < 0 || static_cast<std::size_t>(n) >= content.size())
        return osError(n < 0 ? errno : ENAMETOOLONG);
    content.resize(static_cast<std::size_t>(n));
    return content;
}

Result<void> makeLink(Folder const& folder, std::string const& name, std::string const& target, SourceMeta const& meta)
{
    int fd = fdOf(folder);
    if (::symlinkat(target.c_str(), fd, name.c_str()) != 0)
        return failedWith(errno);
    // A link's owner only says who made it; where it cannot be given, the caller's stays.
    [[maybe_unused]] int owned = ::fchownat(fd, name.c_str(), meta.st.st_uid, meta.st.st_gid, AT_SYMLINK_NOFOLLOW);
    struct timespec times[2] = {meta.st.st_atim, meta.st.st_mtim};
    (void)::utimensat(fd, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return {};
}

void removeEntry(Folder const& folder, std::string const& name)
{
    ::unlinkat(fdOf(folder), name.c_str(), 0);
}

Result<bool> placeUnlessTaken(Folder const& folder, std::string const& temp, std::string const& name)
{
    int fd = fdOf(folder);
    if (::renameat2(fd, temp.c_str(), fd, name.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL) {
        // A file system without the refusing rename: a link does not replace either.
        if (::linkat(fd, temp.c_str(), fd, name.c_str(), 0) == 0) {
            ::unlinkat(fd, temp.c_str(), 0);
            return true;
        }
        if (errno != EEXIST && errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK)
            return osError(errno);
    } else if (errno != EEXIST) {
        return osError(errno);
    }
    return false;
}

Result<void> renameOnto(Folder const& folder, std::string const& temp, std::string const& name)
{
    if (::renameat(fdOf(folder), temp.c_str(), fdOf(folder), name.c_str()) != 0)
        return failedWith(errno);
    return {};
}

namespace {

// Bytes between two looks at the stop flag: the first chunk of a file, and the bounds it adapts within
// so that each chunk takes about CHUNK_TARGET. On fast storage fewer, larger calls cost less (each
// kernel copy call has a setup cost); on slow storage smaller chunks keep a stop prompt.
constexpr std::size_t COPY_CHUNK = 4u << 20;
constexpr std::size_t MIN_CHUNK = 1u << 20;
constexpr std::size_t MAX_CHUNK = 64u << 20;
constexpr auto CHUNK_TARGET = std::chrono::milliseconds(20);
// The read-and-write buffer where the kernel cannot copy between the two files itself.
constexpr std::size_t FALLBACK_BUFFER = 1u << 20;

struct DataCopy {
    int in;
    int out;
    ActionProgress& progress;
    std::uint64_t& copied;
    bool kernelCopy = true;
    std::vector<char> buffer;

    // Writes `n` bytes of the buffer at `at`; false with errno set when it fails.
    bool writeBuffer(ssize_t n, std::uint64_t at)
    {
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::pwrite(out, buffer.data() + done, static_cast<std::size_t>(n - done), static_cast<off_t>(at) + done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return false;
            done += w;
        }
        return true;
    }

    // Copies [at, end) of `in` to the same place in `out`; errno is set on Failed.
    Written range(std::uint64_t at, std::uint64_t end)
    {
        std::size_t chunk = COPY_CHUNK;
        while (at < end) {
            if (progress.stopRequested())
                return Written::Stopped;
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, end - at));
            ssize_t n;
            if (kernelCopy) {
                auto inAt = static_cast<off_t>(at), outAt = static_cast<off_t>(at);
                auto started = std::chrono::steady_clock::now();
                n = ::copy_file_range(in, &inAt, out, &outAt, want, 0);
                auto took = std::chrono::steady_clock::now() - started;
                if (n == static_cast<ssize_t>(chunk) && took < CHUNK_TARGET / 2)
                    chunk = std::min(chunk * 2, MAX_CHUNK);
                else if (took > CHUNK_TARGET * 2)
                    chunk = std::max(chunk / 2, MIN_CHUNK);
                if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                    kernelCopy = false;
                    continue;
                }
            } else {
                if (buffer.empty())
                    buffer.resize(FALLBACK_BUFFER);
                n = ::pread(in, buffer.data(), std::min(buffer.size(), want), static_cast<off_t>(at));
                if (n > 0 && !writeBuffer(n, at))
                    return Written::Failed;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return Written::Failed;
            if (n == 0)
                return Written::Done; // shorter than when it was opened
            at += static_cast<std::uint64_t>(n);
            copied += static_cast<std::uint64_t>(n);
            progress.bytesDone += static_cast<std::uint64_t>(n);
        }
        return Written::Done;
    }

    // `size` bytes (what fstat said; a file that grows meanwhile is copied as it was when opened). A file
    // with fewer blocks than its size has holes: only its data is copied, found with SEEK_DATA and
    // SEEK_HOLE, and the holes stay holes. errno is set on Failed.
    Written all(struct stat const& st)
    {
        auto size = static_cast<std::uint64_t>(st.st_size);
        bool sparse = static_cast<std::uint64_t>(st.st_blocks) * 512 < size;
        if (!sparse)
            return range(0, size);
        std::uint64_t at = 0;
        auto skip = [&](std::uint64_t to) {
            copied += to - at;
            progress.bytesDone += to - at;
            at = to;
        };
        while (at < size) {
            off_t data = ::lseek(in, static_cast<off_t>(at), SEEK_DATA);
            if (data < 0 && errno == ENXIO)
                break; // a hole to the end
            if (data < 0) // holes not told apart here: copied as data
                return range(at, size);
            skip(std::min(static_cast<std::uint64_t>(data), size));
            off_t hole = ::lseek(in, data, SEEK_HOLE);
            std::uint64_t end = hole < 0 ? size : std::min(static_cast<std::uint64_t>(hole), size);
            if (Written w = range(at, end); w != Written::Done)
                return w;
            at = end;
        }
        skip(size);
        if (::ftruncate(out, static_cast<off_t>(size)) != 0)
            return Written::Failed;
        return Written::Done;
    }
};

}

std::pair<Written, Error> copyData(SourceFile const& in, NewFile const& out, ActionProgress& progress, std::uint64_t& copied)
{
    DataCopy copy{static_cast<int>(in.handle()), static_cast<int>(out.handle()), progress, copied, true, {}};
    Written written = copy.all(in.meta().st);
    return {written, written == Written::Failed ? osError(errno) : Error{}};
}

// The old entry goes to the trash by a link and the new one is renamed over it; where the file system
// has no hard links, the two are swapped and the old one moved on; where it cannot swap either, two
// renames with the journal's step between them, so that a cut between the two is completed at the next
// start.
Result<Journal::Step, ReplaceFailure> replaceKeepingOld(Folder const& target, std::string const& name, std::string const& path,
    std::string const& temp, EntryId oldEntry, EntryId newEntry, Journal* journal)
{
    int folder = fdOf(target);
    // The replacing step is written before the trash's info file is made.
    auto slot = reserveTrashSlot(folder, name, path, journal, [&](TrashedAs const& where) {
        return journal->replacing(target, name, temp, oldEntry, newEntry, where);
    });
    if (!slot) {
        if (slot.error().code == ENOENT)
            return ReplaceFailure{Error{ENOENT, messages::fillIn(messages::NO_TRASH_FOR_REPLACED, path)}};
        return ReplaceFailure{Error{slot.error().code, describeShellError(slot.error()), slot.error().domain}};
    }
    Journal::Step step = slot.value().step;
    int trashFiles = slot.value().files.get();
    char const* trashName = slot.value().name.c_str();
    auto undo = [&](int code) {
        slot.value().release();
        return ReplaceFailure{osErrorAt(path, code), false, step};
    };
    if (::linkat(folder, name.c_str(), trashFiles, trashName, 0) == 0) {
        if (::renameat(folder, temp.c_str(), folder, name.c_str()) == 0)
            return step;
        int code = errno;
        ::unlinkat(trashFiles, trashName, 0);
        return undo(code);
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != EXDEV)
        return undo(errno);
    if (::renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0) {
        // The name holds the new entry; the old one waits under the hidden name for the trash.
        if (::renameat(folder, temp.c_str(), trashFiles, trashName) == 0)
            return step;
        int code = errno;
        // Swapped back, so that the name holds what it held and nothing is lost.
        if (::renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0)
            return undo(code);
        slot.value().release();
        return ReplaceFailure{osErrorAt(path, code), true, step};
    }
    if (errno != EINVAL && errno != EOPNOTSUPP)
        return undo(errno);
    // Neither a link nor a swap: two renames, with the step in the journal between them.
    if (::renameat(folder, name.c_str(), trashFiles, trashName) != 0)
        return undo(errno);
    if (::renameat(folder, temp.c_str(), folder, name.c_str()) == 0)
        return step;
    int code = errno;
    if (::renameat(trashFiles, trashName, folder, name.c_str()) == 0)
        return undo(code);
    return ReplaceFailure{osErrorAt(path, code), true, step};
}

std::uint32_t randomNumber()
{
    return g_random_int();
}

}
