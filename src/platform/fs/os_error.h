#pragma once

#include "base/result.h"

#include <string>

namespace foldmatch::platform {

// The system's code for an invalid argument (EINVAL, ERROR_INVALID_PARAMETER).
extern int const INVALID_ARGUMENT_CODE;

// The system's text for an errno value alone ("Permission denied").
std::string osReasonText(int code);

// The system's text for an errno value, with " (os error N)".
std::string describeOsError(int code);

// That text with the code, as an Error.
inline Error osError(int code) { return Error{code, describeOsError(code)}; }

// "{path}: {the system's text}", for a failure that must say where it happened.
inline Error osErrorAt(std::string const& path, int code) { return Error{code, path + ": " + describeOsError(code)}; }

}
