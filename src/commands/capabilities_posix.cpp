/*
 * Sets both capability bits for this build: 1 | 2 = 3.
 */
#include "commands/capabilities.h"

namespace foldmatch::commands {

std::uint8_t const BUILD_CAPABILITIES =
    static_cast<std::uint8_t>(Capability::FileActions) | static_cast<std::uint8_t>(Capability::FileDifferences);

}
