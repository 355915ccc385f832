#pragma once

// What the portable part of the folder module (folder.cpp) asks of the system; each backend
// (folder_posix.cpp, folder_windows.cpp) answers them for the handles it gives FileReader.

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace foldmatch::platform::os {

void closeFile(std::intptr_t handle);

// Up to `buffer.size()` bytes at the file's position (an interrupted read is retried); 0 at the end.
Result<std::size_t> readFile(std::intptr_t handle, std::span<std::byte> buffer);

}
