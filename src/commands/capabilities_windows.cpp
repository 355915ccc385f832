#include "commands/capabilities.h"

namespace foldmatch::commands {

// The file actions and the differences view are not in the Windows build yet.
std::uint8_t const BUILD_CAPABILITIES = static_cast<std::uint8_t>(Capability::None);

}
