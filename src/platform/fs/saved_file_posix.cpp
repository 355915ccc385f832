#include "platform/fs/saved_file.h"

#include "base/messages.h"
#include "platform/fs/fd.h"
#include "platform/fs/os_error.h"
#include "platform/fs/own_files_posix.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foldmatch::platform {

int const FILE_MISSING_CODE = ENOENT;

namespace {

// A name beside `path` that no other writer picks: the process and a counter, the next one tried while
// a name is taken (left by a process of the same id that was killed).
std::string temporaryNameBeside(std::string const& path)
{
    static std::atomic<unsigned> counter{0};
    std::size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
}

}

Result<void> writeFileReplacing(std::string const& path, std::string_view bytes)
{
    struct stat existing;
    bool replaces = ::lstat(path.c_str(), &existing) == 0;
    if (replaces && !S_ISREG(existing.st_mode))
        return Error{EINVAL, messages::fillIn(messages::NOT_A_REGULAR_FILE, path)};
    if (!replaces && errno != ENOENT)
        return osErrorAt(path, errno);
    std::string temp;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temp = temporaryNameBeside(path);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return osErrorAt(path, errno);
    }
    if (fd < 0)
        return osErrorAt(path, EEXIST);
    Fd file(fd);
    auto fail = [&](int code) -> Result<void> {
        ::unlink(temp.c_str());
        return osErrorAt(path, code);
    };
    if (auto written = writeAll(file.get(), bytes); !written)
        return fail(written.error().code);
    if (replaces && ::fchmod(file.get(), existing.st_mode & 07777) != 0)
        return fail(errno);
    if (::fsync(file.get()) != 0)
        return fail(errno);
    if (::close(file.release()) != 0)
        return fail(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0)
        return fail(errno);
    return {};
}

Result<void> makeOwnFolder(std::string const& path) { return makeFolderPath(path, 0755); }

Result<std::string> readSmallFile(std::string const& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return osErrorAt(path, errno);
    Fd file(fd);
    std::string out;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return osErrorAt(path, errno);
        if (n == 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

}
