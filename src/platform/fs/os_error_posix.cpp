#include "platform/fs/os_error.h"

#include <cerrno>
#include <cstring>

namespace foldmatch::platform {

int const INVALID_ARGUMENT_CODE = EINVAL;

std::string osReasonText(int code)
{
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    return ::strerror_r(code, buffer, sizeof buffer);
}

std::string describeOsError(int code)
{
    return osReasonText(code) + " (os error " + std::to_string(code) + ")";
}

}
