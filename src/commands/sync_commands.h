#pragma once

#include "commands/action_run.h"
#include "commands/app_state.h"
#include "commands/arguments.h"
#include "commands/front_end.h"
#include "engine/sync_plan.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace foldmatch::commands {

// Rows a dry run lists at most; the counts always cover the whole plan.
inline constexpr std::size_t SYNC_PLAN_ROWS = 1000;

// The plan's name for an action: "copy", "replace", "remove" or "skip".
std::string_view syncActionName(engine::SyncAction);
// How the plan names why a row is skipped ("typeMismatch", "unreadable", "notListed", "sameTime").
std::string_view skipReasonName(engine::SkipReason);

// The dry run's answer: the counts (the skipped ones also by reason), then up to `rows` steps as
// {"relPath", "action", and "side" (copied from, or removed from) or, when skipped, "reason"}. The caller holds
// the result lock.
Json planJson(engine::ResultTree const&, engine::SyncPlan const&, std::size_t rows = SYNC_PLAN_ROWS);

// The statuses a synchronization acts on when the request names none.
inline constexpr engine::FilterMask DEFAULT_SYNC_FILTER = engine::BIT_DIFFERENT | engine::BIT_ONLY_LEFT | engine::BIT_ONLY_RIGHT;

// A synchronization of the selected `ids` of the stored comparison `generation`.
struct SyncRequest {
    std::uint64_t generation = 0;
    std::vector<engine::NodeId> ids;
    engine::SyncFrom from = engine::SyncFrom::Left;
    bool mirror = false; // not with SyncFrom::Newer
    engine::FilterMask filter = DEFAULT_SYNC_FILTER;
};

// The plan carried out: copies, replaced files and removed items through the trash, each item checked on
// disk first against what was compared. Without a step to take nothing is run and the outcome holds the
// stored root. Refused with "STALE" for another generation, "NO_RECYCLE_BIN" when a file to replace or
// remove lies on a volume without a trash, "BUSY", or the message of a build without file actions. Any
// thread but the window's; the sync command and foldmatch-cli --sync both come here.
Result<ActionOutcome, Rejection> runSync(AppState&, FrontEnd&, SyncRequest const&);

// Task command `sync`: with "dryRun" the plan, else runSync's outcome. Any thread but the window's.
Result<Json, Rejection> syncItems(AppState&, FrontEnd&, Arguments&);

}
