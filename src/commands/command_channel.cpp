#include "commands/command_channel.h"

#include "base/utf8.h"

namespace foldmatch::commands {

namespace {

Result<std::string> asText(Result<Json> const& result)
{
    if (!result)
        return result.error();
    return dumpJson(result.value());
}

}

void CommandChannel::deliver(std::string_view message, Reply reply)
{
    Json request = Json::parse(message, nullptr, false);
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        reply(Error{0, std::string(BAD_REQUEST_MESSAGE)});
        return;
    }
    deliver(request["cmd"].get<std::string>(), request.contains("args") ? request["args"] : Json(nullptr), std::move(reply));
}

void CommandChannel::deliver(std::string const& name, Json args, Reply reply)
{
    auto kind = commandKind(name);
    if (kind != CommandKind::Task) {
        // Unknown names are rejected by InvokeCommand itself, at once.
        reply(asText(InvokeCommand(m_state, m_front, name, args)));
        return;
    }
    m_tasks.spawn([this, name, args = std::move(args), reply = std::move(reply)] {
        reply(asText(InvokeCommand(m_state, m_front, name, args)));
    });
}

}
