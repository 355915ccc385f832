#pragma once

#include "temp_tree.h"

#include <cstdlib>
#include <string>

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

}
