#pragma once

#include <cstdint>
#include <string>

namespace foldmatch::platform {

class ActionProgress;

// Entries and bytes (of regular files) in the tree of `path`, the top included, reached from the compared
// root `root` with the walk's own step down, so never through a link or into a mount; an entry that
// cannot be read counts as one item of 0 bytes. With `progress`, a stop it asks for is seen between
// entries, also deep inside a folder, and ends the count at once with what was counted so far.
struct TreeCount {
    std::uint64_t items = 0;
    std::uint64_t bytes = 0;
};
// Whether the count needs the bytes: without them only folders are looked at (the listing tells an
// entry's type), so a tree of many files is counted without a call per file.
enum class CountBytes { No, Yes };
TreeCount countTree(std::string const& root, std::string const& path, ActionProgress const* progress = nullptr,
    CountBytes = CountBytes::Yes);

// Whether the entry `path` itself is there, reached from the compared root `root` as the walk reaches it
// (no folder on the way is a link or another mount).
bool entryReachable(std::string const& root, std::string const& path);

}
