#pragma once

#include "commands/app_state.h"

#include <chrono>

namespace foldmatch::commands {

// What every front end does before the program ends while a file action may run (a signal, the window
// closed). The action stops at its next safe point, as on cancel_action, and then writes its log lines
// and compares the touched folders again before runAction returns.

// How long a program that is asked to end waits for that. Past it the program ends anyway: a copy and a
// removal that are cut off still leave no half-done entry under a user's name.
inline constexpr std::chrono::milliseconds ACTION_END_WAIT{5000};

// Stops the running copy, delete or synchronization as cancel_action does, and every one that begins
// from now on before its work starts; stops the content check too. Any thread.
void stopActionsForEnd(AppState& state);

// stopActionsForEnd, then waits for the content check's thread and until no action is inside runAction,
// up to `limit`. True when none runs any more. Any thread but an action's own: an action waits for no
// other thread (its events and answers are only queued), so the window's main thread may wait here too.
bool stopActionsAndWait(AppState& state, std::chrono::milliseconds limit = ACTION_END_WAIT);

}
