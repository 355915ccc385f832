#pragma once

#include "commands/rejection.h"

#include <cstdint>

namespace foldmatch::commands {

// What a build can do beyond comparing and reporting. A command that needs a capability the build lacks
// is refused before it touches anything, with the build's own sentence for it (platform/desktop/words.h).
enum class Capability : std::uint8_t {
    None = 0,
    FileActions = 1, // copy, delete, the trash, the file manager's calls, synchronization
    FileDifferences = 2, // the differences view of two files
};

// This build's capabilities as a set of Capability bits: capabilities_posix.cpp or capabilities_windows.cpp.
extern std::uint8_t const BUILD_CAPABILITIES;

// Always true for Capability::None.
bool buildCan(Capability);

// What a command that needs `needed` answers in a build without it.
Rejection lacking(Capability needed);

}
