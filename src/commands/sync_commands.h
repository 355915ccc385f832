#pragma once

#include "commands/app_state.h"
#include "commands/arguments.h"
#include "commands/front_end.h"
#include "engine/sync_plan.h"

#include <cstddef>
#include <string_view>

namespace foldmatch::commands {

// Rows a dry run lists at most; the counts always cover the whole plan.
inline constexpr std::size_t SYNC_PLAN_ROWS = 1000;

// The plan's word for an action: "copy", "replace", "remove" or "skip".
std::string_view syncActionWord(engine::SyncAction);

// The dry run's answer: the counts, then up to `rows` steps as {"relPath", "action"}. The caller holds
// the result lock.
Json planJson(engine::ResultTree const&, engine::SyncPlan const&, std::size_t rows = SYNC_PLAN_ROWS);

// Task command `sync`: with "dryRun" the plan, else the plan carried out (copies, replaced files and
// removed items through the trash, each item checked on disk first against what was compared) and
// answered as an ActionOutcome. Any thread but the window's.
Result<Json, Rejection> syncItems(AppState&, FrontEnd&, Arguments&);

}
