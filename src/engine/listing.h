#pragma once

#include "base/result.h"
#include "engine/ignore.h"
#include "engine/progress.h"
#include "platform/fs/folder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace foldmatch::engine {

// One side of a folder pair whose folders the caller has opened: `path` is shown as progress and names
// the side's presence; `folder` is null when it could not be opened (the listing then fails, with
// `openError`, the errno of the failed open, as its reason). `comparedRoot` marks the compared root
// itself, whether walked first or again by a refresh.
struct OpenSide {
    std::optional<std::string> path;
    std::shared_ptr<platform::Folder const> folder;
    int openError = 0;
    bool comparedRoot = false;
};

// One kept entry of a folder listing: its name in the raw listing's block, and its key (nameKey,
// computed once per entry for pairing, ignoring and sorting) in the keys block.
struct ListedEntry {
    std::uint32_t raw;
    std::uint32_t keyOffset;
    std::uint32_t keyLength;
};

// One side of a folder as listed, in a few blocks whatever the number of entries.
struct Listing {
    platform::DirListing raw;
    std::string keys;
    std::vector<ListedEntry> entries; // in the order the system returned them

    std::string_view name(ListedEntry const& e) const { return raw.name(raw.entries[e.raw]); }
    std::string_view key(ListedEntry const& e) const { return std::string_view(keys).substr(e.keyOffset, e.keyLength); }
    platform::FileMeta const& meta(ListedEntry const& e) const { return raw.entries[e.raw].meta; }
};

// Lists one side of a folder, keys every entry and leaves out those an ignore pattern matches; counts
// the kept entries into the progress. At a compared root that is a mount root, the volume's own trash
// folders (".Trash", ".Trash-<digits>") are left out too: a trash delete or a sync's replaced file puts
// them there, and compared they would never let two folders converge (a mirror would remove the trash,
// a sync both ways would copy it). Only folders of those names, and only at that root. A side that is
// absent (no path) lists nothing. Fails with the errno when the folder could not be opened or read to
// its end.
Result<Listing> listSide(OpenSide const& side, std::span<IgnorePattern const> ignore, ProgressShared& progress);

}
