#pragma once

#include "commands/app_state.h"
#include "commands/arguments.h"
#include "commands/front_end.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foldmatch::commands {

inline constexpr std::string_view ACTION_PROGRESS_EVENT = "action-progress";

// One selected item that exists on the side an action works on.
struct ResolvedItem {
    engine::NodeId id = 0;
    std::string path;
};

struct Resolution {
    std::vector<ResolvedItem> items; // ascending ids
    std::uint64_t skipped = 0;       // outermost selected items without a path on the side
};

// What copy_across, delete_items and clipboard_items resolve with. `done` counts what was handed on, not
// what succeeded.
struct ActionOutcome {
    std::uint64_t done = 0;
    std::uint64_t skipped = 0;
    bool aborted = false;
    std::optional<std::string> error;
    std::optional<engine::DiffNode> root;
};

Json toJson(ActionOutcome const&);

// The item's path on `side` when it exists there according to the stored tree. The caller holds the
// result lock.
std::optional<std::string> existingSidePath(engine::ResultTree const&, engine::NodeId, engine::Side);
// The nearest folder above `id` that exists on `side` (the one a copy there makes its way into, and
// compares again afterwards), or nothing when the stored tree no longer leads to one. The caller holds
// the result lock.
std::optional<engine::NodeId> nearestFolderOnSide(engine::ResultTree const&, engine::NodeId id, engine::Side);
// The outermost given ids that exist on `side`, and how many of the outermost ones do not. The caller
// holds the result lock.
Resolution resolveOnSide(engine::ResultTree const&, std::vector<engine::NodeId> const& ids, engine::Side);

// Task commands, on any thread but the window's.
Result<Json, Rejection> copyAcross(AppState&, FrontEnd&, Arguments&);
Result<Json, Rejection> deleteItems(AppState&, FrontEnd&, Arguments&);
// After "NO_RECYCLE_BIN": the ids, among the outermost selected items present on the side, of those whose
// volume has no trash (ascending), so that the page asks about a permanent delete of these only.
Result<Json, Rejection> noTrashItems(AppState&, Arguments&);
Result<Json, Rejection> clipboardItems(AppState&, FrontEnd&, Arguments&);
// Puts the page's text (the report) on the clipboard; null once it is there.
Result<Json, Rejection> clipboardText(FrontEnd&, Arguments&);
Result<Json, Rejection> reveal(AppState&, Arguments&);
Result<Json, Rejection> properties(AppState&, Arguments&);
Result<Json, Rejection> pickFolder(FrontEnd&, Arguments&);
// At once: asks the running copy or delete to stop at its next file. Never fails.
Result<Json, Rejection> cancelAction(AppState&);

}
