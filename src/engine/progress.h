#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace foldmatch::engine {

// How far one comparison has come, and its stop flag. Shared by the command that started it, the walk's
// workers and the progress reporter; the counters only grow.
class ProgressShared {
public:
    // Walk side: never waits; skipped when the reporter holds the lock. `path` is raw bytes and is kept
    // as valid UTF-8.
    void trySetCurrent(std::string_view path);
    // Reporter side: waits for the lock, copies, releases.
    std::string current() const;

    bool stopRequested() const { return stop.load(std::memory_order_relaxed); }
    void requestStop() { stop.store(true, std::memory_order_relaxed); }

    std::atomic<std::uint64_t> entries{0};       // directory entries kept by listings, both sides
    std::atomic<std::uint64_t> bytesCompared{0}; // bytes read by content comparisons, both sides
    // Lock-free, so a signal handler may set it.
    std::atomic<bool> stop{false};
    static_assert(std::atomic<bool>::is_always_lock_free);

private:
    mutable std::mutex m_currentLock;
    std::string m_current;
};

}
