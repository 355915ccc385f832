#include "platform/fs/copy.h"

#include "platform/desktop/trash.h"
#include "platform/fs/fd.h"
#include "platform/fs/folder.h"
#include "platform/log.h"

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace foldmatch::platform {

namespace {

std::string childPath(std::string const& folder, std::string_view name)
{
    std::string out = folder;
    if (out.empty() || out.back() != '/')
        out += '/';
    out += name;
    return out;
}

// One entry being copied: the open folder it lies in, its name there, and its full path for messages.
struct Place {
    Folder const& folder;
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
            fail(from.error().message);
            ++m_progress.itemsDone;
            return;
        }
        auto to = openParentOf(item.targetRoot, item.target);
        if (!to) {
            fail(to.error().message);
            ++m_progress.itemsDone;
            return;
        }
        copyEntry({from.value().folder, from.value().name, item.source}, {to.value().folder, to.value().name, item.target});
    }

    ActionRun run()
    {
        std::lock_guard lock(m_failureLock);
        return {m_failure, m_aborted.load()};
    }

private:
    void copyEntry(Place const& source, Place const& target)
    {
        if (stopped())
            return;
        struct stat st;
        if (::fstatat(source.folder.descriptor(), source.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            fail(source.path + ": " + describeOsError(errno));
            ++m_progress.itemsDone;
            return;
        }
        // Another file system mounted inside the tree is not part of the comparison (a folder mounted
        // from this one is refused when it is opened).
        if (st.st_dev != source.folder.device()) {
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
        if (::fstatat(target.folder.descriptor(), target.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISDIR(existing.st_mode)) {
                fail("Cannot create " + target.path + ": " + describeOsError(EEXIST));
                ++m_progress.itemsDone;
                return;
            }
        } else if (errno != ENOENT) {
            fail(target.path + ": " + describeOsError(errno));
            ++m_progress.itemsDone;
            return;
        }
        // Whatever holds the name now must be a plain folder of the target's tree, not a link or a mount
        // point put there meanwhile.
        auto madeTo = target.folder.makeChild(target.name, 0700, created);
        ++m_progress.itemsDone;
        if (!madeTo) {
            fail((created ? "" : "Cannot create ") + target.path + ": " + madeTo.error().message);
            return;
        }
        Folder const& to = madeTo.value();

        auto sourceFolder = source.folder.openChild(source.name);
        if (!sourceFolder) {
            // A folder mounted here from elsewhere is not part of the comparison.
            if (sourceFolder.error().code != EXDEV)
                fail(source.path + ": " + sourceFolder.error().message);
            return;
        }
        Folder const& fromFolder = sourceFolder.value();
        std::vector<std::pair<std::string, bool>> names; // and whether it may be a folder
        int fd = ::openat(fromFolder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!dir) {
            fail(source.path + ": " + describeOsError(errno));
            if (fd >= 0)
                ::close(fd);
            return;
        }
        for (;;) {
            // readdir answers NULL both at the end and on a failed read; only errno tells them apart.
            errno = 0;
            dirent* entry = ::readdir(dir);
            if (!entry) {
                if (errno != 0)
                    fail(source.path + ": " + describeOsError(errno));
                break;
            }
            std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                names.emplace_back(name, entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN);
        }
        int from = ::dirfd(dir);
        auto copyChild = [&](std::string const& name) {
            std::string sourcePath = childPath(source.path, name);
            std::string targetPath = childPath(target.path, name);
            copyEntry({fromFolder, name, sourcePath}, {to, name, targetPath});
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
            Fd own(::openat(to.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
            ssize_t n = ::readlinkat(source.folder.descriptor(), source.name.c_str(), content.data(), content.size());
            if (n < 0 || static_cast<std::size_t>(n) >= content.size()) {
                fail(source.path + ": " + describeOsError(n < 0 ? errno : ENAMETOOLONG));
                return std::nullopt;
            }
            content.resize(static_cast<std::size_t>(n));
            for (int attempt = 0;; ++attempt) {
                std::string temp = attempt == 0 ? target.name : tempName();
                if (::symlinkat(content.c_str(), target.folder.descriptor(), temp.c_str()) == 0) {
                    (void)::fchownat(target.folder.descriptor(), temp.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
                    struct timespec times[2] = {st.st_atim, st.st_mtim};
                    (void)::utimensat(target.folder.descriptor(), temp.c_str(), times, AT_SYMLINK_NOFOLLOW);
                    return temp;
                }
                if (errno != EEXIST || attempt >= 8) {
                    fail(target.path + ": " + describeOsError(errno));
                    return std::nullopt;
                }
            }
        }

        int in = ::openat(source.folder.descriptor(), source.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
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
            out = ::openat(target.folder.descriptor(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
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
        ::unlinkat(target.folder.descriptor(), temp.c_str(), 0);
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
        int folder = target.folder.descriptor();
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
                if (auto trashed = trashInFolder(target.folder, target.path); !trashed) {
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


}

Result<void> makeFolders(std::string const& root, std::string const& folder)
{
    auto names = namesBelow(root, folder);
    if (!names)
        return osError(EINVAL);
    auto top = Folder::openRoot(root);
    if (!top)
        return top.error();
    auto made = top.value().openBelow(*names, root, Create::Yes);
    if (!made)
        return osError(made.error().code);
    return {};
}

ActionRun copyItems(std::span<CopyItem const> items, ActionProgress& progress)
{
    Copier copier(progress);
    for (CopyItem const& item : items)
        copier.copyItem(item);
    return copier.run();
}

}
