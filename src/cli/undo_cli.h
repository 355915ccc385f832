#pragma once

#include <functional>
#include <string>
#include <vector>

namespace foldmatch::commands {
struct AppState;
}

namespace foldmatch::cli {

// After a start that found actions cut off: how to take back each that can still be, on standard error.
void tellUndoable(std::vector<std::string> const& interrupted);

// --history: the recent file actions, newest first, one tab-separated line each: id, local time, kind,
// counts, whether it can be undone, the left and the right folder. 0, or 2 when it cannot be written.
int printHistory();

// --undo [ID]: takes back the action ID, or the newest one that can be; prints what it did and what it
// left. 0 when everything was put back, 1 when items were kept as they are, 2 on an error; a stop ends
// with the status `stoppedStatus` gives. `watch` is called with the undo's state before it runs and with nullptr after,
// so that Ctrl+C can stop it.
int runUndo(std::string const& id, std::function<void(commands::AppState*)> const& watch, std::function<int()> const& stoppedStatus);

}
