#pragma once

#include "engine/listing.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace foldmatch::engine {

// Left index, right index into the listings' entries; -1 where that side has none.
using PairList = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Pairs byte-for-byte twins first, then the rest by key (nameKey: case and Unicode normalization set
// aside): on Linux a folder may hold names that differ only in case or in normalization, and identical
// files must meet their own twin. Every left entry comes first, in listing order, then the right
// entries left unpaired.
PairList pairEntries(Listing const& left, Listing const& right);

}
