#pragma once

#include "engine/walk_node.h"

#include <string>

namespace foldmatch::engine {

// What a person reads about an item that could not be read: which side failed, or that neither could be
// read, and the system's reason ("The left folder could not be read: Permission denied"). `folder`: the
// item is a folder on every side it exists on, else a pair of files. Empty when nothing failed.
std::string unreadableText(ItemError error, bool folder);

}
