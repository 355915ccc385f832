#pragma once

#include "base/result.h"
#include "platform/desktop/shell_error.h"

#include <string>

namespace foldmatch::platform {

// The freedesktop.org trash, written by ourselves relative to the item's open folder, so that no path is
// looked up again once the folders down to the item are open: the home trash ($XDG_DATA_HOME/Trash, else
// ~/.local/share/Trash) for an item on its volume; on another volume $topdir/.Trash/$uid when
// $topdir/.Trash is a real folder with the sticky bit, else $topdir/.Trash-$uid (made 0700 when missing),
// where $topdir is the root of the item's mount (a removable drive under /media or /run/media/$USER
// too). The system's own mount points (/, /dev/shm, /run, /run/user/$uid, /boot, ...), pseudo file
// systems (proc, sysfs, cgroup, mqueue, ...) and read-only mounts have none. A trash folder, or its
// files/ or info/, that is a link, not a folder or not ours is never used. File managers list and
// restore what is put there.

// What a trash delete finds for one item, before anything is moved: Usable only where the move would
// find (or make) a trash by the same rules.
enum class TrashCheck {
    Usable,      // the item is there and its volume has a trash that can be used
    NoTrash,     // the item is there, but its volume has no trash that can be used
    Missing,     // the item (or a folder above it) no longer exists
    Unreachable, // the item cannot be reached as it was compared (a folder above became a link, ...):
                 // trying tells why
};
TrashCheck checkTrash(std::string const& root, std::string const& path);

class Folder;
class Journal;
// The same check for the entry `name` of the open folder `parent`, with no path looked up.
TrashCheck checkTrashInFolder(Folder const& parent, std::string const& name);

// Moves the entry itself (never a link's target) to the trash of its volume. The folders between the
// compared root `root` and the entry are opened without following a link; a failure there is
// "Cannot move {path} to the trash: {folder}: {file-system error text}", any other
// "Cannot move {path} to the trash: {file-system error text}".
// With a journal, the move is written to it before it is taken.
Result<void> trashItem(std::string const& root, std::string const& path, Journal* journal = nullptr);

// The same for the entry of the open folder `parent` named by the last component of `path` (its full
// path).
Result<void> trashInFolder(Folder const& parent, std::string const& path, Journal* journal = nullptr);

}
