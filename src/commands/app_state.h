#pragma once

#include "base/result.h"
#include "commands/rejection.h"
#include "engine/find.h"
#include "engine/model.h"
#include "engine/progress.h"
#include "platform/fs/action_progress.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace foldmatch::commands {

class ContentCheckRun; // commands/verify_commands.h

struct StoredResult {
    engine::ResultTree tree;
    std::uint64_t generation = 0;
    // The last find by name, made from `tree` as it is now; whatever changes the tree drops it.
    std::optional<engine::FindCache> found = std::nullopt;
};

// The result slot. Shared by handle so that worker threads keep their own reference.
struct ResultSlot {
    std::mutex lock;
    std::optional<StoredResult> stored;
};

// Clears the busy flag when released or destroyed, on every path out of a long operation.
class BusyGuard {
public:
    explicit BusyGuard(std::shared_ptr<std::atomic<bool>> busy) : m_busy(std::move(busy)) {}
    BusyGuard(BusyGuard&& other) noexcept : m_busy(std::move(other.m_busy)) {}
    BusyGuard& operator=(BusyGuard&&) = delete;
    BusyGuard(BusyGuard const&) = delete;
    ~BusyGuard() { release(); }
    void release()
    {
        if (m_busy)
            std::exchange(m_busy, nullptr)->store(false);
    }

private:
    std::shared_ptr<std::atomic<bool>> m_busy;
};

struct LaunchPair {
    std::optional<std::string> left;
    std::optional<std::string> right;
};

// Why readLaunchPair left an argument out.
enum class SkipReason {
    NotAFolderPath, // validateCommandLineFolder rejected it
    BeyondTwo, // two folders were taken before it
};

struct SkippedArgument {
    std::string text;
    SkipReason reason;
};

struct LaunchArguments {
    LaunchPair pair;
    std::vector<SkippedArgument> skipped; // in command-line order
};

// The first two program arguments that pass as folder paths (validateCommandLineFolder, relative ones
// taken from `workingFolder`; empty when it is unknown, and relative arguments are then skipped). The
// others are returned as skipped so that the program can say so. Whether the folders exist is checked
// when they are compared.
LaunchArguments readLaunchPair(std::span<char const* const> arguments, std::string_view workingFolder);

// The line a program writes to standard error for an argument it skipped: "{program}: " first.
std::string describeSkippedArgument(std::string_view program, SkippedArgument const& skipped);

// Whether the comparisons a program runs go into the recent list: the window's do, the command mode's
// (scripts, tests) do not.
enum class RememberPairs { No, Yes };

// The one application state, alive for the whole process. Its locks are independent: no
// operation holds two of them at once. The log lock may be taken under any of them.
struct AppState {
    RememberPairs rememberPairs = RememberPairs::No; // set once before the first command
    std::shared_ptr<ResultSlot> result = std::make_shared<ResultSlot>();
    std::shared_ptr<std::atomic<bool>> busy = std::make_shared<std::atomic<bool>>(false);
    std::atomic<std::uint64_t> generationCounter{0};
    std::mutex progressLock;
    std::shared_ptr<engine::ProgressShared> progress; // the running comparison's, under progressLock
    // What the start-up repaired of actions cut off before (set once before the window opens): app_info
    // hands it to the page, which tells the person.
    std::vector<std::string> repaired;
    // The ids of the actions it found cut off with changes made, which the page offers to undo.
    std::vector<std::string> interrupted;
    std::mutex launchPairLock;
    LaunchPair launchPair; // under launchPairLock
    // The running copy's or delete's progress, which cancel_action stops. Like progressLock, held only
    // to swap the record or set its stop flag.
    std::mutex actionLock;
    std::shared_ptr<platform::ActionProgress> action; // under actionLock
    // File actions inside runAction, counted until it returns, its bookkeeping after the work included;
    // actionEnded is told when the count falls. Once `closing` is set (the program is ending), an action
    // that begins is stopped before its work starts.
    int actionsRunning = 0; // under actionLock
    bool closing = false; // under actionLock
    std::condition_variable actionEnded;
    // The content check of the stored quick comparison, running or ended; replaced by the next one. Held
    // only to swap it or set its stop flag: its thread takes the result lock, never this one.
    std::mutex checkLock;
    std::shared_ptr<ContentCheckRun> check; // under checkLock

    // Takes the busy flag, or fails with "BUSY" when a long operation already holds it.
    Result<BusyGuard, Rejection> beginBusy();
};

// One file action in runAction from construction to destruction: makes its progress the one
// cancel_action stops (stopped at once when the program is closing) and counts it as running.
class RunningAction {
public:
    RunningAction(AppState& state, std::shared_ptr<platform::ActionProgress> progress);
    RunningAction(RunningAction const&) = delete;
    RunningAction& operator=(RunningAction const&) = delete;
    ~RunningAction();

private:
    AppState& m_state;
};

// Stores `result` under the result lock unless the slot holds the same or a later generation (an older
// comparison that finishes last must not replace a newer one). True when it was stored.
bool storeResult(ResultSlot& slot, StoredResult&& result);

// The stored result with the result lock held for as long as this lives.
class ResultAccess {
public:
    ResultAccess(std::unique_lock<std::mutex> lock, StoredResult& stored) : m_lock(std::move(lock)), m_stored(&stored) {}
    StoredResult& operator*() const { return *m_stored; }
    StoredResult* operator->() const { return m_stored; }

private:
    std::unique_lock<std::mutex> m_lock;
    StoredResult* m_stored;
};

// Takes the result lock; fails with "STALE" (lock released) when the slot is empty or holds another
// generation than `generation`.
Result<ResultAccess, Rejection> currentResult(ResultSlot& slot, std::uint64_t generation);

// Compares the named folders of the stored tree again in place (the root when `ids` is empty or holds
// 0), holding the result lock throughout. Fails with "STALE" for another generation.
Result<engine::DiffNode, Rejection> refreshItems(std::shared_ptr<ResultSlot> const& slot, std::uint64_t generation,
    std::vector<engine::NodeId> ids);

}
