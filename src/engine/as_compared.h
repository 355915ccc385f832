#pragma once

#include "base/result.h"
#include "engine/model.h"
#include "engine/walk_node.h"
#include "platform/fs/folder.h"

#include <string>

namespace foldmatch::engine {

// Whether the folder `name` in the open `parent` still holds, on `side`, what the comparison showed of
// `node` there, before a delete or a synchronization removes it whole: every entry the comparison lists
// (with its ignore patterns) under the same name and of the same kind, a file also with the same size and
// time, and nothing else; and, with `refuseMounts` (a move to the trash, which would take the other volume
// in), no mount point anywhere below (a permanent removal leaves what is mounted alone by itself).
// A folder that could not be read when compared and still cannot is as it was. Fails with
// "{path}: changed since the comparison" for the first entry that differs (`path` names the folder), or
// "{path}: holds the mount point {mount}, …". Costs about one listing of the subtree.
Result<void> folderAsCompared(platform::Folder const& parent, std::string const& name, WalkNode const& node, Side side,
    CompareOptions const& options, std::string const& path, bool refuseMounts);

}
