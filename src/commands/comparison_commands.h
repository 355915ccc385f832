#pragma once

#include "commands/app_state.h"
#include "commands/arguments.h"
#include "commands/dispatcher.h"

namespace foldmatch::commands {

// Between two compare-progress events.
inline constexpr int PROGRESS_INTERVAL_MS = 200;

Result<Json, Rejection> startCompare(AppState&, FrontEnd&, Arguments&);
Result<Json, Rejection> cancelCompare(AppState&);
Result<Json, Rejection> children(AppState&, Arguments&);
Result<Json, Rejection> report(AppState&, Arguments&);
Result<Json, Rejection> refreshFolders(AppState&, Arguments&);

}
