#pragma once

#include <string>
#include <string_view>

namespace foldmatch::engine {

// The Unicode default full lower-case mapping of a name (one character may become several), as UTF-8.
// Bytes that are not well-formed UTF-8 are kept as they are, so distinct raw names keep distinct keys.
// Thread-safe.
std::string lowerName(std::string_view name);

}
