#include "platform/fs/remove.h"

#include "platform/fs/action_progress.h"
#include "platform/fs/copy_system.h"
#include "platform/fs/remove_system.h"
#include "platform/paths.h"

#include <optional>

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
    // Records a failure of the entry `display` (the first one is kept) and passes it on.
    Error fail(std::string const& display, Error const& error)
    {
        Error named = osErrorAt(display, error.code);
        if (!first)
            first = named;
        return named;
    }
    void removed()
    {
        if (progress)
            progress->itemsDone.fetch_add(1, std::memory_order_relaxed);
    }
};

Result<void> removeAt(Folder const& parent, std::string const& name, std::string const& display, Removal& r);

// Empties the folder `name` (a folder when it was looked at) of `parent`, then removes it.
Result<void> removeFolderAt(Folder const& parent, std::string const& name, std::string const& display, Removal& r)
{
    auto opened = parent.openChild(name);
    if (!opened) {
        // A mount root (bind mounts included) is never entered: removing it fails as busy, and what is
        // mounted there stays. A link put in its place since is removed as the link it now is.
        int code = opened.error().code;
        if (code != os::CROSSES_MOUNT_CODE && code != os::LINK_CODE && code != os::NOT_A_FOLDER_CODE)
            return r.fail(display, opened.error());
        auto gone = os::removeEmptyFolder(parent, name);
        if (!gone && gone.error().code == os::NOT_A_FOLDER_CODE)
            gone = os::removeFile(parent, name);
        if (!gone)
            return r.fail(display, gone.error());
        r.removed();
        return {};
    }
    Folder const& folder = opened.value();
    auto access = os::RemovalAccess::hold(folder, display);
    if (!access)
        return r.fail(display, access.error());
    auto names = folder.names();
    if (!names)
        return r.fail(display, names.error());
    std::optional<Error> stayed; // of the first entry inside that stayed
    for (std::string const& child : names.value()) {
        if (r.stopRequested())
            return osError(os::STOPPED_CODE);
        if (auto gone = removeAt(folder, child, joinPath(display, child), r); !gone && !stayed)
            stayed = gone.error();
    }
    if (stayed)
        return *stayed;
    if (auto gone = os::removeEmptyFolder(parent, name); !gone)
        return r.fail(display, gone.error());
    access.value().folderRemoved();
    r.removed();
    return {};
}

// Removes `name` in the open folder `parent` and what is below it; fails when something stayed.
// `display` is the entry's path, for the failure's text.
Result<void> removeAt(Folder const& parent, std::string const& name, std::string const& display, Removal& r)
{
    // Everything but a folder goes with one call, as `rm -r` does it: no look first. The call never
    // follows a link, and a folder answers NOT_A_FILE_CODE.
    auto gone = os::removeFile(parent, name);
    if (gone) {
        r.removed();
        return {};
    }
    if (gone.error().code != os::NOT_A_FILE_CODE && gone.error().code != os::REFUSED_CODE)
        return r.fail(display, gone.error());
    auto look = os::lookAt(parent, name);
    if (!look)
        return r.fail(display, look.error());
    if (look.value().type != os::EntryType::Folder)
        return r.fail(display, gone.error());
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
        (void)removeAt(parent.value().folder, parent.value().name, path, r);
    return {std::move(r.first), r.stopped};
}

}
