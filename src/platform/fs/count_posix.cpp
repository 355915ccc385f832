#include "platform/fs/count.h"

#include "platform/fs/action_progress.h"
#include "platform/fs/folder.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace foldmatch::platform {

namespace {

struct Counting {
    ActionProgress const* progress = nullptr;
    TreeCount count;

    bool stopRequested() const { return progress && progress->stopRequested(); }
};

void countEntry(Folder const& parent, std::string const& name, Counting& c)
{
    ++c.count.items;
    struct stat st;
    if (::fstatat(parent.descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISREG(st.st_mode)) {
        c.count.bytes += static_cast<std::uint64_t>(st.st_size);
        return;
    }
    if (!S_ISDIR(st.st_mode))
        return;
    auto folder = parent.openChild(name); // a mount root or a link in its place is not counted into
    if (!folder)
        return;
    auto names = folder.value().names();
    if (!names)
        return;
    for (std::string const& child : names.value()) {
        if (c.stopRequested())
            return;
        countEntry(folder.value(), child, c);
    }
}

}

TreeCount countTree(std::string const& root, std::string const& path, ActionProgress const* progress)
{
    auto parent = openParentOf(root, path);
    if (!parent)
        return {1, 0};
    Counting c;
    c.progress = progress;
    countEntry(parent.value().folder, parent.value().name, c);
    return c.count;
}

bool entryReachable(std::string const& root, std::string const& path)
{
    auto parent = openParentOf(root, path);
    struct stat st;
    return parent && ::fstatat(parent.value().folder.descriptor(), parent.value().name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}
