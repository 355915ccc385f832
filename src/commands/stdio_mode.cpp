#include "commands/stdio_mode.h"

#include "commands/dispatcher.h"
#include "commands/task_pool.h"

#include <mutex>
#include <string>

namespace foldmatch::commands {

namespace {

// Writes whole lines from any thread.
class LineWriter : public EventSink {
public:
    explicit LineWriter(std::ostream& out) : m_out(out) {}

    void write(Json const& line)
    {
        std::string text = dumpJson(line);
        std::lock_guard lock(m_lock);
        m_out << text << '\n';
        m_out.flush();
    }

    std::optional<std::string> emit(std::string_view event, Json const& payload) override
    {
        Json line = Json::object();
        line["event"] = event;
        line["payload"] = payload;
        write(line);
        std::lock_guard lock(m_lock);
        if (!m_out)
            return std::string("standard output is closed");
        return std::nullopt;
    }

private:
    std::ostream& m_out;
    std::mutex m_lock;
};

Json answer(Json const& id, Result<Json> const& result)
{
    Json line = Json::object();
    line["id"] = id;
    if (result)
        line["ok"] = result.value();
    else
        line["error"] = result.error().message;
    return line;
}

}

int runStdioCommands(AppState& state, std::istream& in, std::ostream& out)
{
    LineWriter writer(out);
    TaskPool tasks;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        Json request = Json::parse(line, nullptr, false);
        Json id = request.is_object() && request.contains("id") ? request["id"] : Json(nullptr);
        if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
            writer.write(answer(id, Error{0, "A request is a JSON object with a string \"cmd\"."}));
            continue;
        }
        std::string name = request["cmd"].get<std::string>();
        Json args = request.contains("args") ? request["args"] : Json(nullptr);
        if (commandKind(name) == CommandKind::Task) {
            tasks.spawn([&state, &writer, id, name, args] {
                writer.write(answer(id, InvokeCommand(state, writer, name, args)));
            });
        } else {
            writer.write(answer(id, InvokeCommand(state, writer, name, args)));
        }
    }
    tasks.waitIdle();
    return 0;
}

}
