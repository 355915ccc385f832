#pragma once

#include "engine/model.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace foldmatch::engine {

// Calls `row` for each item the report lists, in display order: every file, file-versus-folder item and
// one-sided folder whose status is in `filter`, and a folder pair that could not be read (its error set)
// when its status is.
void forEachReportRow(ResultTree const& tree, FilterMask filter, std::function<void(WalkNode const&)> const& row);

// The tab-separated report: a header line, then one line per file, file-versus-folder item, one-sided
// folder and unreadable folder whose status is in `filter`, in display order. Every line has six fields,
// and a row of an item that could not be read a seventh: which side and why (unreadableText). A row whose
// path the right side spells otherwise (case, Unicode form) ends with one more: "right side: " and that
// path. A tab, CR or LF inside a name is written as U+FFFD.
std::string buildReport(ResultTree const& tree, FilterMask filter);

// The path of an item present on the right as the right side spells it, when any name on the way is
// spelled otherwise there (another case or Unicode form): without it a report would hide the right side's
// own spelling. Valid UTF-8, separated by the platform's separator.
std::optional<std::string> rightSpelledPath(ResultTree const& tree, WalkNode const& item);

// The report's name for a status ("unreadable" for a different item that could not be read).
std::string_view reportStatusName(Status status, bool error);

}
