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

// The tab-separated report: a header line, then one line per file, file-versus-folder item, one-sided
// folder and unreadable folder whose status is in `filter`, in display order. Every line has six fields:
// a tab, CR or LF inside a name is written as U+FFFD.
std::string buildReport(ResultTree const& tree, FilterMask filter);

inline constexpr std::string_view REPORT_HEADER = "Status\tPath\tLeft size\tLeft modified\tRight size\tRight modified\n";

// The report's word for a status ("unreadable" for a different item that could not be read).
std::string_view reportStatusWord(Status status, bool error);

}
