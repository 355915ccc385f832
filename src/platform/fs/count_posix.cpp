/*
 * Counts a tree by mutual recursion: countTree opens the folder above the top entry, countEntry
 * adds one entry and, for a folder, hands over to countInside, which calls countEntry for what it
 * holds. One Counting is passed by reference through all levels, so a stop or a failed open keeps
 * the totals reached so far. entryReachable shares only the way down to the parent folder.
 */
#include "platform/fs/count.h"

#include "platform/fs/action_progress.h"
#include "platform/fs/fd.h"
#include "platform/fs/folder_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace foldmatch::platform {

namespace {

struct Counting {
    ActionProgress const* progress = nullptr;
    bool bytes = true;
    TreeCount count;

    bool stopRequested() const { return progress && progress->stopRequested(); }
};

void countEntry(Folder const& parent, std::string const& name, Counting& c);

// The entries of `folder`, each counted; `folder` is a plain folder of the tree.
void countInside(Folder const& folder, Counting& c)
{
    if (c.bytes) {
        auto names = folder.names();
        if (!names)
            return;
        for (std::string const& child : names.value()) {
            if (c.stopRequested())
                return;
            countEntry(folder, child, c);
        }
        return;
    }
    // Items only: the listing's types say which entries are folders, so files cost no call of their own.
    Fd fd(::openat(folder.native().fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // If fdopendir fails, `fd` still owns the descriptor and closes it on return.
    DIR* dir = fd ? ::fdopendir(fd.get()) : nullptr;
    if (!dir)
        return;
    fd.release(); // closedir closes it
    // Entered only after closedir, so the recursion does not keep a listing stream open per level.
    std::vector<std::string> folders;
    while (dirent* e = ::readdir(dir)) {
        char const* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        // Not added to items here, since countEntry does that; it also settles DT_UNKNOWN with
        // fstatat.
        if (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN)
            folders.emplace_back(name);
        else
            ++c.count.items;
        if (c.stopRequested())
            break;
    }
    ::closedir(dir);
    for (std::string const& child : folders) {
        if (c.stopRequested())
            return;
        countEntry(folder, child, c);
    }
}

void countEntry(Folder const& parent, std::string const& name, Counting& c)
{
    // Added before any call that can fail. A folder with files of 10 and 20 bytes gives 3 items,
    // 30 bytes.
    ++c.count.items;
    struct stat st;
    if (::fstatat(parent.native().fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISREG(st.st_mode)) {
        c.count.bytes += c.bytes ? static_cast<std::uint64_t>(st.st_size) : 0;
        return;
    }
    if (!S_ISDIR(st.st_mode))
        return;
    auto folder = parent.openChild(name); // a mount root or a link in its place is not counted into
    if (folder)
        countInside(folder.value(), c);
}

}

TreeCount countTree(std::string const& root, std::string const& path, ActionProgress const* progress, CountBytes bytes)
{
    auto parent = openParentOf(root, path);
    // Also the answer when `path` names nothing below `root`.
    if (!parent)
        return {1, 0};
    Counting c;
    c.progress = progress;
    c.bytes = bytes == CountBytes::Yes;
    countEntry(parent.value().folder, parent.value().name, c);
    return c.count;
}

bool entryReachable(std::string const& root, std::string const& path)
{
    auto parent = openParentOf(root, path);
    struct stat st;
    // Any fstatat failure, not only a missing entry, gives false.
    return parent && ::fstatat(parent.value().folder.native().fd, parent.value().name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}
