#include "platform/console.h"

#include "platform/fs/wide_windows.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <mutex>

namespace foldmatch::platform {

struct EndRequestWatch::State {
    std::function<void(EndRequest)> onRequest;
};

namespace {

// The system calls the control handler on a new thread of its own for each event, so the watch needs
// no thread of its own; the lock keeps the requests one at a time and the state alive while one runs.
std::mutex g_lock;
EndRequestWatch::State* g_watch = nullptr; // under g_lock

BOOL WINAPI onControl(DWORD event)
{
    EndRequest request;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: request = EndRequest::Interrupt; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: request = EndRequest::HangUp; break;
    default: return FALSE;
    }
    {
        std::lock_guard lock(g_lock);
        if (!g_watch)
            return FALSE;
        g_watch->onRequest(request);
    }
    // For these the system ends the process as soon as the handler returns (and after a few seconds
    // regardless): staying here gives the program's own threads that time to stop its work and exit.
    if (request == EndRequest::HangUp)
        ::Sleep(INFINITE);
    return TRUE;
}

}

EndRequestWatch::EndRequestWatch(std::function<void(EndRequest)> onRequest)
    : m_state(std::make_unique<State>())
{
    m_state->onRequest = std::move(onRequest);
    {
        std::lock_guard lock(g_lock);
        g_watch = m_state.get();
    }
    ::SetConsoleCtrlHandler(onControl, TRUE);
}

EndRequestWatch::~EndRequestWatch()
{
    ::SetConsoleCtrlHandler(onControl, FALSE);
    std::lock_guard lock(g_lock);
    g_watch = nullptr;
}

std::vector<std::string> programArguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(fromWide(wide[i]));
    ::LocalFree(wide);
    return out;
}

void prepareStandardStreams()
{
    // Reports and protocol lines end in "\n" as on every system, and UTF-8 passes as bytes.
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    ::SetConsoleOutputCP(CP_UTF8);
}

bool standardErrorIsTerminal()
{
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode);
}

std::size_t terminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info))
        return 80;
    int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<std::size_t>(columns) : 80;
}

}
