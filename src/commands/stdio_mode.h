#pragma once

#include "commands/app_state.h"

#include <istream>
#include <ostream>

namespace foldmatch::commands {

// The command protocol without a window: one JSON request per input line,
//   {"id": ANY, "cmd": "start_compare", "args": {...}}
// and one JSON line per answer, {"id": ANY, "ok": RESULT} or {"id": ANY, "error": "TEXT"}, plus one
// line per event, {"event": "compare-progress", "payload": {...}}. Immediate commands answer at once,
// task commands run concurrently. At the end of input it waits for the requests in flight. Returns the
// exit status (0).
int runStdioCommands(AppState& state, std::istream& in, std::ostream& out);

}
