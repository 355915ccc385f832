#pragma once

#include "base/result.h"
#include "platform/fs/action_progress.h"

#include <span>
#include <string>

namespace foldmatch::platform {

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

}
