#pragma once

// Taking back a file action from its journal record: the history of the recent actions, and the undo
// of one of them, which is itself an action with a record of its own (so that it can be undone in turn).

#include "base/result.h"
#include "platform/fs/action_progress.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace foldmatch::platform {

// One action as its record tells it.
struct ActionRecord {
    std::string id;
    std::string kind; // "copy", "delete", "delete-permanently", "sync", "undo"
    std::int64_t startedMs = 0;
    std::string left;
    std::string right;
    std::string ended; // "done", "stopped", "failed", "recovered", or "running" while it runs
    std::uint64_t created = 0;
    std::uint64_t replaced = 0;
    std::uint64_t trashed = 0;
    std::optional<std::string> undoes; // the action an undo took back
    std::optional<std::string> undoneBy; // the undo that took this one back (and was not itself undone)
    bool undoable = false;
};

// The recorded actions, newest first.
std::vector<ActionRecord> actionHistory();

// An item the undo left as it is, and why: "changed" (not what the action left there), "gone-from-trash"
// (its trash entry was emptied or changed), "name-taken" (another item has its name now).
struct UndoKept {
    std::string path;
    std::string reason;
};

struct UndoRun {
    ActionRun run;
    std::uint64_t restored = 0;
    std::vector<UndoKept> kept;
};

// The action an undo works on, held (its record locked) from the choice to the end of the undo, so that
// two undoing at once cannot both take it back.
class UndoClaim {
public:
    virtual ~UndoClaim() = default;
    virtual ActionRecord const& record() const = 0;
    // Takes the changes back, newest first, each only where it is still what the action left; the
    // progress's journal (the undo's own record) gets each change the undo makes.
    virtual UndoRun undo(ActionProgress& progress) = 0;
};

// Claims the action `id`, or with an empty id the newest action (not an undo) that can be undone. An
// action undone and then redone lies where the redo left it: its claim takes the newest redo's changes
// back, locking that record, and the undo's own record names that record as the one it undoes. Fails
// with a sentence: "There is no action to undo.", "This action cannot be undone: {why}.", "Another
// Foldmatch is undoing this action."
Result<std::unique_ptr<UndoClaim>> claimUndo(std::string const& id);

}
