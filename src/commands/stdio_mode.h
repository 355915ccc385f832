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
//
// Meanwhile it watches for requests to end the program (platform::EndRequestWatch): on one it reads no
// further request, stops the comparison and the file action as cancel_compare and cancel_action do,
// waits for the answers in flight (ACTION_END_WAIT at most) and ends the process with the request's
// exit status (130, 143, 129) without returning.
int runStdioCommands(AppState& state, std::istream& in, std::ostream& out);

}
