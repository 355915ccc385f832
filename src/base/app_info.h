#pragma once

#include <string_view>

namespace foldmatch {

inline constexpr std::string_view APP_NAME = "Foldmatch";
inline constexpr std::string_view APP_VERSION = "0.1.0";
inline constexpr std::string_view COPYRIGHT_LINE = "Copyright \u00a9 2026 The Foldmatch developers";

}
