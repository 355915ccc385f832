#pragma once

#include <cstdint>
#include <string>

namespace foldmatch::platform {

// Entries and bytes (of regular files) in the tree of `path`, the top included, reached from the compared
// root `root` with the walk's own step down, so never through a link or into a mount; an entry that
// cannot be read counts as one item of 0 bytes.
struct TreeCount {
    std::uint64_t items = 0;
    std::uint64_t bytes = 0;
};
TreeCount countTree(std::string const& root, std::string const& path);

}
