#include "commands/command_channel.h"

#include "base/messages.h"

#include <memory>

namespace foldmatch::commands {

namespace {

// Runs the command and writes its answer; never throws, so that every request is answered once.
Result<std::string, Rejection> answer(AppState& state, FrontEnd& front, std::string const& name, Json const& args)
{
    try {
        return dumpJson(TRY(InvokeCommand(state, front, name, args)));
    } catch (...) {
        return Rejection::message(std::string(messages::COMMAND_FAILED));
    }
}

}

ParsedRequest parseRequest(std::string_view text)
{
    ParsedRequest request;
    // The parser itself keeps its nesting on the heap; only the values it would build are cut off.
    auto keep = [&request](int depth, Json::parse_event_t event, Json&) {
        bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= MAX_REQUEST_DEPTH) {
            request.tooDeep = true;
            return false;
        }
        return true;
    };
    request.json = Json::parse(text, keep, false);
    return request;
}

void CommandChannel::deliver(std::string_view message, Reply reply)
{
    deliver(parseRequest(message), std::move(reply));
}

void CommandChannel::deliver(ParsedRequest request, Reply reply)
{
    if (request.tooDeep) {
        reply(Rejection::message(std::string(messages::REQUEST_TOO_DEEP)));
        return;
    }
    Json& json = request.json;
    if (!json.is_object() || !json.contains("cmd") || !json["cmd"].is_string()) {
        reply(Rejection::message(std::string(messages::BAD_REQUEST)));
        return;
    }
    auto args = json.find("args");
    deliver(json["cmd"].get<std::string>(), args != json.end() ? std::move(*args) : Json(nullptr), std::move(reply));
}

void CommandChannel::deliver(std::string const& name, Json args, Reply reply)
{
    auto kind = commandKind(name);
    if (kind != CommandKind::Task) {
        // Unknown names are rejected by InvokeCommand itself, at once.
        reply(answer(m_state, m_front, name, args));
        return;
    }
    // The reply is shared: when the thread cannot start, the task and what it holds are gone, and the
    // request is still answered.
    auto shared = std::make_shared<Reply>(std::move(reply));
    auto started = m_tasks.spawn([this, name, args = std::move(args), shared] {
        (*shared)(answer(m_state, m_front, name, args));
    });
    if (!started)
        (*shared)(Rejection::message(messages::fillIn(messages::COMMAND_NOT_STARTED, started.error().message)));
}

}
