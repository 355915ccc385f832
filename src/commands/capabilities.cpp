/*
 * Tests a capability against this build's bit set and supplies the refusal text for a missing one.
 */
#include "commands/capabilities.h"

#include "platform/desktop/words.h"

#include <string>

namespace foldmatch::commands {

bool buildCan(Capability capability)
{
    // Comparing with the needed bits, not with zero, lets None pass: 0 & 0 equals 0.
    // FileDifferences (2) passes in a set of 3 and fails in a set of 0.
    return (BUILD_CAPABILITIES & static_cast<std::uint8_t>(capability)) == static_cast<std::uint8_t>(capability);
}

Rejection lacking(Capability needed)
{
    switch (needed) {
    case Capability::None: break;
    case Capability::FileActions: return Rejection::message(std::string(platform::WORDS.fileActionsMissing));
    case Capability::FileDifferences: return Rejection::message(std::string(platform::WORDS.fileDifferencesMissing));
    }
    return Rejection::message({});
}

}
