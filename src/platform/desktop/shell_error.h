#pragma once

#include "base/result.h"

#include <string>

namespace foldmatch::platform {

// A desktop service's failure (a GError's message, domain and code, or a failure without a domain such
// as a front end without a window) as the user reads it: the message, trailing white space removed.
std::string describeShellError(Error const&);
// What the log gets: the description, then "(domain code)" when there is a domain.
std::string formatShellError(Error const&);

// The failure of a desktop service call that has no GError behind it.
inline Error shellError(std::string message) { return Error{0, std::move(message), {}}; }

}
