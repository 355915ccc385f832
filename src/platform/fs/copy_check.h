#pragma once

#include "base/result.h"
#include "platform/fs/copy.h"
#include "platform/fs/folder.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace foldmatch::platform {

// What a copy will meet on its way, found before it starts so that the question before it can name what
// will not be written. Everything here only looks: nothing is made, renamed or written.

// The spelling under which `folder` lists the entry that `name` reaches there, for a name that `names`
// (the folder's listing) does not hold itself: the listed name of the same entry, else, on a file system
// that numbers an entry anew for each spelling it is reached by (FUSE), the listed name of equal `key`;
// `name` itself when neither is found. The copy names this spelling when it refuses such a name.
std::string listedSpelling(Folder const& folder, std::string const& name, std::span<std::string const> names,
    NameKeyFn const& key);

// The entry a name reaches in a folder, not following a link.
struct ReachedEntry {
    bool isDir = false;
    std::string listedAs; // the folder's own spelling of it: the name itself when listed so
};

// Nothing when no entry answers to `name` in `folder`; fails with the system's error when it cannot be
// told.
Result<std::optional<ReachedEntry>> reachedEntry(Folder const& folder, std::string const& name, NameKeyFn const& key);

// Whether the drive a folder lies on takes two names that differ only in letter case for one.
enum class LetterCase { Told, Ignored, Unknown };

// Found by looking only, first answer wins: the folder's case-folding flag (ext4, f2fs); one of its own
// entries looked up with the case of its letters swapped; `ownName` (the folder's name in the folder
// above, unless it is a mount root) so looked up there; the kernel's FAT and exFAT drivers, which ignore
// case everywhere. Unknown when none of these can tell, as for an empty volume root on a FUSE driver.
LetterCase letterCaseOf(Folder const& folder, std::string const& ownName);

// An entry a copy of its folder copies.
struct CopiedEntry {
    std::string name;
    bool isDir = false;
};

// The entries that copyItems copies of `folder`, in the order it meets them: the others before the
// folders, each in the system's listing order. FIFOs, sockets, devices and mount points are left out,
// as the copy leaves them out.
Result<std::vector<CopiedEntry>> copiedEntries(Folder const& folder);

}
