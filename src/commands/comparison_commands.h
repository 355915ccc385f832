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
// Writes the report of the comparison `generation` (rows in `filter`, all by default) as "tsv" or "html"
// to `path`, or where the person chooses in the front end's save dialog, which then also decides the
// format (by the name's ending, else the kind shown). Replaces the file whole. Answers {path, format}, or
// null when the dialog was cancelled.
Result<Json, Rejection> saveReport(AppState&, FrontEnd&, Arguments&);

}
