#include "engine/listing.h"

#include "base/utf8.h"
#include "engine/lower.h"

#include <algorithm>
#include <cerrno>

namespace foldmatch::engine {

Result<Listing> listSide(OpenSide const& side, std::span<IgnorePattern const> ignore, ProgressShared& progress)
{
    Listing listing;
    if (!side.path)
        return listing;
    if (!side.folder)
        return platform::osError(side.openError);
    TRY(side.folder->list(listing.raw));
    listing.entries.reserve(listing.raw.entries.size());
    listing.keys.reserve(listing.raw.names.size());
    std::vector<char32_t> chars;
    for (std::size_t i = 0; i < listing.raw.entries.size(); ++i) {
        std::size_t keyOffset = listing.keys.size();
        appendLowerName(listing.keys, listing.raw.name(listing.raw.entries[i]));
        // A key may be longer than its name; offsets are 32 bits like the listing's own.
        if (listing.keys.size() > UINT32_MAX)
            return platform::osError(EOVERFLOW);
        ListedEntry entry{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(keyOffset),
            static_cast<std::uint32_t>(listing.keys.size() - keyOffset)};
        if (!ignore.empty()) {
            decodeUtf8(listing.key(entry), chars);
            if (std::any_of(ignore.begin(), ignore.end(), [&](IgnorePattern const& p) { return matchesPattern(chars, p); })) {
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
