#include "platform/fs/os_error.h"

#include <cstring>

namespace foldmatch::platform {

std::string describeOsError(int code)
{
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    char const* text = ::strerror_r(code, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(code) + ")";
}

}
