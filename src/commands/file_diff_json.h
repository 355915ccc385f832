#pragma once

#include "commands/json_forms.h"
#include "engine/file_diff.h"

namespace foldmatch::commands {

// The answer of `file_diff`: binary, firstDifference, left, right, hunks, truncated, in that order.
Json toJson(engine::FileDiff const&);
Json toJson(engine::FileSide const&);

}
