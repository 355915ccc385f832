#pragma once

// Text and path forms of the Windows backend only: the engine keeps names and paths as UTF-8, the
// system takes UTF-16.

#include <string>
#include <string_view>

namespace foldmatch::platform {

// UTF-8 to UTF-16; ill-formed bytes become U+FFFD.
std::wstring toWide(std::string_view utf8);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD, so every name the system lists has a valid
// UTF-8 form.
std::string fromWide(std::wstring_view utf16);

// The extended-length form ("\\?\C:\..." or "\\?\UNC\server\share\...") of an absolute path, made
// absolute and free of "." and ".." first, so that paths past 260 characters reach the system whole.
// Forward slashes count as separators. A path that is already in that form is kept as it is.
std::wstring extendedPath(std::string_view utf8);

// `path` (extended-length or plain) in the plain form users type: "\\?\C:\x" gives "C:\x",
// "\\?\UNC\s\x" gives "\\s\x".
std::wstring plainPath(std::wstring_view path);

}
