/*
 * Turns a command name and its JSON arguments into a call of the matching handler, and its outcome
 * into JSON or a rejection. One constant table holds what is known about each command: commandKind
 * reads the kind from it, so that a caller can choose a thread, and InvokeCommand looks the same
 * row up again to run it. InvokeCommand starts no thread itself. Once the name is found, the
 * arguments, the capability check and the handler follow inside atCommandBoundary, where an
 * exception ends up in escapedException.
 */
#include "commands/dispatcher.h"

#include "base/app_info.h"
#include "base/messages.h"
#include "base/utf8.h"
#include "commands/action_commands.h"
#include "commands/arguments.h"
#include "commands/capabilities.h"
#include "commands/comparison_commands.h"
#include "commands/copy_check_commands.h"
#include "commands/diff_commands.h"
#include "commands/recent_pairs.h"
#include "commands/sync_commands.h"
#include "commands/undo_commands.h"
#include "commands/verify_commands.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <algorithm>
#include <array>

namespace foldmatch::commands {

namespace {

using Handler = Result<Json, Rejection> (*)(AppState&, FrontEnd&, Arguments&);

// `needs`: what the build must be able to do (capabilities.h); a command it cannot run is refused after
// its arguments are read and before its handler runs. file_diff and sync ask themselves, later: file_diff
// once its arguments are checked, sync only when it carries a plan out (a dry run needs the stored
// result alone).
struct Command {
    // Views a literal that lives as long as the program, so passing it on to Arguments::read does
    // not depend on the caller's own text.
    std::string_view name;
    CommandKind kind;
    Capability needs;
    // A plain function pointer: the lambdas in the table convert to it only because they capture
    // nothing. They drop the parameters a command does not take.
    Handler handler;
};

Result<Json, Rejection> appInfo(AppState& state, FrontEnd&, Arguments&)
{
    Json j = Json::object();
    j["name"] = APP_NAME;
    j["version"] = APP_VERSION;
    j["copyright"] = COPYRIGHT_LINE;
    j["pathSeparator"] = platform::PATH_SEPARATOR_TEXT;
    // Only after a start that repaired what an action cut off left: the page tells the person.
    if (!state.repaired.empty()) {
        Json repaired = Json::array();
        for (std::string const& text : state.repaired)
            repaired.push_back(toValidUtf8(text));
        j["repaired"] = std::move(repaired);
    }
    // Cut-off actions that made changes and can still be taken back: the page offers their undo.
    if (!state.interrupted.empty()) {
        // The ids kept in the state are matched against the history as it is now, so an action
        // that has left it or can no longer be undone drops out. When all of them do, the key is
        // still sent, with an empty array.
        Json interrupted = Json::array();
        for (platform::ActionRecord const& record : platform::actionHistory())
            if (record.undoable && std::find(state.interrupted.begin(), state.interrupted.end(), record.id) != state.interrupted.end())
                interrupted.push_back(Json{{"id", record.id}, {"kind", toValidUtf8(record.kind)}});
        j["interrupted"] = std::move(interrupted);
    }
    return j;
}

// Hands the launch pair out once: the exchange leaves a default pair behind, so a page that asks
// again does not get the same folders twice.
Result<Json, Rejection> takeLaunchPair(AppState& state, FrontEnd&, Arguments&)
{
    LaunchPair pair;
    {
        // Held for the swap alone; the JSON is built from the local copy after the lock is
        // released.
        std::lock_guard lock(state.launchPairLock);
        pair = std::exchange(state.launchPair, LaunchPair{});
    }
    // A side without a path becomes null rather than being left out, so the answer has two places,
    // left then right: with only a right path it is [null, "path"].
    auto text = [](std::optional<std::string> const& path) { return path ? Json(toValidUtf8(*path)) : Json(nullptr); };
    return Json::array({text(pair.left), text(pair.right)});
}

// The first row with a matching name wins, so names must be unique. An Immediate handler runs on
// the delivering thread and must not wait; the cancel commands are Immediate so that they get
// through while the task they stop is still running.
constexpr std::array COMMANDS{
    Command{"app_info", CommandKind::Immediate, Capability::None, appInfo},
    Command{"take_launch_pair", CommandKind::Immediate, Capability::None, takeLaunchPair},
    Command{"cancel_compare", CommandKind::Immediate, Capability::None, [](AppState& s, FrontEnd&, Arguments&) { return cancelCompare(s); }},
    Command{"start_compare", CommandKind::Task, Capability::None, startCompare},
    Command{"children", CommandKind::Task, Capability::None, [](AppState& s, FrontEnd&, Arguments& a) { return children(s, a); }},
    Command{"report", CommandKind::Task, Capability::None, [](AppState& s, FrontEnd&, Arguments& a) { return report(s, a); }},
    Command{"save_report", CommandKind::Task, Capability::None, saveReport},
    Command{"verify_contents", CommandKind::Task, Capability::None, verifyContents},
    Command{"cancel_verify", CommandKind::Immediate, Capability::None, [](AppState& s, FrontEnd&, Arguments&) { return cancelVerify(s); }},
    Command{"refresh_folders", CommandKind::Task, Capability::None, [](AppState& s, FrontEnd&, Arguments& a) { return refreshFolders(s, a); }},
    Command{"copy_across", CommandKind::Task, Capability::FileActions, copyAcross},
    Command{"copy_check", CommandKind::Task, Capability::FileActions, [](AppState& s, FrontEnd&, Arguments& a) { return copyCheck(s, a); }},
    Command{"delete_items", CommandKind::Task, Capability::FileActions, deleteItems},
    Command{"no_trash_items", CommandKind::Task, Capability::FileActions, [](AppState& s, FrontEnd&, Arguments& a) { return noTrashItems(s, a); }},
    Command{"clipboard_items", CommandKind::Task, Capability::None, clipboardItems},
    Command{"clipboard_text", CommandKind::Task, Capability::None, [](AppState&, FrontEnd& f, Arguments& a) { return clipboardText(f, a); }},
    Command{"reveal", CommandKind::Task, Capability::FileActions, [](AppState& s, FrontEnd&, Arguments& a) { return reveal(s, a); }},
    Command{"properties", CommandKind::Task, Capability::FileActions, [](AppState& s, FrontEnd&, Arguments& a) { return properties(s, a); }},
    Command{"pick_folder", CommandKind::Task, Capability::None, [](AppState&, FrontEnd& f, Arguments& a) { return pickFolder(f, a); }},
    Command{"file_diff", CommandKind::Task, Capability::None, [](AppState& s, FrontEnd&, Arguments& a) { return fileDiff(s, a); }},
    Command{"sync", CommandKind::Task, Capability::None, syncItems},
    Command{"history", CommandKind::Task, Capability::None, [](AppState&, FrontEnd&, Arguments& a) { return history(a); }},
    Command{"undo", CommandKind::Task, Capability::FileActions, undo},
    Command{"recent", CommandKind::Task, Capability::None, [](AppState&, FrontEnd&, Arguments& a) { return recentPairs(a); }},
    Command{"cancel_action", CommandKind::Immediate, Capability::None, [](AppState& s, FrontEnd&, Arguments&) { return cancelAction(s); }},
};

// The match is exact, case included. The pointer leads into the constant table and stays valid;
// null means there is no such command.
Command const* findCommand(std::string_view name)
{
    for (Command const& c : COMMANDS)
        if (c.name == name)
            return &c;
    return nullptr;
}

}

Rejection escapedException(std::string_view name, std::exception_ptr escaped)
{
    // An exception_ptr cannot be looked into directly, so it is thrown again here to sort it by
    // type. It must not be null. Only an exception outside std::exception is logged here, as its
    // rejection carries no detail.
    try {
        std::rethrow_exception(escaped);
    } catch (std::exception const& e) {
        return Rejection::message(e.what());
    } catch (...) {
        platform::logLine("ERROR: command " + toValidUtf8(name) + " failed: unknown failure");
        return Rejection::message(std::string(messages::COMMAND_FAILED));
    }
}

// Tells nothing about whether this build can run the command: "reveal" is a Task even where
// FileActions is lacking.
std::optional<CommandKind> commandKind(std::string_view name)
{
    if (Command const* c = findCommand(name))
        return c->kind;
    return std::nullopt;
}

Result<Json, Rejection> InvokeCommand(AppState& state, FrontEnd& front, std::string_view name, Json const& args)
{
    Command const* command = findCommand(name);
    if (!command)
        return Rejection::message(messages::fillIn(messages::UNKNOWN_COMMAND, toValidUtf8(name)));
    // The return type is spelled out because atCommandBoundary takes its own from the body, and
    // the Rejection from escapedException must convert to it. Capturing by reference is fine, as
    // the body runs before this call returns.
    return atCommandBoundary(name, [&]() -> Result<Json, Rejection> {
        Arguments arguments = TRY(Arguments::read(command->name, args));
        if (!buildCan(command->needs))
            return lacking(command->needs);
        return command->handler(state, front, arguments);
    });
}

}
