#pragma once

#include "base/result.h"
#include "engine/progress.h"
#include "platform/fs/folder.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace foldmatch::engine {

// Bytes read from each file per pass.
inline constexpr std::size_t CONTENT_CHUNK = 262144;

enum class ContentVerdict { Same, Different };

// Reads two equally sized files side by side and stops at the first chunk that differs. Fails when a
// file cannot be opened or read, or with "cancelled" once the stop flag is seen before a pass.
Result<ContentVerdict> compareContents(std::string const& leftPath, std::string const& rightPath, ProgressShared& progress);

// The same for two files named inside open folders, opened without following a link.
Result<ContentVerdict> compareContents(platform::Folder const& leftFolder, std::string_view leftName,
    platform::Folder const& rightFolder, std::string_view rightName, ProgressShared& progress);

}
