#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace foldmatch::commands {

// Between two progress reports: the compare-progress and action-progress events and the command-line
// program's status line.
inline constexpr int PROGRESS_INTERVAL_MS = 200;

// Calls `emit` every `interval` on a thread of its own until stopped, or until `emit` returns false
// (its reader is gone, the work it reports has ended). stop() wakes the thread at once rather than
// letting it sleep out the interval; with FinalEmit::Yes it calls `emit` one last time, so that the
// final figures of work shorter than one interval are reported too. `emit` runs only on the emitter's
// thread and never after stop() returns; an exception from it ends the emitting and is logged.
class PeriodicEmitter {
public:
    enum class FinalEmit { No, Yes };

    PeriodicEmitter(std::chrono::milliseconds interval, FinalEmit, std::function<bool()> emit);
    PeriodicEmitter(PeriodicEmitter const&) = delete;
    PeriodicEmitter& operator=(PeriodicEmitter const&) = delete;
    ~PeriodicEmitter() { stop(); }

    // Ends the emitting and waits for the thread; a second call does nothing. Any thread but the
    // emitter's own.
    void stop();

private:
    void run();

    std::chrono::milliseconds const m_interval;
    FinalEmit const m_final;
    std::function<bool()> const m_emit;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false; // under m_lock
    std::thread m_thread; // last: started once the members it reads are set
};

}
