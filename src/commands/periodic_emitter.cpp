/*
 * Runs a callback at intervals on its own thread; stop() and that thread share only the stop flag,
 * its lock and the wake-up signal.
 */
#include "commands/periodic_emitter.h"

#include "platform/log.h"

#include <exception>
#include <string>

namespace foldmatch::commands {

PeriodicEmitter::PeriodicEmitter(std::chrono::milliseconds interval, FinalEmit final, std::function<bool()> emit)
    : m_interval(interval)
    , m_final(final)
    , m_emit(std::move(emit))
    , m_thread([this] { run(); })
{
}

void PeriodicEmitter::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void PeriodicEmitter::run()
{
    try {
        for (;;) {
            bool last;
            {
                std::unique_lock lock(m_lock);
                // The predicate ends the wait at once if stop() came first, and ignores spurious
                // wake-ups.
                m_wake.wait_for(lock, m_interval, [this] { return m_stopping; });
                last = m_stopping;
            }
            if (last && m_final == FinalEmit::No)
                return;
            // Called without the lock, so a slow callback does not keep stop() from setting the
            // flag.
            if (!m_emit() || last)
                return;
        }
    } catch (std::exception const& e) {
        platform::logLine(std::string("WARN: progress thread failed: ") + e.what());
    } catch (...) {
        platform::logLine("WARN: progress thread failed: unknown failure");
    }
}

}
