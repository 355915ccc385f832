#include "engine/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace foldmatch::engine {

namespace {

// One loop: its indices are claimed one at a time by whichever thread is free, the caller first.
struct Loop {
    std::size_t n = 0;
    void (*call)(void*, std::size_t) = nullptr;
    void* context = nullptr;
    int workers = 1; // the limit the loop's bodies run under, for the loops they start
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::condition_variable finished;
    std::size_t done = 0; // under `lock`
    std::exception_ptr failure; // the first, under `lock`
};

thread_local int t_workers = 0; // 0: one per logical processor

int defaultWorkers()
{
    static int const count = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    return count;
}

int currentWorkers() { return t_workers > 0 ? t_workers : defaultWorkers(); }

// Claims and runs the loop's indices until none is left. The caller's context is touched only for an
// index claimed below n, and the caller waits for every such index, so a worker that comes late finds
// nothing to claim and never reaches a context that is gone.
void work(Loop& loop)
{
    int saved = t_workers;
    t_workers = loop.workers;
    for (;;) {
        std::size_t i = loop.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= loop.n)
            break;
        std::exception_ptr failure;
        try {
            loop.call(loop.context, i);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard guard(loop.lock);
        if (failure && !loop.failure)
            loop.failure = failure;
        if (++loop.done == loop.n)
            loop.finished.notify_all();
    }
    t_workers = saved;
}

// Threads that wait for loops to help with. A loop never waits for a worker to start it: the caller
// runs every index nobody else claimed, so nested loops finish even when every worker is busy.
class Pool {
public:
    void offer(std::shared_ptr<Loop> const& loop, int helpers)
    {
        std::lock_guard guard(m_lock);
        while (static_cast<int>(m_threads) < helpers) {
            std::thread([this] { serve(); }).detach();
            ++m_threads;
        }
        for (int i = 0; i < helpers; ++i)
            m_queue.push_back(loop);
        m_ready.notify_all();
    }

private:
    void serve()
    {
        for (;;) {
            std::shared_ptr<Loop> loop;
            {
                std::unique_lock guard(m_lock);
                m_ready.wait(guard, [&] { return !m_queue.empty(); });
                loop = std::move(m_queue.front());
                m_queue.pop_front();
            }
            work(*loop);
        }
    }

    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<std::shared_ptr<Loop>> m_queue;
    std::size_t m_threads = 0;
};

// Never destroyed: its threads wait on it until the process ends.
Pool& pool()
{
    static Pool* const instance = new Pool;
    return *instance;
}

}

namespace detail {

void runOnPool(std::size_t n, void (*call)(void*, std::size_t), void* context)
{
    int workers = currentWorkers();
    if (n <= 1 || workers <= 1) {
        for (std::size_t i = 0; i < n; ++i)
            call(context, i);
        return;
    }
    auto loop = std::make_shared<Loop>();
    loop->n = n;
    loop->call = call;
    loop->context = context;
    loop->workers = workers;
    pool().offer(loop, static_cast<int>(std::min<std::size_t>(n - 1, static_cast<std::size_t>(workers - 1))));
    work(*loop);
    std::unique_lock guard(loop->lock);
    loop->finished.wait(guard, [&] { return loop->done == loop->n; });
    if (loop->failure)
        std::rethrow_exception(loop->failure);
}

}

void withWorkers(int workers, std::function<void()> const& work)
{
    int saved = t_workers;
    t_workers = std::max(1, workers);
    try {
        work();
    } catch (...) {
        t_workers = saved;
        throw;
    }
    t_workers = saved;
}

}
