#pragma once

#include "commands/app_state.h"

namespace foldmatch::shell {

struct ShellOptions {
    // Lets WebKitWebDriver drive the program: the window and its web view are then created by the
    // automation session, not at start.
    bool automation = false;
};

// Creates the window "main" with the page, runs the event loop until the window is closed and returns
// the exit code: 0, or 1 after a "FATAL: " log line when the window system cannot start. Closing the
// window stops a running file action (commands::stopActionsForEnd); the caller waits for it before the
// process ends. SIGTERM, SIGINT and SIGHUP stop it too, wait for it and end the process with 0. GTK main
// thread only; call once.
int runWindowProgram(commands::AppState& state, ShellOptions options);

}
