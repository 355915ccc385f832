/*
 * Starts a program with posix_spawn, drains its standard output and error through two pipes until
 * both reach end of file, then waits for it and returns how it ended. The order matters: the
 * parent closes its own copies of the write ends before it reads, or end of file would never come,
 * and it reads before it waits, since a child blocked on a full pipe would never exit. Failing to
 * create the pipes or to start the program throws; a non-zero exit code does not.
 */
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace foldmatch::test {

struct ProgramRun {
    int exitCode = -1; // -1 when it did not exit normally
    int signal = 0; // the signal that ended it; 0 when it exited
    std::string out;
    std::string err;
};

// Runs `program` with `arguments` in the folder `workingFolder` and empty standard input, and collects
// both output streams. `unset` names environment variables the program must not see; `extra` holds
// "NAME=value" entries to add or replace.
inline ProgramRun runProgram(std::string const& program, std::vector<std::string> const& arguments,
    std::string const& workingFolder, std::vector<std::string> const& unset = {},
    std::vector<std::string> const& extra = {})
{
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The actions run in the child before the program is executed, so a relative `program` is
    // looked up from `workingFolder`.
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());

    auto keep = [&](std::string_view entry) {
        std::string_view name = entry.substr(0, entry.find('='));
        for (auto const& u : unset)
            if (name == u)
                return false;
        for (auto const& e : extra)
            if (name == std::string_view(e).substr(0, e.find('=')))
                return false;
        return true;
    };
    // `extra` goes in first and unfiltered, so a name in both lists still reaches the program;
    // `unset` drops inherited entries only.
    std::vector<std::string> env(extra);
    for (char** e = environ; *e; ++e)
        if (keep(*e))
            env.emplace_back(*e);
    // These pointers lead into the strings of `env`, which must not change until the spawn is
    // done.
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("cannot start " + program);
    }

    ProgramRun run;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll() skips a negative descriptor, so a finished stream no longer wakes the
                // loop.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program that calls exit(3) gives 3 and signal 0; one ended by SIGKILL gives -1 and 9.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

}
