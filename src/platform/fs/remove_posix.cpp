#include "platform/fs/remove.h"

#include "platform/fs/action_progress.h"
#include "platform/fs/fd.h"
#include "platform/fs/folder_posix.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace foldmatch::platform {

namespace {

struct Removal {
    ActionProgress* progress = nullptr;
    std::optional<Error> first; // the first failure, naming its entry
    bool stopped = false;

    bool stopRequested()
    {
        if (!stopped && progress && progress->stopRequested())
            stopped = true;
        return stopped;
    }
    // Records a failure of the entry `display`; false, so a caller may return it.
    bool fail(std::string const& display, int code)
    {
        if (!first)
            first = osErrorAt(display, code);
        return false;
    }
    void removed()
    {
        if (progress)
            progress->itemsDone.fetch_add(1, std::memory_order_relaxed);
    }
};

bool removeAt(Folder const& parent, std::string const& name, std::string const& display, Removal& r);

// Without its owner's write bit a folder's entries cannot be removed: the folder gets it for the
// removal, and its own mode back when it stays after all (something in it could not be removed, or a
// stop came), so a failed delete never leaves writable a folder the user kept read-only.
class WriteBitLent {
public:
    WriteBitLent(Folder const& folder, mode_t mode, std::string const& display) : m_mode(mode & 07777), m_display(display)
    {
        if (mode & S_IWUSR)
            return;
        // fchmod needs more than the path-only descriptor the Folder holds.
        m_fd = Fd(::openat(folder.native().fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!m_fd || ::fchmod(m_fd.get(), m_mode | S_IWUSR) != 0) {
            logLine("WARN: clearing read-only failed for " + logSafe(display) + ": " + describeOsError(errno));
            m_fd.reset();
        }
    }
    ~WriteBitLent()
    {
        if (m_fd && !m_removed && ::fchmod(m_fd.get(), m_mode) != 0)
            logLine("WARN: restoring read-only failed for " + logSafe(m_display) + ": " + describeOsError(errno));
    }
    WriteBitLent(WriteBitLent const&) = delete;
    WriteBitLent& operator=(WriteBitLent const&) = delete;

    void folderRemoved() { m_removed = true; }

private:
    Fd m_fd; // open only while the write bit is lent
    mode_t m_mode;
    std::string const& m_display;
    bool m_removed = false;
};

// Empties the folder `name` (a folder when it was looked at) of `parent`, then removes it.
bool removeFolderAt(Folder const& parent, std::string const& name, std::string const& display, Removal& r)
{
    auto opened = parent.openChild(name);
    if (!opened) {
        // A mount root (bind mounts included) is never entered: removing it fails as busy, and what is
        // mounted there stays. A link put in its place since is removed as the link it now is.
        int code = opened.error().code;
        if (code == EXDEV || code == ELOOP || code == ENOTDIR) {
            if (::unlinkat(parent.native().fd, name.c_str(), AT_REMOVEDIR) == 0
                || (errno == ENOTDIR && ::unlinkat(parent.native().fd, name.c_str(), 0) == 0)) {
                r.removed();
                return true;
            }
            return r.fail(display, errno);
        }
        return r.fail(display, code);
    }
    Folder const& folder = opened.value();
    struct stat st;
    if (::fstat(folder.native().fd, &st) != 0)
        return r.fail(display, errno);
    WriteBitLent writable(folder, st.st_mode, display);
    auto names = folder.names();
    if (!names)
        return r.fail(display, names.error().code);
    bool all = true;
    for (std::string const& child : names.value()) {
        if (r.stopRequested())
            return false;
        if (!removeAt(folder, child, joinPath(display, child), r))
            all = false;
    }
    if (!all)
        return false;
    if (::unlinkat(parent.native().fd, name.c_str(), AT_REMOVEDIR) != 0)
        return r.fail(display, errno);
    writable.folderRemoved();
    r.removed();
    return true;
}

// Removes `name` in the open folder `parent` and what is below it; false when something stayed.
// `display` is the entry's path, for the failure's text.
bool removeAt(Folder const& parent, std::string const& name, std::string const& display, Removal& r)
{
    // Everything but a folder goes with one call, as `rm -r` does it: no look first. unlinkat never
    // follows a link, and a folder answers EISDIR.
    if (::unlinkat(parent.native().fd, name.c_str(), 0) == 0) {
        r.removed();
        return true;
    }
    if (errno != EISDIR && errno != EPERM)
        return r.fail(display, errno);
    int unlinkError = errno;
    struct stat st;
    if (::fstatat(parent.native().fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return r.fail(display, errno);
    if (!S_ISDIR(st.st_mode))
        return r.fail(display, unlinkError);
    return removeFolderAt(parent, name, display, r);
}

}

RemoveRun removeTree(std::string const& base, std::string const& path, ActionProgress& progress)
{
    auto parent = openParentOf(base, path);
    if (!parent)
        return {parent.error(), false};
    Removal r;
    r.progress = &progress;
    if (!r.stopRequested())
        removeAt(parent.value().folder, parent.value().name, path, r);
    return {std::move(r.first), r.stopped};
}

}
