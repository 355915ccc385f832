/*
 * Puts the paths of selected tree items, or a plain text, on the clipboard through the front end.
 * Both commands read their arguments first, so a malformed call fails before the clipboard is
 * touched. A clipboard failure is logged in one wording and answered in another.
 */
#include "commands/action_commands.h"

#include "base/messages.h"
#include "commands/action_run.h"
#include "commands/side_paths.h"
#include "platform/desktop/shell_error.h"
#include "platform/log.h"

namespace foldmatch::commands {

using engine::NodeId;
using engine::Side;

Result<Json, Rejection> clipboardItems(AppState& state, FrontEnd& front, Arguments& args)
{
    std::uint64_t generation = TRY(args.generation());
    std::vector<NodeId> ids = TRY(args.ids());
    Side side = TRY(args.side("side"));
    bool cut = TRY(args.flag("cut"));
    SideSelection selection = TRY(resolveSelection(state, generation, ids, side));
    // Returning here keeps an empty list from being handed to the clipboard when no selected item
    // resolved on that side.
    if (selection.resolution.items.empty())
        return actionMessage(messages::NONE_EXIST, sideText(side));
    std::vector<std::string> paths = takePaths(selection.resolution);
    auto placed = front.setFileClipboard(paths, cut ? ClipboardMode::Cut : ClipboardMode::Copy);
    if (!placed) {
        platform::logLine("ERROR: clipboard failed: " + platform::logSafe(platform::formatShellError(placed.error())));
        return actionMessage(messages::CLIPBOARD_FAILED, platform::describeShellError(placed.error()));
    }
    ActionOutcome outcome;
    // Counts the paths placed on the clipboard; items left out while resolving are reported
    // separately as skipped.
    outcome.done = paths.size();
    outcome.skipped = selection.resolution.skipped;
    return toJson(outcome);
}

Result<Json, Rejection> clipboardText(FrontEnd& front, Arguments& args)
{
    std::string text = TRY(args.text("text"));
    auto placed = front.setTextClipboard(text);
    if (!placed) {
        platform::logLine("ERROR: clipboard failed: " + platform::formatShellError(placed.error()));
        return actionMessage(messages::CLIPBOARD_FAILED, platform::describeShellError(placed.error()));
    }
    // Success has nothing to count here, so the answer is JSON null.
    return Json(nullptr);
}

}
