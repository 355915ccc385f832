#include "commands/stdio_mode.h"

#include "base/messages.h"
#include "commands/command_channel.h"

#include <mutex>
#include <string>

namespace foldmatch::commands {

namespace {

// Writes whole lines from any thread.
class LineWriter : public FrontEnd {
public:
    explicit LineWriter(std::ostream& out) : m_out(out) {}

    bool write(Json const& line) { return writeText(dumpJson(line)); }

    bool writeText(std::string const& text)
    {
        std::lock_guard lock(m_lock);
        m_out << text << '\n';
        m_out.flush();
        return static_cast<bool>(m_out);
    }

    // The window's actions keep FrontEnd's defaults: without a window they fail with their own message.
    Result<void> emit(std::string_view event, Json const& payload) override
    {
        Json line = Json::object();
        line["event"] = event;
        line["payload"] = payload;
        if (!write(line))
            return Error{0, std::string(messages::OUTPUT_CLOSED)};
        return {};
    }

private:
    std::ostream& m_out;
    std::mutex m_lock;
};

}

int runStdioCommands(AppState& state, std::istream& in, std::ostream& out)
{
    // A tied output stream is flushed before every read, outside the writer's lock, racing with the
    // workers' lines; the writer flushes each line itself.
    in.tie(nullptr);
    LineWriter writer(out);
    CommandChannel channel(state, writer);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        ParsedRequest request = parseRequest(line);
        Json id = request.json.is_object() && request.json.contains("id") ? request.json["id"] : Json(nullptr);
        channel.deliver(std::move(request), [&writer, id](Result<std::string, Rejection> result) {
            if (!result) {
                Json answer = Json::object();
                answer["id"] = id;
                answer["error"] = result.error().text();
                writer.write(answer);
                return;
            }
            // The result is JSON text already; splicing it in spares a parse and a second dump of a
            // page of up to 5000 items.
            writer.writeText("{\"id\":" + dumpJson(id) + ",\"ok\":" + result.value() + "}");
        });
    }
    channel.waitIdle();
    return 0;
}

}
