#pragma once

#include "commands/json_forms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace foldmatch::test {

using commands::Json;

// foldmatch-cli --commands as a child process with both pipes.
class CommandProcess {
public:
    explicit CommandProcess(std::string const& logFolder)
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
        if (::posix_spawn(&m_pid, FOLDMATCH_CLI, &actions, nullptr, const_cast<char**>(argv), envp.data()) != 0)
            throw std::runtime_error("spawn");
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = ::fdopen(out[0], "r");
    }

    ~CommandProcess()
    {
        closeInput();
        if (m_out)
            std::fclose(m_out);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }

    void send(std::string const& line)
    {
        std::string text = line + "\n";
        ASSERT_EQ(::write(m_in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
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

    void closeInput()
    {
        if (m_in >= 0)
            ::close(std::exchange(m_in, -1));
    }

    int wait()
    {
        int status = 0;
        ::waitpid(std::exchange(m_pid, -1), &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    FILE* m_out = nullptr;
};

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
