#pragma once

#include "base/result.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace foldmatch::platform {

class Journal;

// The shared record of one running copy or delete: totals counted before the work starts, counters the
// worker advances, the entry it is at, and the stop flag that cancel_action sets. Any thread.
class ActionProgress {
public:
    std::atomic<std::uint64_t> itemsDone{0};
    std::atomic<std::uint64_t> itemsTotal{0};
    std::atomic<std::uint64_t> bytesDone{0};
    std::atomic<std::uint64_t> bytesTotal{0};

    // The record the action writes each step to before taking it; none where it could not be written.
    Journal* journal = nullptr;

    void requestStop() { m_stop.store(true); }
    bool stopRequested() const { return m_stop.load(); }

    void setCurrent(std::string path)
    {
        std::lock_guard lock(m_lock);
        m_current = std::move(path);
    }
    std::string current()
    {
        std::lock_guard lock(m_lock);
        return m_current;
    }

private:
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::string m_current;
};

// What a copy or delete worker ran into: the first failure, with its errno or GError code where it
// has one (the work went on past it), and whether it stopped early because a stop was requested.
struct ActionRun {
    std::optional<Error> failure;
    bool aborted = false;
};

}
