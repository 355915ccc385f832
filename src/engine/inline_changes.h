#pragma once

// The inline changes of file_diff: what differs within paired changed lines. Only the file_diff sources
// include this.

#include "engine/file_diff.h"

namespace foldmatch::engine::diff_detail {

// Paired changed lines are cut into tokens (a run of letters, digits, '_' and non-ASCII
// characters; a run of blanks; any other single character), the token lists are diffed with the same
// library, and neighbouring changed tokens (with blanks between them) become one range.
//
// In each run of left lines followed by right lines, the first left line is paired with the first right
// line, the second with the second, and so on; the rest have no ranges. Needs initLibrary() done.
void pairChangedLines(DiffHunk& hunk);

}
