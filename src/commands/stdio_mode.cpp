#include "commands/stdio_mode.h"

#include "base/messages.h"
#include "commands/command_channel.h"
#include "commands/comparison_commands.h"
#include "commands/program_end.h"
#include "commands/verify_commands.h"
#include "platform/console.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
        if (m_closed)
            return false;
        m_out << text << '\n';
        m_out.flush();
        return static_cast<bool>(m_out);
    }

    // Writes nothing more, so that a process ended right after this ends between two whole lines.
    void close()
    {
        std::lock_guard lock(m_lock);
        m_out.flush();
        m_closed = true;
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
    bool m_closed = false; // under m_lock
};

}

int runStdioCommands(AppState& state, std::istream& in, std::ostream& out)
{
    // A tied output stream is flushed before every read, outside the writer's lock, racing with the
    // workers' lines; the writer flushes each line itself.
    in.tie(nullptr);
    LineWriter writer(out);
    CommandChannel channel(state, writer);
    std::atomic<bool> ending{false};
    // The program ends from the watch's thread: the reading thread may wait in a read that no signal
    // breaks off. Declared last, so that it is gone (and a request being handled is done) before the
    // channel and the writer it uses.
    platform::EndRequestWatch watch([&](platform::EndRequest request) {
        ending.store(true);
        auto deadline = std::chrono::steady_clock::now() + ACTION_END_WAIT;
        (void)cancelCompare(state); // never fails
        stopActionsAndWait(state);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        channel.waitIdleFor(std::max(left, std::chrono::milliseconds(0)));
        writer.close();
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(platform::exitStatusFor(request));
    });
    std::string line;
    while (std::getline(in, line) && !ending.load()) {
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
    // A content check still running is work in flight too; its events need the writer.
    endContentCheck(state, StopFirst::No);
    return 0;
}

}
