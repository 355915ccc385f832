/*
 * Reads one side of a folder through its open handle and turns the raw listing into compact
 * entries that refer to names and keys by offset. Each name's key is appended to one shared block,
 * tested against the ignore patterns and cut off again when one matches. An absent side gives an
 * empty listing and a folder that was not opened gives an error, both before anything is read.
 */
#include "engine/listing.h"

#include "base/utf8.h"
#include "engine/name_key.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace foldmatch::engine {

namespace {

// The names the freedesktop.org trash gives its folders at a volume's top: the shared ".Trash" and the
// per-user ".Trash-$uid".
bool isVolumeTrashName(std::string_view name)
{
    constexpr std::string_view SHARED = ".Trash";
    if (name == SHARED)
        return true;
    // ".Trash-" alone has 7 characters and is refused here, because all_of below would accept an
    // empty run of digits.
    if (!name.starts_with(".Trash-") || name.size() == SHARED.size() + 1)
        return false;
    return std::all_of(name.begin() + SHARED.size() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}

Result<Listing> listSide(OpenSide const& side, std::span<IgnorePattern const> ignore, ProgressShared& progress)
{
    Listing listing;
    if (!side.path)
        return listing;
    if (!side.folder)
        return platform::osError(side.openError);
    TRY(side.folder->list(listing.raw));
    bool leaveOutTrash = side.comparedRoot && side.folder->isMountRoot();
    listing.entries.reserve(listing.raw.entries.size());
    listing.keys.reserve(listing.raw.names.size());
    std::vector<char32_t> chars;
    for (std::size_t i = 0; i < listing.raw.entries.size(); ++i) {
        auto const& raw = listing.raw.entries[i];
        if (leaveOutTrash && raw.meta.isDir && isVolumeTrashName(listing.raw.name(raw)))
            continue;
        std::size_t keyOffset = listing.keys.size();
        appendNameKey(listing.keys, listing.raw.name(raw));
        // A key may be longer than its name; offsets are 32 bits like the listing's own.
        if (listing.keys.size() > UINT32_MAX)
            return platform::osError(EOVERFLOW);
        // The index refers to the raw listing, which keeps the skipped entries too, so it can run
        // ahead of the position in `entries`.
        ListedEntry entry{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(keyOffset),
            static_cast<std::uint32_t>(listing.keys.size() - keyOffset)};
        if (!ignore.empty()) {
            decodeUtf8(listing.key(entry), chars);
            if (std::any_of(ignore.begin(), ignore.end(), [&](IgnorePattern const& p) { return matchesPattern(chars, p); })) {
                // The rejected key is the last one in the block, so cutting back to its offset
                // leaves the earlier keys intact.
                listing.keys.resize(keyOffset);
                continue;
            }
        }
        listing.entries.push_back(entry);
    }
    progress.entries.fetch_add(listing.entries.size(), std::memory_order_relaxed);
    return listing;
}

}
