#pragma once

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
    TaskPool() = default;
    TaskPool(TaskPool const&) = delete;
    TaskPool& operator=(TaskPool const&) = delete;
    ~TaskPool() { waitIdle(); }

    void spawn(std::function<void()> task);
    // Waits until every spawned task has returned.
    void waitIdle();

private:
    std::mutex m_lock;
    std::condition_variable m_idle;
    std::size_t m_running = 0;
};

}
