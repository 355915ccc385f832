#pragma once

// What the portable path rules (paths.cpp) ask of the system; each backend (paths_posix.cpp,
// paths_windows.cpp) answers them.

#include <optional>
#include <string>

namespace foldmatch::platform::os {

// The user's home folder, absolute; nothing where the system has no such notion or it is unknown.
std::optional<std::string> homeFolder();

// The Windows system's full form of a path joined onto the working folder (GetFullPathNameW: "." and
// ".." taken, "/" turned into "\", trailing dots and spaces of a step dropped); nothing where it fails or
// the system is no Windows.
std::optional<std::string> windowsFullPath(std::string const& path);

}
