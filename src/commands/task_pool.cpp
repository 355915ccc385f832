#include "commands/task_pool.h"

#include <thread>

namespace foldmatch::commands {

void TaskPool::spawn(std::function<void()> task)
{
    {
        std::lock_guard lock(m_lock);
        ++m_running;
    }
    std::thread([this, task = std::move(task)] {
        try {
            task();
        } catch (...) {
            // A task reports its own failures; nothing may escape a thread.
        }
        std::lock_guard lock(m_lock);
        if (--m_running == 0)
            m_idle.notify_all();
    }).detach();
}

void TaskPool::waitIdle()
{
    std::unique_lock lock(m_lock);
    m_idle.wait(lock, [this] { return m_running == 0; });
}

}
