/*
 * Lets the user pick the folder for one side and answers with its path, or with null when the
 * picker gave none.
 */
#include "commands/action_commands.h"

#include "base/messages.h"
#include "base/utf8.h"
#include "commands/action_run.h"
#include "platform/desktop/shell_error.h"
#include "platform/fs/folder.h"
#include "platform/log.h"
#include "platform/paths.h"

namespace foldmatch::commands {

using engine::Side;

Result<Json, Rejection> pickFolder(FrontEnd& front, Arguments& args)
{
    Side side = TRY(args.side("side"));
    std::optional<std::string> current = TRY(args.optionalText("current"));
    // The current folder is only a hint. One that fails validation, cannot be looked up or is no
    // folder leaves `start` empty, and the picker opens all the same.
    std::optional<std::string> start;
    if (current) {
        if (auto normal = platform::validateFolderArgument(*current, engine::sideName(side))) {
            auto meta = platform::pathMetadata(normal.value(), platform::FollowLinks::Yes);
            if (meta && meta->isDir)
                start = std::move(normal.value());
        }
    }
    auto chosen = front.pickFolder(messages::fillIn(messages::PICKER_TITLE, engine::sideName(side)), start);
    if (!chosen) {
        platform::logLine("ERROR: folder picker failed: " + platform::formatShellError(chosen.error()));
        return actionMessage(messages::PICKER_FAILED, platform::describeShellError(chosen.error()));
    }
    if (!chosen.value())
        return Json(nullptr);
    // JSON text has to be valid UTF-8, which the bytes of a path need not be.
    return Json(toValidUtf8(*chosen.value()));
}

}
