#include "platform/file_actions.h"

#include "platform/file_system.h"
#include "platform/log.h"

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace foldmatch::platform {

namespace {

ShellError takeError(GError* error)
{
    ShellError out{error ? error->message : "unknown failure", error ? g_quark_to_string(error->domain) : "", error ? error->code : 0};
    if (error)
        g_error_free(error);
    return out;
}

std::string childPath(std::string const& folder, std::string_view name)
{
    std::string out = folder;
    if (out.empty() || out.back() != '/')
        out += '/';
    out += name;
    return out;
}

std::string parentOf(std::string const& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

struct FileHandle {
    GFile* file;
    explicit FileHandle(std::string const& path) : file(g_file_new_for_path(path.c_str())) {}
    ~FileHandle() { g_object_unref(file); }
    FileHandle(FileHandle const&) = delete;
    FileHandle& operator=(FileHandle const&) = delete;
};

// An open descriptor, closed when destroyed.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int m_fd = -1;
};

// The names that lead from `root` to `path`; nothing when `path` does not lie below `root`.
std::optional<std::vector<std::string>> namesBelow(std::string const& root, std::string const& path)
{
    if (root.empty() || !path.starts_with(root))
        return std::nullopt;
    std::string_view rest = std::string_view(path).substr(root.size());
    if (!rest.empty() && rest.front() != '/' && root.back() != '/')
        return std::nullopt; // "/a/bc" is not below "/a/b"
    std::vector<std::string> names;
    for (std::size_t at = 0; at < rest.size();) {
        auto slash = rest.find('/', at);
        if (slash == std::string_view::npos)
            slash = rest.size();
        if (slash > at)
            names.emplace_back(rest.substr(at, slash - at));
        at = slash + 1;
    }
    for (std::string const& name : names)
        if (name == "." || name == "..")
            return std::nullopt;
    return names;
}

// A failure to reach a folder: the path that could not be opened or made, and errno.
struct ChainError {
    std::string path;
    int code = 0;
    std::string text() const { return path + ": " + describeOsError(code); }
};

// Opens the folder `names[0..count)` below the open folder `root` (spelled `rootPath`) one name at a time,
// never through a link or anything else that is not a folder. With `create`, a missing folder is made
// inside its opened parent.
Result<Fd, ChainError> openChain(Fd root, std::string const& rootPath, std::vector<std::string> const& names,
    std::size_t count, bool create)
{
    Fd folder = std::move(root);
    std::string path = rootPath;
    for (std::size_t i = 0; i < count; ++i) {
        path = childPath(path, names[i]);
        int fd = ::openat(folder.get(), names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && create) {
            if (::mkdirat(folder.get(), names[i].c_str(), 0777) != 0 && errno != EEXIST)
                return ChainError{path, errno};
            fd = ::openat(folder.get(), names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0)
            return ChainError{path, errno};
        folder = Fd(fd);
    }
    return folder;
}

// The compared root, where a link is followed (as in the walk).
Result<Fd, ChainError> openRootFolder(std::string const& root)
{
    int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return ChainError{root, errno};
    return Fd(fd);
}

// The folder that holds `path`, opened from `root` without following a link below it, and the entry's
// name in it.
Result<std::pair<Fd, std::string>, ChainError> openParentOf(std::string const& root, std::string const& path)
{
    auto names = namesBelow(root, path);
    if (!names || names->empty())
        return ChainError{path, EINVAL};
    auto top = openRootFolder(root);
    if (!top)
        return top.error();
    auto folder = openChain(std::move(top.value()), root, *names, names->size() - 1, false);
    if (!folder)
        return folder.error();
    return std::pair{std::move(folder.value()), names->back()};
}

// Refuses unless the folder the path `parentPath` resolves to now is the open folder `parent`: so the
// path a path-taking service is given leads where the descriptors do.
Result<void, ChainError> confirmSameFolder(int parent, std::string const& parentPath)
{
    struct stat opened;
    struct stat resolved;
    if (::fstat(parent, &opened) != 0)
        return ChainError{parentPath, errno};
    if (::stat(parentPath.c_str(), &resolved) != 0)
        return ChainError{parentPath, errno};
    if (opened.st_dev != resolved.st_dev || opened.st_ino != resolved.st_ino)
        return ChainError{parentPath, ENOTDIR};
    return {};
}

Result<void, ShellError> trashConfirmed(int parent, std::string const& path)
{
    if (auto same = confirmSameFolder(parent, parentOf(path)); !same)
        return ShellError{"Cannot move " + path + " to the trash: " + same.error().text(), "", same.error().code};
    FileHandle file(path);
    GError* error = nullptr;
    if (!g_file_trash(file.file, nullptr, &error))
        return takeError(error);
    return {};
}

// One entry being copied: the open folder it lies in, its name there, and its full path for messages.
struct Place {
    int folder;
    std::string const& name;
    std::string const& path;
};

class Copier {
public:
    explicit Copier(ActionProgress& progress) : m_progress(progress) {}
    Copier(Copier const&) = delete;
    Copier& operator=(Copier const&) = delete;

    // Copies `source` onto `target`: the folders between each side's root and the entry are opened
    // without following a link, so a folder swapped for a link since the comparison fails the item.
    void copyItem(CopyItem const& item)
    {
        if (stopped())
            return;
        auto from = openParentOf(item.sourceRoot, item.source);
        if (!from) {
            fail(from.error().text());
            ++m_progress.itemsDone;
            return;
        }
        auto to = openParentOf(item.targetRoot, item.target);
        if (!to) {
            fail(to.error().text());
            ++m_progress.itemsDone;
            return;
        }
        copyEntry({from.value().first.get(), from.value().second, item.source},
            {to.value().first.get(), to.value().second, item.target}, std::nullopt);
    }

    ActionRun run()
    {
        std::lock_guard lock(m_failureLock);
        return {m_failure, m_aborted.load()};
    }

private:
    void copyEntry(Place const& source, Place const& target, std::optional<dev_t> parentDevice)
    {
        if (stopped())
            return;
        struct stat st;
        if (::fstatat(source.folder, source.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            fail(source.path + ": " + describeOsError(errno));
            ++m_progress.itemsDone;
            return;
        }
        // Another file system mounted inside the tree is not part of the comparison.
        if (parentDevice && st.st_dev != *parentDevice) {
            ++m_progress.itemsDone;
            return;
        }
        if (S_ISDIR(st.st_mode))
            copyFolder(source, target, st);
        else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
            copyFile(source, target, st);
        else
            ++m_progress.itemsDone; // FIFOs, sockets and devices are not copied
    }

    bool stopped()
    {
        if (m_progress.stopRequested())
            m_aborted.store(true);
        return m_aborted.load();
    }

    void fail(std::string text)
    {
        std::lock_guard lock(m_failureLock);
        if (!m_failure)
            m_failure = std::move(text);
    }

    void copyFolder(Place const& source, Place const& target, struct stat const& st)
    {
        m_progress.setCurrent(source.path);
        bool created = false;
        struct stat existing;
        if (::fstatat(target.folder, target.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISDIR(existing.st_mode)) {
                fail("Cannot create " + target.path + ": " + describeOsError(EEXIST));
                ++m_progress.itemsDone;
                return;
            }
        } else if (errno == ENOENT) {
            if (::mkdirat(target.folder, target.name.c_str(), 0700) != 0) {
                fail("Cannot create " + target.path + ": " + describeOsError(errno));
                ++m_progress.itemsDone;
                return;
            }
            created = true;
        } else {
            fail(target.path + ": " + describeOsError(errno));
            ++m_progress.itemsDone;
            return;
        }
        ++m_progress.itemsDone;
        // Whatever holds the name now must be a folder, not a link put there meanwhile.
        Fd to(::openat(target.folder, target.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!to) {
            fail(target.path + ": " + describeOsError(errno));
            return;
        }

        std::vector<std::pair<std::string, bool>> names; // and whether it may be a folder
        int fd = ::openat(source.folder, source.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!dir) {
            fail(source.path + ": " + describeOsError(errno));
            if (fd >= 0)
                ::close(fd);
            return;
        }
        while (dirent* entry = ::readdir(dir)) {
            std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                names.emplace_back(name, entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN);
        }
        int from = ::dirfd(dir);
        auto copyChild = [&](std::string const& name) {
            std::string sourcePath = childPath(source.path, name);
            std::string targetPath = childPath(target.path, name);
            copyEntry({from, name, sourcePath}, {to.get(), name, targetPath}, st.st_dev);
        };
        // Sub-folders may go to a second thread: each fills a folder of its own, so the two never wait
        // on the same folder's lock, and a copy of many small files is mostly such waiting.
        std::vector<std::string> folders;
        for (auto const& [name, mayBeFolder] : names) {
            if (stopped())
                break;
            if (mayBeFolder)
                folders.push_back(name);
            else
                copyChild(name);
        }
        std::atomic<std::size_t> next{0};
        auto copyFolders = [&] {
            for (std::size_t i; (i = next++) < folders.size();) {
                if (stopped())
                    break;
                copyChild(folders[i]);
            }
        };
        std::optional<std::thread> helper;
        if (folders.size() > 1 && m_helpers.fetch_add(1) < MAX_HELPERS) {
            try {
                helper.emplace([&] {
                    try {
                        copyFolders();
                    } catch (std::exception const& e) {
                        fail(e.what()); // the caller's thread copies what this one left
                    }
                    --m_helpers;
                });
            } catch (std::system_error const&) {
                --m_helpers; // one thread copies them all
            }
        } else if (folders.size() > 1) {
            --m_helpers;
        }
        copyFolders();
        if (helper)
            helper->join();
        // A merged folder keeps its own times and permissions; a created one takes the source's, set
        // after its contents so that the modification time stays.
        if (created) {
            Fd own(::openat(to.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (own)
                copyMetadata(from, st, own.get());
        }
        ::closedir(dir);
    }

    // Bytes between two looks at the stop flag, and the read-and-write buffer where the kernel cannot
    // copy between the two files itself.
    static constexpr std::size_t COPY_CHUNK = 8u << 20;
    static constexpr std::size_t FALLBACK_BUFFER = 1u << 20;

    enum class Written { Done, Stopped, Failed };

    // Copies the open file `in` into `out` from their current offsets; errno is set on Failed.
    // Adds what it copies to bytesDone; `copied` says how much, so that a file given up is taken back.
    // Stops at `size` (what fstat said) without a further call to see the end: a file that grows
    // meanwhile is copied as it was when opened.
    Written copyData(int in, int out, std::uint64_t size, std::uint64_t& copied)
    {
        bool kernelCopy = true;
        std::vector<char> buffer;
        for (;;) {
            if (copied >= size)
                return Written::Done;
            if (m_progress.stopRequested())
                return Written::Stopped;
            ssize_t n;
            if (kernelCopy) {
                n = ::copy_file_range(in, nullptr, out, nullptr, std::min<std::uint64_t>(COPY_CHUNK, size - copied), 0);
                if (n < 0 && copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                    kernelCopy = false;
                    continue;
                }
            } else {
                if (buffer.empty())
                    buffer.resize(FALLBACK_BUFFER);
                n = ::read(in, buffer.data(), std::min<std::uint64_t>(buffer.size(), size - copied));
                for (ssize_t at = 0; n > 0 && at < n;) {
                    ssize_t w = ::write(out, buffer.data() + at, static_cast<std::size_t>(n - at));
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w < 0)
                        return Written::Failed;
                    at += w;
                }
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return Written::Failed;
            if (n == 0)
                return Written::Done;
            copied += static_cast<std::uint64_t>(n);
            m_progress.bytesDone += static_cast<std::uint64_t>(n);
        }
    }

    // Extended attributes, owner (where allowed), permissions and times of `st` onto the open `to`.
    // Metadata the target refuses is skipped: the data is what must arrive.
    static void copyMetadata(int from, struct stat const& st, int to)
    {
        ssize_t length = ::flistxattr(from, nullptr, 0);
        if (length > 0) {
            std::string names(static_cast<std::size_t>(length), '\0');
            length = ::flistxattr(from, names.data(), names.size());
            for (std::size_t at = 0; length > 0 && at < static_cast<std::size_t>(length);) {
                char const* name = names.c_str() + at;
                at += std::strlen(name) + 1;
                ssize_t size = ::fgetxattr(from, name, nullptr, 0);
                if (size < 0)
                    continue;
                std::string value(static_cast<std::size_t>(size), '\0');
                size = ::fgetxattr(from, name, value.data(), value.size());
                if (size >= 0)
                    (void)::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0);
            }
        }
        mode_t mode = st.st_mode & 07777;
        if (::fchown(to, st.st_uid, st.st_gid) != 0) {
            (void)::fchown(to, static_cast<uid_t>(-1), st.st_gid);
            mode &= ~mode_t(S_ISUID | S_ISGID); // never hand the set-id bits to another owner
        }
        (void)::fchmod(to, mode);
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        (void)::futimens(to, times);
    }

    static std::string tempName()
    {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", g_random_int());
        return std::string(".foldmatch-") + suffix + ".part";
    }

    // Writes the copy of `source` under the target's own name when no entry has it (a new file has no
    // old version to protect), else beside it, in the target's folder; the name written, or nothing after
    // a failure or a stop (recorded, and nothing left behind).
    std::optional<std::string> writeBeside(Place const& source, Place const& target, struct stat const& st, std::uint64_t& copied)
    {
        if (S_ISLNK(st.st_mode)) {
            std::string content(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
            ssize_t n = ::readlinkat(source.folder, source.name.c_str(), content.data(), content.size());
            if (n < 0 || static_cast<std::size_t>(n) >= content.size()) {
                fail(source.path + ": " + describeOsError(n < 0 ? errno : ENAMETOOLONG));
                return std::nullopt;
            }
            content.resize(static_cast<std::size_t>(n));
            for (int attempt = 0;; ++attempt) {
                std::string temp = attempt == 0 ? target.name : tempName();
                if (::symlinkat(content.c_str(), target.folder, temp.c_str()) == 0) {
                    (void)::fchownat(target.folder, temp.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
                    struct timespec times[2] = {st.st_atim, st.st_mtim};
                    (void)::utimensat(target.folder, temp.c_str(), times, AT_SYMLINK_NOFOLLOW);
                    return temp;
                }
                if (errno != EEXIST || attempt >= 8) {
                    fail(target.path + ": " + describeOsError(errno));
                    return std::nullopt;
                }
            }
        }

        int in = ::openat(source.folder, source.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (in < 0) {
            fail(source.path + ": " + describeOsError(errno));
            return std::nullopt;
        }
        struct stat opened;
        if (::fstat(in, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            // Swapped for something else since it was looked at: not a file to copy.
            ::close(in);
            return std::nullopt;
        }
        std::string temp;
        int out = -1;
        for (int attempt = 0; out < 0; ++attempt) {
            temp = attempt == 0 ? target.name : tempName();
            out = ::openat(target.folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (out < 0 && (errno != EEXIST || attempt >= 8)) {
                fail(target.path + ": " + describeOsError(errno));
                ::close(in);
                return std::nullopt;
            }
        }
        Written written = copyData(in, out, static_cast<std::uint64_t>(opened.st_size), copied);
        int failure = errno;
        if (written == Written::Done)
            copyMetadata(in, opened, out);
        ::close(in);
        if (::close(out) != 0 && written == Written::Done) {
            written = Written::Failed;
            failure = errno;
        }
        if (written == Written::Done)
            return temp;
        ::unlinkat(target.folder, temp.c_str(), 0);
        if (written == Written::Stopped)
            m_aborted.store(true);
        else
            fail(target.path + ": " + describeOsError(failure));
        return std::nullopt;
    }

    void copyFile(Place const& source, Place const& target, struct stat const& st)
    {
        m_progress.setCurrent(source.path);
        std::uint64_t size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
        std::uint64_t copied = 0;
        // Counted as the size it was counted with, whatever was read.
        auto finish = [&] {
            m_progress.bytesDone += size;
            m_progress.bytesDone -= copied;
            ++m_progress.itemsDone;
        };

        // An existing target is replaced by a copy written beside it and renamed onto it, so that it is
        // either the old file or the whole new one.
        auto temp = writeBeside(source, target, st, copied);
        if (!temp) {
            if (m_aborted.load())
                m_progress.bytesDone -= copied;
            else
                finish();
            return;
        }
        if (*temp == target.name) {
            finish();
            return;
        }
        int folder = target.folder;
        // The target may have gone meanwhile: a rename that refuses to replace settles that.
        if (::renameat2(folder, temp->c_str(), folder, target.name.c_str(), RENAME_NOREPLACE) == 0) {
            finish();
            return;
        }
        struct stat existing;
        if (::fstatat(folder, target.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(existing.st_mode)) {
                fail(target.path + ": " + describeOsError(EISDIR));
                ::unlinkat(folder, temp->c_str(), 0);
                finish();
                return;
            }
            // The replaced file stays recoverable where the volume has a trash.
            if (canTrash(target.path)) {
                if (auto trashed = trashConfirmed(folder, target.path); !trashed) {
                    fail(describeShellError(trashed.error()));
                    ::unlinkat(folder, temp->c_str(), 0);
                    finish();
                    return;
                }
            }
        }
        if (::renameat(folder, temp->c_str(), folder, target.name.c_str()) != 0) {
            fail(target.path + ": " + describeOsError(errno));
            ::unlinkat(folder, temp->c_str(), 0);
        }
        finish();
    }

    ActionProgress& m_progress;
    // Threads besides the caller's that copy sub-folders; at most MAX_HELPERS at a time.
    static constexpr int MAX_HELPERS = 1;
    std::atomic<int> m_helpers{0};
    std::atomic<bool> m_aborted{false};
    std::mutex m_failureLock;
    std::optional<std::string> m_failure; // the first failure met, under m_failureLock
};

// Removes `name` in the open folder `dirFd`; 0 or the first errno met. `display` is the entry's path.
int removeAt(int dirFd, char const* name, std::string const& display, std::optional<dev_t> parentDevice)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirFd, name, 0) == 0 ? 0 : errno;
    // A mount root is never entered: removing it fails (it is busy) and what is mounted there stays.
    if (parentDevice && st.st_dev != *parentDevice)
        return ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 ? 0 : errno;
    int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // Without its owner's write bit a folder's entries cannot be removed.
    if (!(st.st_mode & S_IWUSR) && ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR) != 0)
        logLine("WARN: clearing read-only failed for " + display + ": " + describeOsError(errno));
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int failure = errno;
        ::close(fd);
        return failure;
    }
    std::vector<std::string> names;
    int first = 0;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view n = entry->d_name;
        if (n != "." && n != "..")
            names.emplace_back(n);
    }
    if (errno != 0)
        first = errno;
    for (std::string const& child : names) {
        int failure = removeAt(::dirfd(dir), child.c_str(), childPath(display, child), st.st_dev);
        if (failure && !first)
            first = failure;
    }
    ::closedir(dir);
    if (first)
        return first;
    return ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

}

TreeCount countTree(std::string const& path)
{
    TreeCount count;
    char* paths[] = {const_cast<char*>(path.c_str()), nullptr};
    FTS* fts = ::fts_open(paths, FTS_PHYSICAL | FTS_XDEV | FTS_NOCHDIR, nullptr);
    if (!fts)
        return {1, 0};
    while (FTSENT* entry = ::fts_read(fts)) {
        if (entry->fts_info == FTS_DP)
            continue;
        ++count.items;
        if (entry->fts_info == FTS_F)
            count.bytes += static_cast<std::uint64_t>(entry->fts_statp->st_size);
    }
    ::fts_close(fts);
    return count;
}

Result<void> makeFolders(std::string const& root, std::string const& folder)
{
    auto names = namesBelow(root, folder);
    if (!names)
        return Error{EINVAL, describeOsError(EINVAL)};
    auto top = openRootFolder(root);
    if (!top)
        return Error{top.error().code, describeOsError(top.error().code)};
    auto made = openChain(std::move(top.value()), root, *names, names->size(), true);
    if (!made)
        return Error{made.error().code, describeOsError(made.error().code)};
    return {};
}

ActionRun copyItems(std::span<CopyItem const> items, ActionProgress& progress)
{
    Copier copier(progress);
    for (CopyItem const& item : items)
        copier.copyItem(item);
    return copier.run();
}

bool canTrash(std::string const& path)
{
    FileHandle file(path);
    GFileInfo* info = g_file_query_info(file.file, G_FILE_ATTRIBUTE_ACCESS_CAN_TRASH, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
    if (!info)
        return false;
    bool can = g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_ACCESS_CAN_TRASH)
        && g_file_info_get_attribute_boolean(info, G_FILE_ATTRIBUTE_ACCESS_CAN_TRASH);
    g_object_unref(info);
    return can;
}

Result<void, ShellError> trashItem(std::string const& root, std::string const& path)
{
    auto parent = openParentOf(root, path);
    if (!parent)
        return ShellError{"Cannot move " + path + " to the trash: " + parent.error().text(), "", parent.error().code};
    return trashConfirmed(parent.value().first.get(), path);
}

Result<void> removeTree(std::string const& base, std::string const& path)
{
    std::string rest = path.starts_with(base) ? path.substr(base.size()) : path;
    std::string start = path.starts_with(base) ? base : std::string("/");
    if (!path.starts_with(base) && !path.starts_with("/"))
        start.assign(1, '.'); // not = ".": GCC 12 warns falsely of overlapping copies
    int dirFd = ::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return Error{errno, describeOsError(errno)};
    // Descend to the entry's folder one name at a time, never through a link.
    std::vector<std::string> names;
    for (std::size_t at = 0; at < rest.size();) {
        auto slash = rest.find('/', at);
        if (slash == std::string::npos)
            slash = rest.size();
        if (slash > at)
            names.push_back(rest.substr(at, slash - at));
        at = slash + 1;
    }
    if (names.empty()) {
        ::close(dirFd);
        return Error{EINVAL, describeOsError(EINVAL)};
    }
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        int next = ::openat(dirFd, names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int failure = errno;
        ::close(dirFd);
        if (next < 0)
            return Error{failure, describeOsError(failure)};
        dirFd = next;
    }
    int failure = removeAt(dirFd, names.back().c_str(), path, std::nullopt);
    ::close(dirFd);
    if (failure)
        return Error{failure, describeOsError(failure)};
    return {};
}

bool entryExists(std::string const& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}
