#include "commands/task_pool.h"

#include "base/messages.h"

#include <exception>
#include <thread>

namespace foldmatch::commands {

TaskPool::TaskPool(ThreadStarter starter) : m_start(std::move(starter))
{
    if (!m_start)
        m_start = [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
}

Result<void> TaskPool::spawn(std::function<void()> task)
{
    // Counted before the start, so that a waitIdle right after spawn cannot miss the task; taken back
    // when the thread never starts, or waitIdle and the destructor would wait for ever.
    {
        std::lock_guard lock(m_lock);
        ++m_running;
    }
    auto finished = [this] {
        std::lock_guard lock(m_lock);
        if (--m_running == 0)
            m_idle.notify_all();
    };
    try {
        m_start([task = std::move(task), finished] {
            try {
                task();
            } catch (...) {
                // A task reports its own failures; nothing may escape a thread.
            }
            finished();
        });
    } catch (std::exception const& e) {
        finished();
        return Error{0, e.what()};
    } catch (...) {
        finished();
        return Error{0, std::string(messages::UNKNOWN_FAILURE)};
    }
    return {};
}

void TaskPool::waitIdle()
{
    std::unique_lock lock(m_lock);
    m_idle.wait(lock, [this] { return m_running == 0; });
}

bool TaskPool::waitIdleFor(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_lock);
    return m_idle.wait_for(lock, limit, [this] { return m_running == 0; });
}

}
