#include "engine/walk_node.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace foldmatch::engine {

char const* FolderPart::store(std::string_view bytes, std::size_t atLeast)
{
    if (bytes.empty() && atLeast == 0)
        return nullptr;
    if (!names || namesSize - namesUsed < bytes.size() || namesSize - namesUsed < atLeast) {
        // Blocks grow with the folder, so a folder of n names takes O(log n) of them and little slack.
        std::size_t grown = std::min<std::size_t>(64 * 1024, std::max<std::size_t>(64, std::size_t(namesSize) * 2));
        // A reservation is for a whole listing and is taken exactly.
        std::size_t size = atLeast ? std::max(bytes.size(), atLeast) : std::max(bytes.size(), grown);
        if (size > UINT32_MAX - sizeof(char*))
            throw std::length_error("a folder's names exceed 4 GiB");
        char* block = new char[sizeof(char*) + size];
        std::memcpy(block, &names, sizeof(char*));
        names = block;
        namesSize = static_cast<std::uint32_t>(size);
        namesUsed = 0;
    }
    char* at = names + sizeof(char*) + namesUsed;
    if (!bytes.empty())
        std::memcpy(at, bytes.data(), bytes.size());
    namesUsed += static_cast<std::uint32_t>(bytes.size());
    return bytes.empty() ? nullptr : at;
}

void FolderPart::freeNames()
{
    while (names) {
        char* previous;
        std::memcpy(&previous, names, sizeof(char*));
        delete[] names;
        names = previous;
    }
    namesUsed = namesSize = 0;
}

}
