#pragma once

#include "commands/app_state.h"
#include "commands/arguments.h"
#include "commands/dispatcher.h"

namespace foldmatch::commands {

// Between two compare-progress events.
inline constexpr int PROGRESS_INTERVAL_MS = 200;

inline constexpr std::string_view COMPARE_FAILED_MESSAGE = "The comparison stopped unexpectedly. See foldmatch.log.";
inline constexpr std::string_view EMPTY_RESULT_MESSAGE = "Empty comparison result.";

Result<Json> startCompare(AppState&, FrontEnd&, Arguments&);
Result<Json> cancelCompare(AppState&);
Result<Json> children(AppState&, Arguments&);
Result<Json> report(AppState&, Arguments&);
Result<Json> refreshFolders(AppState&, Arguments&);

}
