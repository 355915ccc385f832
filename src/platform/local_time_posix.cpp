/*
 * Formats a millisecond count as local date and time, giving empty text when the conversion to
 * local time fails.
 */
#include "platform/local_time.h"

#include <ctime>

namespace foldmatch::platform {

std::string localTimeText(std::int64_t millisecondsSince1970)
{
    // Drops the milliseconds: 1999 becomes 1.
    std::time_t seconds = static_cast<std::time_t>(millisecondsSince1970 / 1000);
    std::tm local{};
    if (!::localtime_r(&seconds, &local))
        return {};
    char text[32];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, n);
}

}
