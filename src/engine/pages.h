#pragma once

#include "engine/model.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foldmatch::engine {

// The most items one child page holds.
inline constexpr std::size_t CHILD_PAGE_LIMIT = 5000;

struct ChildPage {
    std::vector<DiffNode> items;
    std::uint64_t moreCount = 0; // matching children left out
};

// The children of `id` that have anything matching `filter` in or below them, in display order, from
// position `offset` of that filtered list on, at most CHILD_PAGE_LIMIT of them; `moreCount` counts the
// matching children after the page. An offset at or past the end gives an empty page. Nothing when `id`
// is out of range or removed (the caller answers "STALE").
std::optional<ChildPage> childPage(ResultTree const& tree, NodeId id, FilterMask filter, std::uint64_t offset = 0);

}
