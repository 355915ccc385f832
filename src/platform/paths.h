#pragma once

#include "base/result.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace foldmatch::platform {

// Joins relative paths shown to the user and builds child paths.
#ifdef _WIN32
inline constexpr char PATH_SEPARATOR = '\\';
inline constexpr std::string_view PATH_SEPARATOR_TEXT = "\\";
#else
inline constexpr char PATH_SEPARATOR = '/';
inline constexpr std::string_view PATH_SEPARATOR_TEXT = "/";
#endif

// Longest folder argument accepted, in characters.
inline constexpr std::size_t MAX_PATH_CHARS = 32767;

std::string joinPath(std::string_view parent, std::string_view name);

// A folder path typed or passed by the user for one side ("left" or "right"): trimmed of white space and
// of leading and trailing double quotes. Fails with the platform's "Enter a full {side} folder path …"
// text (words.h) when it is empty, begins with "-", holds a NUL byte, is longer than MAX_PATH_CHARS
// characters or is not absolute. "~" and "~/..." expand to the home folder.
Result<std::string> validateFolderArgument(std::string_view text, std::string_view sideWord);

// A folder argument of a program's command line: like validateFolderArgument, but a relative path ("."
// "..", "sub/dir") first names the folder it names in a shell started in `workingFolder` (absolute, as
// workingFolder() gives it). Leading "." and ".." steps are taken on `workingFolder` itself; a ".." after
// a named step is left in the path for the system to resolve, which follows links as the shell would.
// The page's typed paths do not come here: they must be absolute.
Result<std::string> validateCommandLineFolder(std::string_view text, std::string_view sideWord, std::string_view workingFolder);

// The process's working folder, links resolved (getcwd). Fails when it was removed or cannot be read.
Result<std::string> workingFolder();

}
