#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace foldmatch::platform {

inline constexpr std::string_view LOG_DIR_NAME = "Foldmatch";
inline constexpr std::string_view LOG_FILE_NAME = "foldmatch.log";
inline constexpr std::string_view LOG_OLD_FILE_NAME = "foldmatch.log.old";
// A current log larger than this becomes the old log before the next line.
inline constexpr std::uint64_t LOG_ROTATE_BYTES = 1048576;

// Appends "{local time} {text}\n" to the per-user log, rotating it above LOG_ROTATE_BYTES. The level is
// part of the text ("ERROR: ", "WARN: ", "FATAL: "). Never throws; when the log cannot be used the line
// goes to standard error with "[foldmatch] ". Any thread; takes no other lock of this process, so callers
// may hold theirs. Processes that log at once rotate the log once between them: on Linux each holds an
// advisory lock on a file beside the log from the size check to the append.
void logLine(std::string_view text) noexcept;

// `text` as it may stand inside a log line: valid UTF-8 (ill-formed bytes as U+FFFD), and every control
// character (C0, DEL, C1) and line or paragraph separator as U+FFFD, so that a name that holds a line
// break cannot end its line and forge the next one. For the names and error texts put into a line; the
// line itself is written as given.
std::string logSafe(std::string_view text);

// The log folder: $LOCALAPPDATA, else $XDG_STATE_HOME, else ~/.local/state, else the temporary folder;
// then "Foldmatch".
std::string logFolder();

}
