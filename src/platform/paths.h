#pragma once

#include "base/result.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foldmatch::platform {

// Whose rules a path follows. The rules themselves are portable (paths.cpp), so that the Windows ones
// are tested on every system; the program uses its own system's style.
enum class PathStyle { Posix, Windows };

// This system's style and the separator it joins relative paths shown to the user and child paths with
// ("/" or "\"); defined by paths_posix.cpp or paths_windows.cpp.
extern PathStyle const NATIVE_PATH_STYLE;
extern char const PATH_SEPARATOR;
extern std::string_view const PATH_SEPARATOR_TEXT;

// Longest folder argument accepted, in characters.
inline constexpr std::size_t MAX_PATH_CHARS = 32767;

// Whether `c` separates the steps of a path: "/" in the Posix style; "\" and "/" in the Windows style.
bool isPathSeparator(char c, PathStyle style = NATIVE_PATH_STYLE);

// Whether `path` is absolute: begins with "/" in the Posix style; a drive letter with a root ("C:\...")
// or a UNC path ("\\server\share...", "\\?\...") in the Windows style.
bool isAbsolutePath(std::string_view path, PathStyle style = NATIVE_PATH_STYLE);

// `name` appended to `parent` with the style's separator, unless `parent` already ends with one.
std::string joinPath(std::string_view parent, std::string_view name, PathStyle style = NATIVE_PATH_STYLE);

// The names that lead from the compared root `root` to `path`; nothing when `path` does not lie below
// `root` or a step is "." or "..". The root itself gives no names.
std::optional<std::vector<std::string>> namesBelow(std::string const& root, std::string const& path,
    PathStyle style = NATIVE_PATH_STYLE);

// A folder path typed or passed by the user for one side ("left" or "right"): trimmed of white space and
// of leading and trailing double quotes. Fails with the platform's "Enter a full {side} folder path …"
// text (words.h) when it is empty, begins with "-", holds a NUL byte, is longer than MAX_PATH_CHARS
// characters or is not absolute. In the Posix style "~" and "~/..." expand to the home folder; in the
// Windows style a drive alone ("C:") becomes its root ("C:\").
Result<std::string> validateFolderArgument(std::string_view text, std::string_view sideName,
    PathStyle style = NATIVE_PATH_STYLE);

// A folder argument of a program's command line: like validateFolderArgument, but a relative path ("."
// "..", "sub/dir") first names the folder it names in a shell started in `workingFolder` (absolute, as
// workingFolder() gives it). In the Posix style leading "." and ".." steps are taken on `workingFolder`
// itself; a ".." after a named step is left in the path for the system to resolve, which follows links
// as the shell would. In the Windows style the system's own full-path call takes the steps (only a
// Windows system has it: elsewhere a relative path in that style is refused), and a drive without a root
// ("C:Data") or a root without a drive ("\Data") is not taken. The page's typed paths do not come here:
// they must be absolute.
Result<std::string> validateCommandLineFolder(std::string_view text, std::string_view sideName,
    std::string_view workingFolder, PathStyle style = NATIVE_PATH_STYLE);

// The process's working folder, links resolved (getcwd). Fails when it was removed or cannot be read.
Result<std::string> workingFolder();

}
