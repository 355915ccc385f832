/*
 * Prints the history of file actions and takes one action back from the command line. Records from
 * actionHistory become tab-separated lines, or hints about actions that were cut off. An undo runs
 * as a command with a terminal front end, and its JSON answer is turned into a report on standard
 * output and an exit status. Errors go to standard error, so the report can be piped on its own.
 */
#include "cli/undo_cli.h"

#include "base/messages.h"
#include "base/utf8.h"
#include "cli/terminal.h"
#include "commands/app_state.h"
#include "commands/arguments.h"
#include "commands/dispatcher.h"
#include "commands/undo_commands.h"
#include "platform/console.h"
#include "platform/fs/undo.h"
#include "platform/local_time.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>

namespace foldmatch::cli {

namespace {

constexpr int EXIT_ALL_UNDONE = 0;
constexpr int EXIT_SOME_KEPT = 1;
constexpr int EXIT_TROUBLE = 2;

std::string_view statusOf(platform::ActionRecord const& record)
{
    // The order decides: undoable is asked first, so a record that carries another mark as well
    // still reads as one that can be undone.
    if (record.undoable)
        return "can be undone";
    if (record.undoneBy)
        return "undone";
    if (record.ended == "running")
        return "running";
    return "cannot be undone";
}

// The action's kind as the sentences name it.
std::string kindName(std::string const& kind)
{
    if (kind == "sync")
        return "synchronization";
    if (kind == "delete-permanently")
        return "permanent delete";
    return kind;
}

// One sentence per reason the undo kept items, counted.
std::vector<std::string> keptSentences(std::vector<platform::UndoKept> const& kept, std::string const& kind)
{
    std::map<std::string, std::uint64_t> counts;
    for (platform::UndoKept const& item : kept)
        ++counts[item.reason];
    std::vector<std::string> out;
    auto say = [&](std::string const& reason, std::string_view one, std::string_view many, bool withKind) {
        // A reason no item had counts as 0 and gives no sentence. Two items "changed" and one
        // "name-taken" give the plural sentence with 2 and the kind, then the singular one for the
        // taken name.
        auto n = counts[reason];
        if (n == 1)
            out.push_back(withKind ? messages::fillIn(one, kind) : std::string(one));
        else if (n > 1)
            out.push_back(withKind ? messages::fillIn(many, {std::to_string(n), kind}) : messages::fillIn(many, std::to_string(n)));
    };
    // These calls fix the order of the sentences. A reason not named here gets no sentence, though
    // runUndo still lists its item.
    say("changed", messages::UNDO_KEPT_CHANGED_ONE, messages::UNDO_KEPT_CHANGED, true);
    say("gone-from-trash", messages::UNDO_KEPT_GONE_ONE, messages::UNDO_KEPT_GONE, false);
    say("name-taken", messages::UNDO_KEPT_TAKEN_ONE, messages::UNDO_KEPT_TAKEN, false);
    return out;
}

}

void tellUndoable(std::vector<std::string> const& interrupted)
{
    // Spares reading the history after a start that found nothing cut off.
    if (interrupted.empty())
        return;
    for (platform::ActionRecord const& record : platform::actionHistory())
        if (record.undoable && std::find(interrupted.begin(), interrupted.end(), record.id) != interrupted.end())
            reportError(messages::fillIn(messages::CLI_UNDO_INTERRUPTED, {kindName(record.kind), record.id}));
}

int printHistory()
{
    std::string out;
    for (platform::ActionRecord const& record : platform::actionHistory()) {
        std::string counts = messages::fillIn(messages::CLI_HISTORY_COUNTS,
            {std::to_string(record.created), std::to_string(record.replaced), std::to_string(record.trashed)});
        out += lineSafe(record.id) + "\t" + platform::localTimeText(record.startedMs) + "\t" + record.kind + "\t" + counts + "\t"
            + std::string(statusOf(record)) + "\t" + lineSafe(toValidUtf8(record.left)) + "\t" + lineSafe(toValidUtf8(record.right))
            + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    // Output is buffered, so a failed write may show only at the flush; the check has to come
    // after it.
    if (std::ferror(stdout)) {
        reportError(messages::CLI_CANNOT_WRITE);
        return EXIT_TROUBLE;
    }
    return EXIT_ALL_UNDONE;
}

int runUndo(std::string const& id, std::function<void(commands::AppState*)> const& watch, std::function<int()> const& stoppedStatus)
{
    commands::AppState state;
    commands::Json request = commands::Json::object();
    // Without an ID the key is left out altogether, not sent as an empty text.
    if (!id.empty())
        request["action"] = id;
    auto args = commands::Arguments::read("undo", request);
    watch(&state);
    Result<commands::Json, commands::Rejection> outcome = commands::atCommandBoundary("undo", [&] {
        // Lives only inside the command, so its destructor has cleared the progress line before
        // the report or an error is printed.
        ActionFrontEnd front(platform::standardErrorIsTerminal());
        return commands::undo(state, front, args.value());
    });
    // Reached after a refusal as well as a success. `state` is local, so the watcher must let go
    // of it before this function returns.
    watch(nullptr);
    if (!outcome) {
        reportError(outcome.error().text());
        return EXIT_TROUBLE;
    }
    commands::Json const& result = outcome.value();
    std::string kind = kindName(result.value("kind", std::string()));
    std::vector<platform::UndoKept> kept;
    for (commands::Json const& item : result["kept"])
        kept.push_back({item.value("path", std::string()), item.value("reason", std::string())});
    std::string out = messages::fillIn(messages::CLI_UNDID,
                          {kind, result.value("undid", std::string()), std::to_string(result.value("restored", 0ull))})
        + "\n";
    for (platform::UndoKept const& item : kept)
        out += "kept\t" + item.reason + "\t" + lineSafe(item.path) + "\n";
    for (std::string const& sentence : keptSentences(kept, kind))
        out += sentence + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    // Asked before the error: an undo both stopped and failed ends with the stop's status, and its
    // error is not printed.
    if (result.value("aborted", false))
        return stoppedStatus();
    if (result["error"].is_string()) {
        reportError(result["error"].get<std::string>());
        return EXIT_TROUBLE;
    }
    return kept.empty() ? EXIT_ALL_UNDONE : EXIT_SOME_KEPT;
}

}
