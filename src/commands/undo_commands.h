#pragma once

#include "commands/app_state.h"
#include "commands/arguments.h"
#include "commands/front_end.h"
#include "platform/fs/undo.h"

namespace foldmatch::commands {

// The recent file actions, newest first, each with whether it can still be undone.
Result<Json, Rejection> history(Arguments&);
// Takes back the action `action` (the newest that can be, without it) as an action of its own: busy,
// progress, stop and a journal record like a copy's. With the `generation` of a comparison of the same
// folders, the answer carries it compared again.
Result<Json, Rejection> undo(AppState&, FrontEnd&, Arguments&);

Json toJson(platform::ActionRecord const&);

}
