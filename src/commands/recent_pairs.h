#pragma once

#include "base/result.h"
#include "commands/arguments.h"
#include "commands/json_forms.h"
#include "commands/rejection.h"
#include "engine/status.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foldmatch::commands {

// A comparison the window ran to its end, as it was asked for: the folders as validated (raw bytes), the
// mode, the ignore text as typed, and when it ended (milliseconds since 1970).
struct RecentPair {
    std::string left;
    std::string right;
    engine::CompareMode mode = engine::CompareMode::Quick;
    std::string ignore;
    std::int64_t timeMs = 0;
};

inline constexpr std::size_t RECENT_PAIRS_LIMIT = 10;
inline constexpr std::string_view RECENT_FILE_NAME = "recent.json";

// The list after `pair` was compared: it first, an older entry of the same folders, mode and ignore text
// dropped, at most RECENT_PAIRS_LIMIT entries.
std::vector<RecentPair> withRecentPair(std::vector<RecentPair> list, RecentPair pair);

// The file's text for `list`, and back. Paths are bytes: '%' and every byte of an ill-formed UTF-8
// sequence are written as %XX, so the file stays valid JSON and gives the bytes back. Nothing when the
// text is no such file (entries beyond the limit are dropped, not refused).
std::string recentFileText(std::vector<RecentPair> const& list);
std::optional<std::vector<RecentPair>> readRecentFileText(std::string_view text);

// Where the list is kept: beside the log, in logFolder().
std::string recentFilePath();

// The kept list, newest first; empty when there is none yet. A file that cannot be read or makes no sense
// is logged as a warning and read as empty, so that it never stands in the way of comparing.
std::vector<RecentPair> readRecentPairs();

// Puts `pair` first in the kept list, replacing the file whole (never a half-written one). Any thread;
// the program's own callers take turns, and of two programs that write at once the later one wins.
Result<void> rememberRecentPair(RecentPair pair);

// `foldmatch --recent`: one tab-separated line per pair, newest first: the local time, the mode, the ignore
// text, the left and the right folder, as valid UTF-8 with a tab or line break in any field as U+FFFD.
std::string recentPairsText(std::vector<RecentPair> const& list);

// The `recent` command: {"pairs": [{left, right, mode, ignore, time}]}, newest first; paths in their
// shown form (valid UTF-8).
Result<Json, Rejection> recentPairs(Arguments&);

}
