#include "platform/console.h"

#include <atomic>
#include <csignal>
#include <sys/ioctl.h>
#include <unistd.h>

namespace foldmatch::platform {

namespace {

std::atomic<void (*)()> g_handler{nullptr};

extern "C" void onSignal(int)
{
    if (auto handler = g_handler.load())
        handler();
}

}

std::vector<std::string> programArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

void prepareStandardStreams()
{
    // A write past the file-size limit then fails with EFBIG, which a copy reports as its failure,
    // instead of ending the process by the signal.
    std::signal(SIGXFSZ, SIG_IGN);
}

void onInterrupt(void (*handler)())
{
    g_handler.store(handler);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool standardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO);
}

std::size_t terminalColumns()
{
    winsize ws{};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
}

}
