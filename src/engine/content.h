#pragma once

#include "base/result.h"
#include "engine/progress.h"

#include <cstddef>
#include <string>

namespace foldmatch::engine {

// Bytes read from each file per pass.
inline constexpr std::size_t CONTENT_CHUNK = 262144;

enum class ContentVerdict { Same, Different };

// Reads two equally sized files side by side and stops at the first chunk that differs. Fails when a
// file cannot be opened or read, or with "cancelled" once the stop flag is seen before a pass.
Result<ContentVerdict> compareContents(std::string const& leftPath, std::string const& rightPath, ProgressShared& progress);

}
