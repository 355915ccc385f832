#pragma once

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "commands/task_pool.h"

#include <functional>
#include <string>

namespace foldmatch::commands {

// Deepest nesting of arrays and objects a request may hold. Copying and writing JSON recurse once per
// level, so a deeper request could overflow the stack; real requests nest three levels.
inline constexpr int MAX_REQUEST_DEPTH = 64;

struct ParsedRequest {
    Json json;            // discarded (not an object) when the text is not JSON
    bool tooDeep = false; // nested deeper than MAX_REQUEST_DEPTH: the deep parts are left out of json
};

// Reads one request without building anything deeper than MAX_REQUEST_DEPTH, so that the keys beside
// a too deep value (its "id") can still be read.
ParsedRequest parseRequest(std::string_view text);

// Delivers calls to InvokeCommand the way a front end must: "at once" commands on the calling thread,
// task commands each on a worker of their own. The reply receives the result's JSON text or the
// rejection text; for task commands it is called on the worker, so a front end with a UI thread
// marshals it back there itself.
class CommandChannel {
public:
    using Reply = std::function<void(Result<std::string, Rejection>)>;

    CommandChannel(AppState& state, FrontEnd& front, TaskPool::ThreadStarter starter = {})
        : m_state(state)
        , m_front(front)
        , m_tasks(std::move(starter))
    {
    }

    // A call given as one JSON object {"cmd": NAME, "args": {...}}. Every call is answered exactly once,
    // also when it cannot be read or its task cannot be started.
    void deliver(std::string_view message, Reply reply);
    // The same call, already read by parseRequest.
    void deliver(ParsedRequest request, Reply reply);
    void deliver(std::string const& name, Json args, Reply reply);

    // Waits for every task command in flight (for at most `limit`: true when none is left).
    void waitIdle() { m_tasks.waitIdle(); }
    bool waitIdleFor(std::chrono::milliseconds limit) { return m_tasks.waitIdleFor(limit); }

private:
    AppState& m_state;
    FrontEnd& m_front;
    TaskPool m_tasks;
};

}
