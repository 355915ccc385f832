#pragma once

#include <cstdint>
#include <string>

namespace foldmatch::platform {

// "%Y-%m-%d %H:%M:%S" in the computer's time zone.
std::string localTimeText(std::int64_t millisecondsSince1970);

}
