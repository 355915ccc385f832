#include "platform/log_system.h"

#include "platform/fs/own_files_posix.h"
#include "platform/fs/os_error.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foldmatch::platform::os {

namespace {

// Beside the log, never renamed: the log itself cannot carry the lock, as a rotation renames it.
constexpr std::string_view LOG_LOCK_FILE_NAME = "foldmatch.log.lock";

}

std::string environmentValue(char const* name)
{
    char const* value = std::getenv(name);
    return value && *value ? std::string(value) : std::string();
}

std::string userStateFolder()
{
    std::string state = environmentValue("XDG_STATE_HOME");
    if (!state.empty())
        return state;
    std::string home = environmentValue("HOME");
    return home.empty() ? std::string() : joinPath(joinPath(home, ".local"), "state");
}

std::string temporaryFolder()
{
    std::string temp = environmentValue("TMPDIR");
    return temp.empty() ? std::string("/tmp") : temp;
}

Result<void> makeLogFolder(std::string const& folder)
{
    return makeFolderPath(folder, 0755);
}

// An advisory lock on a file beside the log. Where it cannot be had (a file system without locks), the
// line is still written, unlocked. Closing the only descriptor of the lock file releases the lock.
LogFolderLock::LogFolderLock(std::string const& folder)
{
    int fd = ::open(joinPath(folder, LOG_LOCK_FILE_NAME).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return;
        }
    }
    m_handle = fd;
}

LogFolderLock::~LogFolderLock()
{
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

std::optional<std::uint64_t> fileSize(std::string const& folder, std::string_view name)
{
    struct stat st;
    if (::stat(joinPath(folder, name).c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

Result<void> renameReplacing(std::string const& folder, std::string_view from, std::string_view to)
{
    if (::rename(joinPath(folder, from).c_str(), joinPath(folder, to).c_str()) != 0)
        return osError(errno);
    return {};
}

Result<void, AppendFailure> appendToFile(std::string const& folder, std::string_view name, std::string_view data)
{
    int fd = ::open(joinPath(folder, name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return AppendFailure{true, osError(errno)};
    auto written = writeAll(fd, data);
    ::close(fd);
    if (!written)
        return AppendFailure{false, written.error()};
    return {};
}

}
