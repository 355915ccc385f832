#include "platform/fs/remove.h"

#include "platform/fs/fd.h"
#include "platform/fs/folder.h"
#include "platform/log.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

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

// Removes `name` in the open folder `parent`; 0 or the first errno met. `display` is the entry's path.
int removeAt(Folder const& parent, std::string const& name, std::string const& display)
{
    struct stat st;
    if (::fstatat(parent.descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parent.descriptor(), name.c_str(), 0) == 0 ? 0 : errno;
    auto opened = parent.openChild(name);
    if (!opened) {
        // A mount root (bind mounts included) is never entered: removing it fails (it is busy) and what
        // is mounted there stays.
        if (opened.error().code == EXDEV)
            return ::unlinkat(parent.descriptor(), name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
        return opened.error().code;
    }
    Folder const& folder = opened.value();
    // Without its owner's write bit a folder's entries cannot be removed.
    if (!(st.st_mode & S_IWUSR)) {
        Fd own(::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!own || ::fchmod(own.get(), (st.st_mode & 07777) | S_IWUSR) != 0)
            logLine("WARN: clearing read-only failed for " + display + ": " + describeOsError(errno));
    }
    int first = 0;
    auto names = folder.names();
    if (!names)
        return names.error().code;
    for (std::string const& child : names.value()) {
        int failure = removeAt(folder, child, childPath(display, child));
        if (failure && !first)
            first = failure;
    }
    if (first)
        return first;
    return ::unlinkat(parent.descriptor(), name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

}

Result<void> removeTree(std::string const& base, std::string const& path)
{
    auto parent = openParentOf(base, path);
    if (!parent)
        return osError(parent.error().code);
    int failure = removeAt(parent.value().folder, parent.value().name, path);
    if (failure)
        return osError(failure);
    return {};
}

}
