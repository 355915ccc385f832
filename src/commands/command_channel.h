#pragma once

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "commands/task_pool.h"

#include <functional>
#include <string>

namespace foldmatch::commands {

// Delivers calls to InvokeCommand the way a front end must: "at once" commands on the calling thread,
// task commands each on a worker of their own. The reply receives the result's JSON text or the
// rejection text; for task commands it is called on the worker, so a front end with a UI thread
// marshals it back there itself.
class CommandChannel {
public:
    using Reply = std::function<void(Result<std::string>)>;

    CommandChannel(AppState& state, FrontEnd& front) : m_state(state), m_front(front) {}

    // A call given as one JSON object {"cmd": NAME, "args": {...}}.
    void deliver(std::string_view message, Reply reply);
    void deliver(std::string const& name, Json args, Reply reply);

    // Waits for every task command in flight.
    void waitIdle() { m_tasks.waitIdle(); }

private:
    AppState& m_state;
    FrontEnd& m_front;
    TaskPool m_tasks;
};

inline constexpr std::string_view BAD_REQUEST_MESSAGE = "A request is a JSON object with a string \"cmd\".";

}
