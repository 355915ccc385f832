#pragma once

#include "engine/find.h"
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

// What a page of children is ordered by. Display keeps the walk's order; every other key still puts
// folders first and breaks ties by the walk's order. A side's size or date sorts as smallest where the
// item does not exist on that side (or its date is unknown).
enum class SortKey : std::uint8_t { Display, Name, LeftSize, RightSize, LeftModified, RightModified, Status };

struct ChildOrder {
    SortKey key = SortKey::Display;
    bool descending = false; // ignored for Display
};

// The key a sort name of the protocol stands for ("name", "leftSize", ...); nothing for any other name.
std::optional<SortKey> sortKeyFromName(std::string_view name);

struct ChildPage {
    std::vector<DiffNode> items;
    std::uint64_t moreCount = 0; // matching children left out
};

// The children of `id` that have anything matching `filter` in or below them, in `order`, from
// position `offset` of that filtered and ordered list on, at most CHILD_PAGE_LIMIT of them; `moreCount`
// counts the matching children after the page. An offset at or past the end gives an empty page. Nothing
// when `id` is out of range or removed (the caller answers "STALE"). With `found` (marks made from this
// tree as it is), only children that match the find or hold a match are listed, and an item's
// `hasChildren` says whether it holds one.
std::optional<ChildPage> childPage(ResultTree const& tree, NodeId id, FilterMask filter, std::uint64_t offset = 0,
    ChildOrder order = {}, NameMarks const* found = nullptr);

}
