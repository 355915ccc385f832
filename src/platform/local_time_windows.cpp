#include "platform/local_time.h"

#include <ctime>

namespace foldmatch::platform {

std::string localTimeText(std::int64_t millisecondsSince1970)
{
    // The C runtime's local time follows the system's time zone (or TZ when it is set).
    __time64_t seconds = millisecondsSince1970 / 1000;
    std::tm local{};
    if (::_localtime64_s(&local, &seconds) != 0)
        return {};
    char text[32];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, n);
}

}
