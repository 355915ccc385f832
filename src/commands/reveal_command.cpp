/*
 * Shows one item of the stored comparison in the file manager. Its path and whether it is a folder
 * are copied out in an inner block, so the access to the result ends before the file manager is
 * called.
 */
#include "commands/action_commands.h"

#include "base/messages.h"
#include "commands/action_run.h"
#include "commands/side_paths.h"
#include "platform/desktop/file_manager.h"
#include "platform/desktop/shell_error.h"
#include "platform/desktop/words.h"
#include "platform/log.h"

namespace foldmatch::commands {

using engine::NodeId;
using engine::Side;

Result<Json, Rejection> reveal(AppState& state, Arguments& args)
{
    std::uint64_t generation = TRY(args.generation());
    NodeId id = TRY(args.id());
    Side side = TRY(args.side("side"));
    std::optional<std::string> path;
    bool folder = false;
    {
        ResultAccess access = TRY(currentResult(*state.result, generation));
        engine::ResultTree const& tree = access->tree;
        engine::WalkNode const* node = tree.find(id);
        // An unknown id is refused as stale; a known item that is absent on this side gets a
        // message below.
        if (!node)
            return Rejection(Refusal::Stale);
        // side() gives null for an absent side, so it is tested before isDir is read.
        folder = node->side(side) && node->side(side)->isDir;
        path = existingSidePath(tree, id, side);
    }
    if (!path)
        return actionMessage(messages::ITEM_MISSING, sideText(side));
    auto shown = platform::showInFileManager(*path, folder);
    if (!shown) {
        platform::logLine("ERROR: reveal failed: " + platform::logSafe(platform::formatShellError(shown.error())));
        return actionMessage(platform::WORDS.fileManagerNotStarted, platform::describeShellError(shown.error()));
    }
    return Json(nullptr);
}

}
