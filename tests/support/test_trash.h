#pragma once

#include "temp_tree.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace foldmatch::test {

// The user's trash of a test process: $XDG_DATA_HOME points into a temporary folder from before main()
// (GLib reads it once per process), so that nothing a test trashes reaches the real trash. The folder
// lies under /tmp, on the home folder's file system, so that GIO uses this trash for files in a TempTree.
class TestTrash {
public:
    TestTrash()
    {
        m_tree.mkdir("data");
        ::setenv("XDG_DATA_HOME", m_tree.path("data").c_str(), 1);
    }
    // Where trashed entries land, by their name.
    std::string files() const { return m_tree.path("data/Trash/files"); }

private:
    TempTree m_tree;
};

inline TestTrash const TEST_TRASH;

// The whole content of a file; empty when it cannot be read.
inline std::string readFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether the entry itself (not a link's target) is there.
inline bool exists(std::string const& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}
