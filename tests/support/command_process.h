#pragma once

#include "commands/json_forms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <csignal>
#include <cstdint>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace foldmatch::test {

using commands::Json;

// foldmatch-cli --commands as a child process with both pipes, its log in `logFolder`. Requests go as
// whole lines (`send(line)`) or numbered by the driver (`send(cmd, args)`, `call`). Killed, if still
// running, when destroyed.
class CommandProcess {
public:
    // `fileSizeLimit`: the RLIMIT_FSIZE the program starts with (0: none).
    explicit CommandProcess(std::string const& logFolder, rlim_t fileSizeLimit = 0)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> env{"LOCALAPPDATA=" + logFolder};
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("LOCALAPPDATA="))
                env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        char const* argv[] = {FOLDMATCH_CLI, "--commands", nullptr};
        // Limits are inherited: set them around the start only.
        rlimit fsize{}, core{};
        ::getrlimit(RLIMIT_FSIZE, &fsize);
        ::getrlimit(RLIMIT_CORE, &core);
        if (fileSizeLimit != 0) {
            rlimit limited{fileSizeLimit, fsize.rlim_max};
            rlimit noCore{0, core.rlim_max};
            ::setrlimit(RLIMIT_FSIZE, &limited);
            ::setrlimit(RLIMIT_CORE, &noCore);
        }
        int spawned = ::posix_spawn(&m_pid, FOLDMATCH_CLI, &actions, nullptr, const_cast<char**>(argv), envp.data());
        ::setrlimit(RLIMIT_FSIZE, &fsize);
        ::setrlimit(RLIMIT_CORE, &core);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        if (spawned != 0)
            throw std::runtime_error("spawn");
        m_in = in[1];
        m_out = ::fdopen(out[0], "r");
    }

    ~CommandProcess()
    {
        closeInput();
        if (m_out)
            std::fclose(m_out);
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    CommandProcess(CommandProcess const&) = delete;
    CommandProcess& operator=(CommandProcess const&) = delete;

    pid_t pid() const { return m_pid; }
    int lastId() const { return m_lastId; }

    void send(std::string const& line)
    {
        std::string text = line + "\n";
        if (::write(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("write to the program");
    }

    // A request numbered one past the last.
    void send(std::string const& cmd, Json args)
    {
        Json r = Json::object();
        r["id"] = ++m_lastId;
        r["cmd"] = cmd;
        r["args"] = std::move(args);
        send(r.dump());
    }

    // The next output line as JSON; null at the end of output.
    Json next()
    {
        std::string line;
        int c;
        while ((c = std::fgetc(m_out)) != EOF && c != '\n')
            line.push_back(static_cast<char>(c));
        if (line.empty() && c == EOF)
            return Json(nullptr);
        return Json::parse(line);
    }

    // The answer to the last numbered request, events before it left aside; null at the end of output.
    Json answer()
    {
        for (Json line = next(); !line.is_null(); line = next())
            if (line.contains("id") && line["id"] == m_lastId)
                return line;
        return Json(nullptr);
    }

    Json call(std::string const& cmd, Json args)
    {
        send(cmd, std::move(args));
        return answer();
    }

    void closeInput()
    {
        if (m_in >= 0)
            ::close(std::exchange(m_in, -1));
    }

    // How the program ended: its exit code, or 128 + the signal that ended it (endedBySignal() then).
    int wait()
    {
        int status = 0;
        ::waitpid(std::exchange(m_pid, -1), &status, 0);
        m_signalled = WIFSIGNALED(status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    bool endedBySignal() const { return m_signalled; }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    FILE* m_out = nullptr;
    int m_lastId = 0;
    bool m_signalled = false;
};

// A comparison run through the protocol: its generation and every item of its result by relPath.
struct Compared {
    std::uint64_t generation = 0;
    std::map<std::string, Json> items;
};

// Compares `left` with `right` (quick, nothing ignored) through `p`, then lists the whole result; throws
// when the comparison is rejected.
inline Compared compareThrough(CommandProcess& p, std::string const& left, std::string const& right)
{
    Json started = p.call("start_compare", {{"left", left}, {"right", right}, {"mode", "quick"}, {"ignore", ""}});
    if (!started.contains("ok"))
        throw std::runtime_error("start_compare: " + started.dump());
    Compared out;
    out.generation = started["ok"]["generation"].get<std::uint64_t>();
    std::vector<std::uint64_t> folders{0};
    while (!folders.empty()) {
        std::uint64_t id = folders.back();
        folders.pop_back();
        Json page = p.call("children", {{"generation", out.generation}, {"id", id}, {"filter", 15}});
        for (Json const& item : page["ok"]["items"]) {
            out.items[item["relPath"].get<std::string>()] = item;
            if (item["hasChildren"].get<bool>())
                folders.push_back(item["id"].get<std::uint64_t>());
        }
    }
    return out;
}

// One request line of the protocol.
inline std::string request(int id, std::string const& cmd, Json args)
{
    Json r = Json::object();
    r["id"] = id;
    r["cmd"] = cmd;
    r["args"] = std::move(args);
    return r.dump();
}
}
