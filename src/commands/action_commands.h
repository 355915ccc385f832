#pragma once

#include "commands/app_state.h"
#include "commands/arguments.h"
#include "commands/front_end.h"

namespace foldmatch::commands {

// The file-action commands, one file each: copy_command.cpp, delete_command.cpp, clipboard_commands.cpp,
// reveal_command.cpp, properties_command.cpp, picker_command.cpp; the run they share is action_run.h.

// Task commands, on any thread but the window's.
Result<Json, Rejection> copyAcross(AppState&, FrontEnd&, Arguments&);
Result<Json, Rejection> deleteItems(AppState&, FrontEnd&, Arguments&);
// After "NO_RECYCLE_BIN": the ids, among the outermost selected items present on the side, of those whose
// volume has no trash (ascending), so that the page asks about a permanent delete of these only.
Result<Json, Rejection> noTrashItems(AppState&, Arguments&);
Result<Json, Rejection> clipboardItems(AppState&, FrontEnd&, Arguments&);
// Puts the page's text (the report) on the clipboard; null once it is there.
Result<Json, Rejection> clipboardText(FrontEnd&, Arguments&);
Result<Json, Rejection> reveal(AppState&, Arguments&);
Result<Json, Rejection> properties(AppState&, Arguments&);
Result<Json, Rejection> pickFolder(FrontEnd&, Arguments&);
// At once: asks the running copy or delete to stop at its next file. Never fails.
Result<Json, Rejection> cancelAction(AppState&);

}
