// The removal's primitives on Linux: unlinkat relative to open folder descriptors, and the owner's write
// bit that a folder needs for its entries to be removed.

#include "platform/fs/remove_system.h"

#include "platform/fs/fd.h"
#include "platform/fs/folder_posix.h"
#include "platform/log.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace foldmatch::platform::os {

int const NOT_A_FILE_CODE = EISDIR;
int const REFUSED_CODE = EPERM;
int const STOPPED_CODE = ECANCELED;
int const LINK_CODE = ELOOP;
int const NOT_A_FOLDER_CODE = ENOTDIR;

Result<void> removeFile(Folder const& folder, std::string const& name)
{
    if (::unlinkat(folder.native().fd, name.c_str(), 0) != 0)
        return osError(errno);
    return {};
}

Result<void> removeEmptyFolder(Folder const& folder, std::string const& name)
{
    if (::unlinkat(folder.native().fd, name.c_str(), AT_REMOVEDIR) != 0)
        return osError(errno);
    return {};
}

// Without its owner's write bit a folder's entries cannot be removed: the folder gets it for the
// removal, and its own mode back when it stays after all (something in it could not be removed, or a
// stop came), so a failed delete never leaves writable a folder the user kept read-only.
Result<RemovalAccess> RemovalAccess::hold(Folder const& folder, std::string const& display)
{
    struct stat st;
    if (::fstat(folder.native().fd, &st) != 0)
        return osError(errno);
    mode_t mode = st.st_mode & 07777;
    if (st.st_mode & S_IWUSR)
        return RemovalAccess(-1, mode, display);
    // fchmod needs more than the path-only descriptor the Folder holds.
    Fd fd(::openat(folder.native().fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fchmod(fd.get(), mode | S_IWUSR) != 0) {
        logLine("WARN: clearing read-only failed for " + logSafe(display) + ": " + describeOsError(errno));
        return RemovalAccess(-1, mode, display);
    }
    return RemovalAccess(fd.release(), mode, display);
}

RemovalAccess::RemovalAccess(RemovalAccess&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1))
    , m_state(other.m_state)
    , m_display(other.m_display)
    , m_removed(other.m_removed)
{
}

RemovalAccess::~RemovalAccess()
{
    if (m_handle == -1)
        return;
    int fd = static_cast<int>(m_handle);
    if (!m_removed && ::fchmod(fd, static_cast<mode_t>(m_state)) != 0)
        logLine("WARN: restoring read-only failed for " + logSafe(m_display) + ": " + describeOsError(errno));
    ::close(fd);
}

}
