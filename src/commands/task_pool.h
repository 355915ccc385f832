#pragma once

#include "base/result.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace foldmatch::commands {

// Runs each task on a thread of its own, so that task commands run concurrently and a long comparison
// never holds up a cancel or a child query. Tasks are few (one per user action), so threads are not
// pooled.
class TaskPool {
public:
    // Starts `body` on a new detached thread, or throws (std::system_error when the system has no
    // thread to give). Replaceable so that a failed start can be shown.
    using ThreadStarter = std::function<void(std::function<void()> body)>;

    explicit TaskPool(ThreadStarter starter = {});
    TaskPool(TaskPool const&) = delete;
    TaskPool& operator=(TaskPool const&) = delete;
    ~TaskPool() { waitIdle(); }

    // Succeeds once the task's thread runs; else fails with why it could not start (the task is dropped
    // and not counted).
    Result<void> spawn(std::function<void()> task);
    // Waits until every spawned task has returned.
    void waitIdle();
    // The same for at most `limit`; true when none runs any more.
    bool waitIdleFor(std::chrono::milliseconds limit);

private:
    ThreadStarter m_start;
    std::mutex m_lock;
    std::condition_variable m_idle;
    std::size_t m_running = 0;
};

}
