#pragma once

#include <string>

namespace foldmatch::platform {

// The failure of a desktop service call: a GError's message, domain and code, or a failure that has no
// domain (a front end without a window, say).
struct ShellError {
    std::string message;
    std::string domain; // empty when the failure has no GError behind it
    int code = 0;
};

// What the user reads: the message, trailing white space removed.
std::string describeShellError(ShellError const&);
// What the log gets: the description, then "(domain code)" when there is a domain.
std::string formatShellError(ShellError const&);

}
