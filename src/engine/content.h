#pragma once

#include "base/result.h"
#include "engine/progress.h"
#include "engine/walk_node.h"
#include "platform/fs/folder.h"

#include <cstddef>
#include <string_view>

namespace foldmatch::engine {

// Bytes read from each file per pass.
inline constexpr std::size_t CONTENT_CHUNK = 262144;

enum class ContentVerdict { Same, Different };

// Reads two equally sized files named inside open folders (opened without following a link) side by
// side and stops at the first chunk that differs. Fails with the errno of each side whose file cannot be
// opened (both are tried, so a pair unreadable on both sides says so) or read, or with ECANCELED on both
// sides once the stop flag is seen before a pass.
Result<ContentVerdict, ItemError> compareContents(platform::Folder const& leftFolder, std::string_view leftName,
    platform::Folder const& rightFolder, std::string_view rightName, ProgressShared& progress);

}
