#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace foldmatch::platform {

// What a command-line program needs of its system: its arguments, its standard streams, the user's
// interrupt and the terminal.

// The program's arguments as UTF-8 (Windows: the process's own command line split by its rules, so
// that names outside the code page arrive whole; elsewhere `argv` as given), the program's name first.
std::vector<std::string> programArguments(int argc, char** argv);

// Readies the standard streams: bytes pass unchanged (no line-end translation), and a write past the
// file-size limit fails instead of ending the process.
void prepareStandardStreams();

// A request from outside to end the program: the user's interrupt (Ctrl+C; on Windows Ctrl+Break too),
// a termination (a service manager, a session ending) or a hang-up (the terminal closed; on Windows the
// console closing, the user logging off, the system shutting down).
enum class EndRequest { Interrupt, Terminate, HangUp };

// The exit status of a program that ends on `request`: 128 plus the POSIX signal's number (130, 143,
// 129), what a shell reports for a program that signal ended.
constexpr int exitStatusFor(EndRequest request)
{
    switch (request) {
    case EndRequest::Interrupt: return 128 + 2;
    case EndRequest::Terminate: return 128 + 15;
    case EndRequest::HangUp: return 128 + 1;
    }
    return 128 + 15;
}

// Watches for end requests from construction to destruction and hands each to `onRequest` on a thread
// of the watch's own, one at a time, in the order they came. The handler never runs inside a signal
// handler, so it may take locks, wait for work to stop, and end the process (std::_Exit, after
// flushing what it wrote). Without a watch the system's default applies: the process ends at once.
// Destruction restores that default and waits for a handler still running. One watch per process at a
// time; any thread.
class EndRequestWatch {
public:
    explicit EndRequestWatch(std::function<void(EndRequest)> onRequest);
    EndRequestWatch(EndRequestWatch const&) = delete;
    EndRequestWatch& operator=(EndRequestWatch const&) = delete;
    ~EndRequestWatch();

    struct State; // each system's own

private:
    std::unique_ptr<State> m_state;
};

// Whether standard error is a terminal, and that terminal's width in columns (80 when unknown).
bool standardErrorIsTerminal();
std::size_t terminalColumns();

}
