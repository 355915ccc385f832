#pragma once

#include "commands/app_state.h"
#include "commands/arguments.h"
#include "commands/rejection.h"

namespace foldmatch::commands {

// How two files of one item differ, line by line: the item of the current generation must exist on both
// sides; each file is reached from its compared root one folder at a time, as the file actions reach
// theirs. Runs on any thread but the window's.
Result<Json, Rejection> fileDiff(AppState&, Arguments&);

}
