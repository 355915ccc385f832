#pragma once

// The primitives the portable removal (remove.cpp) is made of, beside the entry look of copy_system.h; a
// backend (remove_posix.cpp) gives them for its system.

#include "base/result.h"
#include "platform/fs/folder.h"

#include <cstdint>
#include <string>

namespace foldmatch::platform::os {

// What the removal of a folder's entries meets where it cannot tell a folder without a look (EISDIR,
// EPERM); a stop taking effect (ECANCELED), which is never recorded as a failure; a link or mount point
// where a folder was (ELOOP, ENOTDIR, EXDEV come as they are).
extern int const NOT_A_FILE_CODE;
extern int const REFUSED_CODE;
extern int const STOPPED_CODE;
extern int const LINK_CODE;
extern int const NOT_A_FOLDER_CODE;

// Removes the entry `name` (anything but a folder) of `folder`: one call, no look first, never following
// a link. A folder fails with NOT_A_FILE_CODE (or REFUSED_CODE on some systems).
Result<void> removeFile(Folder const& folder, std::string const& name);
// Removes the empty folder `name` of `folder`.
Result<void> removeEmptyFolder(Folder const& folder, std::string const& name);

// While held, the entries of `folder` can be removed even where the folder itself forbids it (on POSIX,
// a folder without its owner's write bit gets it); the folder's own state comes back when it stays
// (folderRemoved not called). A failure either way is logged as a warning naming `display`.
class RemovalAccess {
public:
    // Fails when the folder's own state cannot be read.
    static Result<RemovalAccess> hold(Folder const& folder, std::string const& display);
    RemovalAccess(RemovalAccess&& other) noexcept;
    RemovalAccess(RemovalAccess const&) = delete;
    RemovalAccess& operator=(RemovalAccess const&) = delete;
    ~RemovalAccess();

    void folderRemoved() { m_removed = true; }

private:
    RemovalAccess(std::intptr_t handle, std::uint32_t state, std::string const& display)
        : m_handle(handle), m_state(state), m_display(display) {}
    std::intptr_t m_handle = -1; // open only while access is lent
    std::uint32_t m_state = 0; // the folder's own
    std::string const& m_display;
    bool m_removed = false;
};

}
