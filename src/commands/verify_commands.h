#pragma once

#include "commands/app_state.h"
#include "commands/arguments.h"
#include "commands/front_end.h"
#include "engine/content_check.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace foldmatch::commands {

// The content check's events: how far it is (at most one per progress interval), which items it turned
// "different" since the last one (sent with the progress, so no more often), and its end.
inline constexpr std::string_view VERIFY_PROGRESS_EVENT = "verify-progress";
inline constexpr std::string_view VERIFY_CHANGED_EVENT = "verify-changed";
inline constexpr std::string_view VERIFY_DONE_EVENT = "verify-done";

// One content check of a stored quick comparison, on a low-priority thread of its own. It reads without
// the result lock and takes it only to apply one folder's verdicts, after checking that the stored
// generation is still its own (a new comparison ends it and its verdicts are dropped). Destroying it
// stops the check and waits for its thread, which ends within one chunk's read.
class ContentCheckRun {
public:
    ContentCheckRun(std::shared_ptr<ResultSlot> slot, FrontEnd& front, std::uint64_t generation, engine::CheckPlan plan,
        std::string leftRoot, std::string rightRoot);
    ContentCheckRun(ContentCheckRun const&) = delete;
    ContentCheckRun& operator=(ContentCheckRun const&) = delete;
    ~ContentCheckRun();

    // Any thread; returns at once.
    void requestStop() { m_progress.requestStop(); }
    // Waits for the thread to end without stopping it. Not on the check's own thread (an event handler).
    void waitForEnd()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run();
    bool checkAll();
    bool applyUnderLock(std::vector<engine::CheckVerdict> const& verdicts);
    bool emitProgress();

    std::shared_ptr<ResultSlot> const m_slot;
    FrontEnd& m_front;
    std::uint64_t const m_generation;
    engine::CheckPlan m_plan; // the run's own once started
    std::atomic<std::uint64_t> m_total; // pairs to read, grown by what refreshes walked again meanwhile
    std::string const m_leftRoot;
    std::string const m_rightRoot;
    engine::ProgressShared m_progress;
    std::atomic<std::uint64_t> m_checked{0};
    std::atomic<std::uint64_t> m_changed{0};
    std::mutex m_pendingLock;
    std::vector<engine::NodeId> m_pendingIds;    // under m_pendingLock: changed since the last event
    std::optional<engine::DiffNode> m_pendingRoot; // under m_pendingLock: the root after those changes
    std::thread m_thread; // last: started once the members it reads are set
};

// verify_contents: starts the content check of the stored generation (ending one that runs) and answers
// at once with how many pairs it will read and the shared-time finding.
Result<Json, Rejection> verifyContents(AppState&, FrontEnd&, Arguments&);
// cancel_verify: stops the running check, if any; it then sends its done event. Never fails.
Result<Json, Rejection> cancelVerify(AppState&);

// Stops the running check without waiting (cancel_compare, a new comparison). Any thread.
void stopContentCheck(AppState&);
// Waits for the running check to end, stopping it first with StopFirst::Yes (the program ending).
enum class StopFirst { No, Yes };
void endContentCheck(AppState&, StopFirst);

}
