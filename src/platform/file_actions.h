#pragma once

#include "base/result.h"
#include "platform/shell_error.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace foldmatch::platform {

// The shared record of one running copy or delete: totals counted before the work starts, counters the
// worker advances, the entry it is at, and the stop flag that cancel_action sets. Any thread.
class ActionProgress {
public:
    std::atomic<std::uint64_t> itemsDone{0};
    std::atomic<std::uint64_t> itemsTotal{0};
    std::atomic<std::uint64_t> bytesDone{0};
    std::atomic<std::uint64_t> bytesTotal{0};

    void requestStop() { m_stop.store(true); }
    bool stopRequested() const { return m_stop.load(); }

    void setCurrent(std::string path)
    {
        std::lock_guard lock(m_lock);
        m_current = std::move(path);
    }
    std::string current()
    {
        std::lock_guard lock(m_lock);
        return m_current;
    }

private:
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::string m_current;
};

// What a copy or delete worker ran into: the first failure's text (the work went on past it), and
// whether it stopped early because a stop was requested.
struct ActionRun {
    std::optional<std::string> failure;
    bool aborted = false;
};

// Entries and bytes (of regular files) in each tree, the top included, never following a link; an
// entry that cannot be read counts as one item of 0 bytes.
struct TreeCount {
    std::uint64_t items = 0;
    std::uint64_t bytes = 0;
};
TreeCount countTree(std::string const& path);

// Creates `folder` and every missing folder between the compared root `root` and it, each inside its
// opened parent; an existing folder is fine. The root may be a link; below it nothing is followed: a link
// (or anything but a folder) on the way fails. Fails with the file-system error text.
Result<void> makeFolders(std::string const& root, std::string const& folder);

struct CopyItem {
    std::string sourceRoot; // the compared root the source lies in
    std::string source; // the entry to copy
    std::string targetRoot; // the compared root of the other side
    std::string target; // the full path it gets: the same place on the other side, in that side's spelling
};

// Copies each item onto its target, in order. The folders between each root and the item are opened
// one name at a time without following a link (the roots themselves may be links), and everything
// inside is reached relative to them: a folder on the way that has become a link fails that item with
// "{folder}: {file-system error text}". Folders are merged (created where missing); a new file or link
// is written in place, and an existing one is replaced by a copy written beside it and renamed onto
// it, so a target is never half-overwritten; the file or link replaced goes to the trash first where its
// volume has one. Links are copied as links; FIFOs, sockets, devices and mount roots are skipped. Data
// is copied in the kernel where it can be; owner (where allowed; set-id bits are dropped when it is not),
// permissions, times and extended attributes are kept. A failure is kept (the first one) and the copy
// goes on with the next entry; a stop request ends it at the next file (a file being copied is given up
// and removed). Sub-folders may be copied by a second thread. Blocking; any thread.
ActionRun copyItems(std::span<CopyItem const> items, ActionProgress& progress);

// Whether the path's volume has a usable trash (the path itself, not following a link); false when that
// cannot be told.
bool canTrash(std::string const& path);

// Moves the entry itself (never a link's target) to the user's trash. The folders between the compared
// root `root` and the entry are opened without following a link, and the trash is asked only when the
// entry's folder path still leads to the folder so opened; otherwise it is refused with
// "Cannot move {path} to the trash: {folder}: {file-system error text}". The trash takes a path, so a
// swap in the instant between that check and its own lookup is not caught.
Result<void, ShellError> trashItem(std::string const& root, std::string const& path);

// Removes the entry `path` and everything below it without following a link or entering another mount,
// working relative to open folder descriptors. `base` is a folder that `path` lies in (the compared
// root): the folders between it and the entry are opened without following links too, so a folder
// swapped for a link since the comparison is never entered. A folder without its owner's write bit gets
// it (a warning is logged when that fails). Keeps the first error and removes what it can.
Result<void> removeTree(std::string const& base, std::string const& path);

// Whether the entry itself (not a link's target) is there.
bool entryExists(std::string const& path);

}
