#pragma once

#include "commands/app_state.h"
#include "commands/front_end.h"
#include "platform/fs/action_progress.h"
#include "platform/fs/folder.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foldmatch::commands {

inline constexpr std::string_view ACTION_PROGRESS_EVENT = "action-progress";

// What copy_across, delete_items, clipboard_items and sync resolve with. `done` counts what was handed
// on, not what succeeded.
struct ActionOutcome {
    std::uint64_t done = 0;
    std::uint64_t skipped = 0;
    bool aborted = false;
    std::optional<std::string> error;
    std::optional<engine::DiffNode> root;
    std::optional<std::string> action; // the id of its journal record, which the undo takes
};

Json toJson(ActionOutcome const&);

// The file action's message `text` with `value` filled in, as the command's rejection.
Error actionMessage(std::string_view text, std::string_view value);

// What the comparison stored of a side, in the form the file actions check an entry against.
inline platform::FileMeta fileMeta(engine::EntryMeta const& meta) { return {meta.isDir, meta.size, meta.modified}; }

// The part of a file action (copy, delete, synchronize) after its resolution and early checks.
struct ActionPlan {
    std::uint64_t generation = 0;
    std::uint64_t done = 0;
    std::uint64_t skipped = 0;
    std::vector<engine::NodeId> refreshIds;
    // Whether the comparison `generation` covers what the action touched, to be compared again.
    bool refresh = true;
    std::string_view incompleteMessage;
    // How the action's journal record names it ("copy", "delete", "delete-permanently", "sync", "undo"),
    // and the two compared roots.
    std::string_view journalKind;
    std::string leftRoot;
    std::string rightRoot;
    std::function<platform::ActionRun(platform::ActionProgress&)> work;
    std::function<void(platform::ActionRun const&)> writeLog;
};

// Whether the item `id` on `side`, the entry `name` of the open `parent` (`path`), is still what the
// comparison showed (a folder entry by entry), before it is trashed (`toTrash`: holding no mount point
// either) or removed whole; the caller holds the result. Fails naming what changed.
Result<void> itemAsCompared(engine::ResultTree const& tree, engine::NodeId id, engine::Side side,
    platform::Folder const& parent, std::string const& name, std::string const& path, bool toTrash);

// Takes the busy flag ("BUSY" when taken), runs `work` on a worker of its own while action-progress
// reports it and cancel_action can stop it, writes the log lines, compares the touched folders again
// and answers with the outcome. Any thread but the window's.
Result<ActionOutcome, Rejection> runAction(AppState& state, FrontEnd& front, ActionPlan plan);

}
