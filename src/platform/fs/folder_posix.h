#pragma once

// The POSIX backend's open folder, for its file actions (copy, removal, trash, counting).

#include "platform/fs/folder.h"

#include <cstdint>
#include <unistd.h>

namespace foldmatch::platform {

struct NativeFolder {
    NativeFolder(int fd, std::uint64_t device, std::uint64_t mountId) : fd(fd), device(device), mountId(mountId) {}
    NativeFolder(NativeFolder const&) = delete;
    NativeFolder& operator=(NativeFolder const&) = delete;
    ~NativeFolder() { ::close(fd); }

    int fd; // path-only (O_PATH): reaches the entries, takes none of the calls that read or change the folder
    std::uint64_t device; // of the compared tree it was reached in, to tell a mount below from a folder
    std::uint64_t mountId; // the mount it lies on (0 where the kernel does not say), for bind mounts
};

}
