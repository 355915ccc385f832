#pragma once

#include "commands/app_state.h"
#include "commands/arguments.h"

namespace foldmatch::commands {

// Task command, on any thread but the window's; arguments as copy_across's (`generation`, `ids`,
// `from`). Of what a copy_across with the same arguments would write, what it will not write as it is,
// so that the question before the copy can say so: an array of {"id", "relPath", "reason"} in the order
// the items are given, where `reason` is the sentence the copy fails that entry with and `id` the
// compared item the entry is or lies in. Told: a name only on the source side that the target folder
// now resolves to an entry (under another spelling on a drive that ignores letter case); inside a folder
// the copy makes on such a drive, a second name the drive takes for an earlier one; a file to replace on
// a drive without a trash. Only looks: nothing is written on either side, and the folders the copy would
// make are walked only on a drive that ignores letter case.
Result<Json, Rejection> copyCheck(AppState&, Arguments&);

}
