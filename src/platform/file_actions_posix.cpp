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

class Copier {
public:
    explicit Copier(ActionProgress& progress) : m_progress(progress) {}
    Copier(Copier const&) = delete;
    Copier& operator=(Copier const&) = delete;

    void copyEntry(std::string const& source, std::string const& target, std::optional<dev_t> parentDevice)
    {
        if (stopped())
            return;
        struct stat st;
        if (::lstat(source.c_str(), &st) != 0) {
            fail(source + ": " + describeOsError(errno));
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

    ActionRun run()
    {
        std::lock_guard lock(m_failureLock);
        return {m_failure, m_aborted.load()};
    }

private:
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

    void copyFolder(std::string const& source, std::string const& target, struct stat const& st)
    {
        m_progress.setCurrent(source);
        bool created = false;
        struct stat existing;
        if (::lstat(target.c_str(), &existing) == 0) {
            if (!S_ISDIR(existing.st_mode)) {
                fail("Cannot create " + target + ": " + describeOsError(EEXIST));
                ++m_progress.itemsDone;
                return;
            }
        } else if (errno == ENOENT) {
            if (::mkdir(target.c_str(), 0700) != 0) {
                fail("Cannot create " + target + ": " + describeOsError(errno));
                ++m_progress.itemsDone;
                return;
            }
            created = true;
        } else {
            fail(target + ": " + describeOsError(errno));
            ++m_progress.itemsDone;
            return;
        }
        ++m_progress.itemsDone;

        std::vector<std::pair<std::string, bool>> names; // and whether it may be a folder
        int fd = ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!dir) {
            fail(source + ": " + describeOsError(errno));
            if (fd >= 0)
                ::close(fd);
        } else {
            while (dirent* entry = ::readdir(dir)) {
                std::string_view name = entry->d_name;
                if (name != "." && name != "..")
                    names.emplace_back(name, entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN);
            }
            ::closedir(dir);
        }
        // Sub-folders may go to a second thread: each fills a folder of its own, so the two never wait
        // on the same folder's lock, and a copy of many small files is mostly such waiting.
        std::vector<std::string> folders;
        for (auto const& [name, mayBeFolder] : names) {
            if (stopped())
                break;
            if (mayBeFolder)
                folders.push_back(name);
            else
                copyEntry(childPath(source, name), childPath(target, name), st.st_dev);
        }
        std::atomic<std::size_t> next{0};
        auto copyFolders = [&] {
            for (std::size_t i; (i = next++) < folders.size();) {
                if (stopped())
                    break;
                copyEntry(childPath(source, folders[i]), childPath(target, folders[i]), st.st_dev);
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
            int from = ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            int to = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (from >= 0 && to >= 0)
                copyMetadata(from, st, to);
            if (from >= 0)
                ::close(from);
            if (to >= 0)
                ::close(to);
        }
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

    std::string tempBeside(std::string const& target)
    {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", g_random_int());
        return childPath(parentOf(target), std::string(".foldmatch-") + suffix + ".part");
    }

    // Writes the copy of `source` as `target` when no entry has that name (a new file has no old
    // version to protect), else beside it; the path written, or nothing after a failure or a stop
    // (recorded, and nothing left behind).
    std::optional<std::string> writeBeside(std::string const& source, std::string const& target, struct stat const& st,
        std::uint64_t& copied)
    {
        if (S_ISLNK(st.st_mode)) {
            std::string content(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
            ssize_t n = ::readlink(source.c_str(), content.data(), content.size());
            if (n < 0 || static_cast<std::size_t>(n) >= content.size()) {
                fail(source + ": " + describeOsError(n < 0 ? errno : ENAMETOOLONG));
                return std::nullopt;
            }
            content.resize(static_cast<std::size_t>(n));
            for (int attempt = 0;; ++attempt) {
                std::string temp = attempt == 0 ? target : tempBeside(target);
                if (::symlink(content.c_str(), temp.c_str()) == 0) {
                    (void)::lchown(temp.c_str(), st.st_uid, st.st_gid);
                    struct timespec times[2] = {st.st_atim, st.st_mtim};
                    (void)::utimensat(AT_FDCWD, temp.c_str(), times, AT_SYMLINK_NOFOLLOW);
                    return temp;
                }
                if (errno != EEXIST || attempt >= 8) {
                    fail(target + ": " + describeOsError(errno));
                    return std::nullopt;
                }
            }
        }

        int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (in < 0) {
            fail(source + ": " + describeOsError(errno));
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
            temp = attempt == 0 ? target : tempBeside(target);
            out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (out < 0 && (errno != EEXIST || attempt >= 8)) {
                fail(target + ": " + describeOsError(errno));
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
        ::unlink(temp.c_str());
        if (written == Written::Stopped)
            m_aborted.store(true);
        else
            fail(target + ": " + describeOsError(failure));
        return std::nullopt;
    }

    void copyFile(std::string const& source, std::string const& target, struct stat const& st)
    {
        m_progress.setCurrent(source);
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

        if (*temp == target) {
            finish();
            return;
        }
        // The target may have gone meanwhile: a rename that refuses to replace settles that.
        if (::renameat2(AT_FDCWD, temp->c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            finish();
            return;
        }
        if (*temp == target) {
            finish();
            return;
        }
        // The target may have gone meanwhile: a rename that refuses to replace settles that.
        if (::renameat2(AT_FDCWD, temp->c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            finish();
            return;
        }
        struct stat existing;
        if (::lstat(target.c_str(), &existing) == 0) {
            if (S_ISDIR(existing.st_mode)) {
                fail(target + ": " + describeOsError(EISDIR));
                ::unlink(temp->c_str());
                finish();
                return;
            }
            // The replaced file stays recoverable where the volume has a trash.
            if (canTrash(target)) {
                if (auto trashed = trashItem(target); !trashed) {
                    fail(describeShellError(trashed.error()));
                    ::unlink(temp->c_str());
                    finish();
                    return;
                }
            }
        }
        if (::rename(temp->c_str(), target.c_str()) != 0) {
            fail(target + ": " + describeOsError(errno));
            ::unlink(temp->c_str());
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

Result<void> makeFolders(std::string const& folder)
{
    if (g_mkdir_with_parents(folder.c_str(), 0777) != 0)
        return Error{errno, describeOsError(errno)};
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0)
        return Error{errno, describeOsError(errno)};
    if (!S_ISDIR(st.st_mode))
        return Error{ENOTDIR, describeOsError(ENOTDIR)};
    return {};
}

ActionRun copyItems(std::span<CopyItem const> items, ActionProgress& progress)
{
    Copier copier(progress);
    for (CopyItem const& item : items)
        copier.copyEntry(item.source, item.target, std::nullopt);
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

Result<void, ShellError> trashItem(std::string const& path)
{
    FileHandle file(path);
    GError* error = nullptr;
    if (!g_file_trash(file.file, nullptr, &error))
        return takeError(error);
    return {};
}

Result<void> removeTree(std::string const& base, std::string const& path)
{
    std::string rest = path.starts_with(base) ? path.substr(base.size()) : path;
    std::string start = path.starts_with(base) ? base : std::string("/");
    if (!path.starts_with(base) && !path.starts_with("/"))
        start = ".";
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
