#include "platform/console.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace foldmatch::platform {

namespace {

constexpr int WATCHED[] = {SIGINT, SIGTERM, SIGHUP};
// Told to the watching thread in place of a signal's number: the watch is ending.
constexpr unsigned char QUIT = 0;

// The write end of the running watch's pipe, -1 without one. A signal handler may do no more than
// write a byte there (write and a lock-free atomic are async-signal-safe); everything else waits for
// the watching thread.
std::atomic<int> g_wake{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onEndSignal(int signo)
{
    int saved = errno;
    int fd = g_wake.load();
    if (fd >= 0) {
        auto byte = static_cast<unsigned char>(signo);
        // The pipe is non-blocking: when it is full, requests enough are waiting already.
        [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

EndRequest requestOf(int signo)
{
    switch (signo) {
    case SIGINT: return EndRequest::Interrupt;
    case SIGHUP: return EndRequest::HangUp;
    default: return EndRequest::Terminate;
    }
}

}

struct EndRequestWatch::State {
    std::function<void(EndRequest)> onRequest;
    int read = -1;
    int write = -1;
    std::thread thread;

    void run()
    {
        for (;;) {
            unsigned char byte = QUIT;
            ssize_t n = ::read(read, &byte, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n != 1 || byte == QUIT)
                return;
            onRequest(requestOf(byte));
        }
    }
};

EndRequestWatch::EndRequestWatch(std::function<void(EndRequest)> onRequest)
    : m_state(std::make_unique<State>())
{
    m_state->onRequest = std::move(onRequest);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    m_state->read = fds[0];
    m_state->write = fds[1];
    ::fcntl(m_state->write, F_SETFL, O_NONBLOCK);
    m_state->thread = std::thread([state = m_state.get()] { state->run(); });
    g_wake.store(m_state->write);
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    // Restarted, so that a request never fails a read or a wait elsewhere in the program with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signo : WATCHED)
        ::sigaction(signo, &action, nullptr);
}

EndRequestWatch::~EndRequestWatch()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signo : WATCHED)
        ::sigaction(signo, &action, nullptr);
    g_wake.store(-1);
    // Blocking here, unlike the handler's write: the quit must arrive behind the requests still queued.
    ::fcntl(m_state->write, F_SETFL, 0);
    unsigned char quit = QUIT;
    while (::write(m_state->write, &quit, 1) < 0 && errno == EINTR) {
    }
    m_state->thread.join();
    ::close(m_state->read);
    ::close(m_state->write);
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
