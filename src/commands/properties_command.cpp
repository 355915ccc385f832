#include "commands/action_commands.h"

#include "base/messages.h"
#include "commands/action_run.h"
#include "commands/side_paths.h"
#include "platform/desktop/file_manager.h"
#include "platform/desktop/shell_error.h"
#include "platform/fs/count.h"
#include "platform/log.h"

namespace foldmatch::commands {

using engine::NodeId;
using engine::Side;

Result<Json, Rejection> properties(AppState& state, Arguments& args)
{
    std::uint64_t generation = TRY(args.generation());
    NodeId id = TRY(args.id());
    Side side = TRY(args.side("side"));
    std::optional<std::string> path;
    std::string root;
    {
        ResultAccess access = TRY(currentResult(*state.result, generation));
        path = existingSidePath(access->tree, id, side);
        root = sideRoot(access->tree, side);
    }
    if (!path)
        return actionMessage(messages::ITEM_MISSING, sideText(side));
    // The file manager answers at once and shows its dialog later: asked for an entry that is no longer
    // there (or is only reached through a link now), it reports nothing, so that failure is found here.
    // Both failures are told, as Open's are; only a reply that did not come in time is not, as the dialog
    // may still follow it.
    std::string failed = "ERROR: properties dialog failed for " + platform::logSafe(*path);
    if (!platform::entryReachable(root, *path)) {
        platform::logLine(failed);
        return actionMessage(messages::PROPERTIES_FAILED, std::string(messages::ITEM_GONE));
    }
    if (auto shown = platform::showItemProperties(*path); !shown) {
        platform::logLine(failed + ": " + platform::logSafe(platform::formatShellError(shown.error())));
        if (!platform::isLateReply(shown.error()))
            return actionMessage(messages::PROPERTIES_FAILED, platform::describeShellError(shown.error()));
    }
    return Json(nullptr);
}

}
