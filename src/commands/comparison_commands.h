#pragma once

#include "commands/app_state.h"
#include "commands/arguments.h"
#include "commands/dispatcher.h"
#include "commands/periodic_emitter.h"

namespace foldmatch::commands {

Result<Json, Rejection> startCompare(AppState&, FrontEnd&, Arguments&);
Result<Json, Rejection> cancelCompare(AppState&);
Result<Json, Rejection> children(AppState&, Arguments&);
Result<Json, Rejection> report(AppState&, Arguments&);
Result<Json, Rejection> refreshFolders(AppState&, Arguments&);

}
