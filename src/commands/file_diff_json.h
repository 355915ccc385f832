#pragma once

#include "commands/json_forms.h"
#include "engine/file_diff.h"

namespace foldmatch::commands {

// The answer of `file_diff`: binary, firstDifference, left, right, hunks, truncated, in that order. The
// rvalue form moves the lines' texts into the JSON instead of copying them (up to twice 64 MiB).
Json toJson(engine::FileDiff const&);
Json toJson(engine::FileDiff&&);
Json toJson(engine::FileSide const&);

}
