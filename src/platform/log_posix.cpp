#include "platform/log.h"

#include "platform/fs/folder.h"
#include "platform/fs/make_path_posix.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foldmatch::platform {

namespace {

std::mutex g_logLock;

// Beside the log, never renamed: the log itself cannot carry the lock, as a rotation renames it.
constexpr std::string_view LOG_LOCK_FILE_NAME = "foldmatch.log.lock";

// Two processes (the window and a command-line run) may log at once. Each takes this advisory lock from
// the size check through the rotation to the append, so that of two seeing the log past the limit only
// the first rotates it: the second sees the fresh log. Where the lock cannot be had (a file system
// without locks), the line is still written, unlocked. Released when destroyed.
class ProcessLock {
public:
    explicit ProcessLock(std::string const& path) : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        if (m_fd < 0)
            return;
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~ProcessLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // closing the only descriptor of the lock file releases the lock
    }
    ProcessLock(ProcessLock const&) = delete;
    ProcessLock& operator=(ProcessLock const&) = delete;

private:
    int m_fd;
};

std::string envFolder(char const* name)
{
    char const* value = std::getenv(name);
    return value && *value ? std::string(value) : std::string();
}

void toStderr(std::string const& text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::string nowText()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, n);
}

bool writeAll(int fd, std::string const& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}

std::string logFolder()
{
    std::string base = envFolder("LOCALAPPDATA");
    if (base.empty())
        base = envFolder("XDG_STATE_HOME");
    if (base.empty()) {
        std::string home = envFolder("HOME");
        if (!home.empty())
            base = joinPath(joinPath(home, ".local"), "state");
    }
    if (base.empty()) {
        base = envFolder("TMPDIR");
        if (base.empty())
            base = "/tmp";
    }
    return joinPath(base, LOG_DIR_NAME);
}

void logLine(std::string_view text) noexcept
{
    try {
        std::lock_guard lock(g_logLock);
        std::string folder = logFolder();
        if (!makeFolderPath(folder, 0755)) {
            toStderr("[foldmatch] " + std::string(text) + "\n");
            return;
        }
        ProcessLock processLock(joinPath(folder, LOG_LOCK_FILE_NAME));
        std::string current = joinPath(folder, LOG_FILE_NAME);
        struct stat st;
        if (::stat(current.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > LOG_ROTATE_BYTES) {
            if (::rename(current.c_str(), joinPath(folder, LOG_OLD_FILE_NAME).c_str()) != 0)
                toStderr("[foldmatch] log rotation failed: " + describeOsError(errno) + "\n");
        }
        std::string line = nowText() + " " + std::string(text) + "\n";
        int fd = ::open(current.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            toStderr("[foldmatch] log open failed: " + describeOsError(errno) + " \u2014 " + std::string(text) + "\n");
            return;
        }
        if (!writeAll(fd, line))
            toStderr("[foldmatch] log write failed: " + describeOsError(errno) + "\n");
        ::close(fd);
    } catch (...) {
        // Out of memory while formatting: nothing sensible is left to report it with.
    }
}

}
