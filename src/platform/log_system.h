#pragma once

// What the portable log (log.cpp) asks of the system; each backend (log_posix.cpp, log_windows.cpp)
// answers them. `folder` is the log folder as logFolder() gives it, `name` a file directly inside it.

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace foldmatch::platform::os {

// The environment variable's value; empty when it is not set.
std::string environmentValue(char const* name);

// Where per-user state lives when LOCALAPPDATA is not set ($XDG_STATE_HOME, else ~/.local/state); empty
// where the system has no such place.
std::string userStateFolder();

// The temporary folder, without a trailing separator.
std::string temporaryFolder();

// The folder and the folders above it; fails unless it exists afterwards.
Result<void> makeLogFolder(std::string const& folder);

// Held from the size check through the rotation to the append, so that of two processes that see the
// log past the limit only the first rotates it. Where the system or the file system has no such lock,
// holding it does nothing and the line is still written. Released when destroyed.
class LogFolderLock {
public:
    explicit LogFolderLock(std::string const& folder);
    ~LogFolderLock();
    LogFolderLock(LogFolderLock const&) = delete;
    LogFolderLock& operator=(LogFolderLock const&) = delete;

private:
    std::intptr_t m_handle = -1;
};

// The size of the file `name`; nothing when it cannot be read (it does not exist yet).
std::optional<std::uint64_t> fileSize(std::string const& folder, std::string_view name);

// Renames `from` to `to`, replacing what `to` names.
Result<void> renameReplacing(std::string const& folder, std::string_view from, std::string_view to);

// Appends `data` at the end of `name`, made when missing, whatever other processes append meanwhile.
struct AppendFailure {
    bool opening = false; // the file could not be opened (nothing was written)
    Error error;
};
Result<void, AppendFailure> appendToFile(std::string const& folder, std::string_view name, std::string_view data);

}
