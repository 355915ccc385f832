#pragma once

// The engine's data model: status names and summaries, the packed side metadata, the item with its
// child list and name store, and the tree of a comparison's items.
#include "engine/result_tree.h"
#include "engine/side_metas.h"
#include "engine/status.h"
#include "engine/walk_node.h"
