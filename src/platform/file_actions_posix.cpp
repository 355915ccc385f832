#include "platform/file_actions.h"

#include "platform/file_system.h"
#include "platform/log.h"

#include <gio/gio.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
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
    explicit Copier(ActionProgress& progress) : m_progress(progress), m_cancellable(g_cancellable_new()) {}
    ~Copier() { g_object_unref(m_cancellable); }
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

    ActionRun run() const { return m_run; }

private:
    bool stopped()
    {
        if (m_progress.stopRequested())
            m_run.aborted = true;
        return m_run.aborted;
    }

    void fail(std::string text)
    {
        if (!m_run.failure)
            m_run.failure = std::move(text);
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

        std::vector<std::string> names;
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
                    names.emplace_back(name);
            }
            ::closedir(dir);
        }
        for (std::string const& name : names) {
            if (stopped())
                break;
            copyEntry(childPath(source, name), childPath(target, name), st.st_dev);
        }
        // A merged folder keeps its own times and permissions; a created one takes the source's, set
        // after its contents so that the modification time stays.
        if (created) {
            FileHandle from(source), to(target);
            GError* error = nullptr;
            if (!g_file_copy_attributes(from.file, to.file,
                    GFileCopyFlags(G_FILE_COPY_ALL_METADATA | G_FILE_COPY_NOFOLLOW_SYMLINKS), nullptr, &error))
                g_error_free(error); // like a file's, a folder's metadata is kept where allowed
        }
    }

    struct ByteCount {
        Copier* copier;
        std::uint64_t base;
    };

    static void onBytes(goffset current, goffset, gpointer data)
    {
        auto* count = static_cast<ByteCount*>(data);
        count->copier->m_progress.bytesDone.store(count->base + static_cast<std::uint64_t>(current));
        if (count->copier->m_progress.stopRequested())
            g_cancellable_cancel(count->copier->m_cancellable);
    }

    void copyFile(std::string const& source, std::string const& target, struct stat const& st)
    {
        m_progress.setCurrent(source);
        std::uint64_t base = m_progress.bytesDone.load();
        std::uint64_t size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
        auto finish = [&] {
            m_progress.bytesDone.store(base + size);
            ++m_progress.itemsDone;
        };

        // Written beside the target and renamed onto it, so that the target is either the old file or
        // the whole new one.
        FileHandle from(source);
        std::string temp;
        GError* error = nullptr;
        for (int attempt = 0;; ++attempt) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "%08x", g_random_int());
            temp = childPath(parentOf(target), std::string(".foldmatch-") + suffix + ".part");
            FileHandle to(temp);
            ByteCount count{this, base};
            if (g_file_copy(from.file, to.file, GFileCopyFlags(G_FILE_COPY_NOFOLLOW_SYMLINKS | G_FILE_COPY_ALL_METADATA),
                    m_cancellable, onBytes, &count, &error))
                break;
            if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_EXISTS) && attempt < 8) {
                g_clear_error(&error);
                continue;
            }
            bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            ShellError failure = takeError(error);
            ::unlink(temp.c_str());
            if (cancelled)
                m_run.aborted = true;
            else
                fail(describeShellError(failure));
            m_progress.bytesDone.store(base);
            return;
        }

        struct stat existing;
        if (::lstat(target.c_str(), &existing) == 0) {
            if (S_ISDIR(existing.st_mode)) {
                fail(target + ": " + describeOsError(EISDIR));
                ::unlink(temp.c_str());
                finish();
                return;
            }
            // The replaced file stays recoverable where the volume has a trash.
            if (canTrash(target)) {
                if (auto trashed = trashItem(target); !trashed) {
                    fail(describeShellError(trashed.error()));
                    ::unlink(temp.c_str());
                    finish();
                    return;
                }
            }
        }
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            fail(target + ": " + describeOsError(errno));
            ::unlink(temp.c_str());
        }
        finish();
    }

    ActionProgress& m_progress;
    GCancellable* m_cancellable;
    ActionRun m_run;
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
