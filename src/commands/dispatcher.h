#pragma once

#include "base/result.h"
#include "commands/app_state.h"
#include "commands/front_end.h"
#include "commands/json_forms.h"
#include "commands/rejection.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace foldmatch::commands {

inline constexpr std::string_view PROGRESS_EVENT = "compare-progress";

// "At once" commands answer on the delivering thread and never wait; task commands run on a worker
// each, several at once.
enum class CommandKind { Immediate, Task };

// Nothing for a name that is not a command.
std::optional<CommandKind> commandKind(std::string_view name);

// Decodes `args` for the command `name` and runs it on the calling thread. The result is the JSON value
// the page's call resolves with; the rejection's text is what it is rejected with (one of the four
// codes, or a message for the user). A name that is not a command is rejected too.
Result<Json, Rejection> InvokeCommand(AppState& state, FrontEnd& front, std::string_view name, Json const& args);

// The command's rejection for an exception that escaped it: its text, or COMMAND_FAILED (logged with the
// command's `name`) when it has none.
Rejection escapedException(std::string_view name, std::exception_ptr);

// Runs the command body `body` (returning Result<T, Rejection>) at the boundary InvokeCommand sets for every
// command: a fault inside it (out of memory, say) becomes its rejection, locks and the busy flag released
// on the way out. For a front end that calls a command's typed form, such as foldmatch-cli's runSync.
template <typename Body>
auto atCommandBoundary(std::string_view name, Body&& body) -> decltype(body())
{
    try {
        return body();
    } catch (...) {
        return escapedException(name, std::current_exception());
    }
}

}
