/*
 * Reads, on a background thread, the file pairs that a quick comparison left unread, and writes
 * the verdicts into the stored tree. The worker queues changed ids and a fresh root view under the
 * pending lock; a periodic reporter takes them from there and emits them. File reading happens
 * without the result lock, which is taken only to apply verdicts, to plan a further round or to
 * finish. The application state refers to one run at a time, guarded by its own lock. Starting a
 * check displaces the previous run, and destroying a run stops and joins its thread.
 */
#include "commands/verify_commands.h"

#include "commands/periodic_emitter.h"
#include "platform/log.h"
#include "platform/thread_priority.h"

#include <chrono>

namespace foldmatch::commands {

// The thread enters run() during construction, so m_thread has to be declared after the members
// that run() uses. Likewise m_plan comes before m_total, which reads the file count from the
// moved-in plan and not from the emptied parameter.
ContentCheckRun::ContentCheckRun(std::shared_ptr<ResultSlot> slot, FrontEnd& front, std::uint64_t generation,
    engine::CheckPlan plan, std::string leftRoot, std::string rightRoot)
    : m_slot(std::move(slot))
    , m_front(front)
    , m_generation(generation)
    , m_plan(std::move(plan))
    , m_total(m_plan.files)
    , m_leftRoot(std::move(leftRoot))
    , m_rightRoot(std::move(rightRoot))
    , m_thread([this] { run(); })
{
}

// Blocks until run() has returned, its last events included. Whoever drops the last reference
// should therefore hold no lock that the run needs.
ContentCheckRun::~ContentCheckRun()
{
    requestStop();
    if (m_thread.joinable())
        m_thread.join();
}

// False when the slot holds another comparison now: the check has nothing left to do.
bool ContentCheckRun::applyUnderLock(std::vector<engine::CheckVerdict> const& verdicts)
{
    std::vector<engine::NodeId> changed;
    std::optional<engine::DiffNode> root;
    {
        std::lock_guard lock(m_slot->lock);
        if (!m_slot->stored || m_slot->stored->generation != m_generation)
            return false;
        changed = engine::applyVerdicts(m_slot->stored->tree, verdicts);
        // Taken under the same lock as the verdicts, so the view includes them.
        if (!changed.empty())
            root = m_slot->stored->tree.nodeView(0, engine::FILTER_ALL);
    }
    if (changed.empty())
        return true;
    m_changed.fetch_add(changed.size());
    std::lock_guard lock(m_pendingLock);
    // Ids add up between two reports, while a newer root view replaces the older one. Changes {4,
    // 7} and then {9} go out as one event with three ids and the latest root.
    m_pendingIds.insert(m_pendingIds.end(), changed.begin(), changed.end());
    m_pendingRoot = std::move(root);
    return true;
}

bool ContentCheckRun::emitProgress()
{
    std::vector<engine::NodeId> ids;
    std::optional<engine::DiffNode> root;
    {
        // Swapped out under the lock and emitted after it, so a slow front end does not hold up
        // the worker.
        std::lock_guard lock(m_pendingLock);
        ids.swap(m_pendingIds);
        root.swap(m_pendingRoot);
    }
    if (!ids.empty()) {
        Json changed = Json::object();
        changed["generation"] = m_generation;
        changed["ids"] = ids;
        changed["root"] = root ? toJson(*root) : Json(nullptr);
        if (auto sent = m_front.emit(VERIFY_CHANGED_EVENT, changed); !sent) {
            platform::logLine("WARN: verify emit failed: " + sent.error().message);
            return false;
        }
    }
    Json progress = Json::object();
    progress["generation"] = m_generation;
    progress["checked"] = m_checked.load();
    progress["total"] = m_total.load();
    progress["bytesCompared"] = m_progress.bytesCompared.load();
    if (auto sent = m_front.emit(VERIFY_PROGRESS_EVENT, progress); !sent) {
        platform::logLine("WARN: verify emit failed: " + sent.error().message);
        return false;
    }
    return true;
}

// Reads every planned pair, then those a refresh walked again meanwhile, until a look under the lock
// finds none new: only then does the tree count as content-compared. False when stopped first.
bool ContentCheckRun::checkAll()
{
    for (;;) {
        for (engine::CheckFolder const& folder : m_plan.folders) {
            auto verdicts = engine::checkFolderContents(m_leftRoot, m_rightRoot, folder, m_progress, m_checked);
            // A folder's verdicts are applied before the stop flag is looked at, so what was read
            // before a stop still counts. When the comparison has been replaced, the flag is set
            // here and the next test ends the check.
            if (!applyUnderLock(verdicts))
                m_progress.requestStop();
            if (m_progress.stopRequested())
                return false;
        }
        // Kept from the size test through finishing or planning, so that no refresh can add items
        // in between.
        std::lock_guard lock(m_slot->lock);
        if (!m_slot->stored || m_slot->stored->generation != m_generation)
            return false;
        engine::ResultTree& tree = m_slot->stored->tree;
        // A refresh while the check read walked folders again in quick mode: their items are new, from the
        // arena's end as planned on, and unread.
        if (tree.arenaSize() == m_plan.arenaSize) {
            engine::finishContentCheck(tree);
            return true;
        }
        // Planned at arena size 500 with 520 now, the next round starts at id 500 and covers only
        // the 20 new items. The total grows by their files and the checked count runs on.
        m_plan = engine::planContentCheck(tree, static_cast<engine::NodeId>(m_plan.arenaSize));
        m_total.fetch_add(m_plan.files);
    }
}

void ContentCheckRun::run()
{
    // Stays false when the check is stopped or throws, and the final event then reports `stopped`.
    bool complete = false;
    // Reading everything the quick comparison skipped must not slow the person's own work down.
    platform::lowerThreadPriority();
    {
        // The last report carries the final figures and any change still pending.
        PeriodicEmitter reporter(std::chrono::milliseconds(PROGRESS_INTERVAL_MS), PeriodicEmitter::FinalEmit::Yes,
            [this] { return emitProgress(); });
        try {
            complete = checkAll();
        } catch (std::exception const& e) {
            platform::logLine("ERROR: content check failed: " + platform::logSafe(e.what()));
            m_progress.requestStop();
        }
        // Ended before the final event is built, so that the last progress report precedes it.
        reporter.stop();
    }
    Json done = Json::object();
    done["generation"] = m_generation;
    done["checked"] = m_checked.load();
    done["total"] = m_total.load();
    done["changed"] = m_changed.load();
    done["stopped"] = !complete;
    platform::logLine("content check " + std::string(complete ? "done" : "stopped") + ": "
        + std::to_string(m_checked.load()) + " of " + std::to_string(m_total.load()) + " read, "
        + std::to_string(m_changed.load()) + " different");
    if (auto sent = m_front.emit(VERIFY_DONE_EVENT, done); !sent)
        platform::logLine("WARN: verify emit failed: " + sent.error().message);
}

namespace {

Json sharedTimeJson(std::optional<engine::SharedTime> const& shared)
{
    // Null also answers for a comparison that was not quick, where no shared time is looked for.
    if (!shared)
        return Json(nullptr);
    Json j = Json::object();
    j["modified"] = shared->modifiedMs;
    j["files"] = shared->files;
    j["sameLooking"] = shared->sameLooking;
    return j;
}

}

Result<Json, Rejection> verifyContents(AppState& state, FrontEnd& front, Arguments& args)
{
    std::uint64_t generation = TRY(args.generation());
    engine::CheckPlan plan;
    std::optional<engine::SharedTime> shared;
    std::string leftRoot, rightRoot;
    bool quick = false;
    {
        // Released at the end of this block, before checkLock is taken, so the two locks are not
        // nested here. An outdated generation returns from here and leaves a running check alone.
        ResultAccess access = TRY(currentResult(*state.result, generation));
        engine::ResultTree const& tree = access->tree;
        quick = tree.options().mode == engine::CompareMode::Quick;
        // A content comparison has read every pair already.
        if (quick) {
            plan = engine::planContentCheck(tree);
            shared = engine::sharedModifiedTime(tree);
        }
        leftRoot = tree.leftRoot();
        rightRoot = tree.rightRoot();
    }
    Json reply = Json::object();
    // Read before the plan is moved into the run below.
    reply["total"] = plan.files;
    reply["sharedTime"] = sharedTimeJson(shared);
    std::shared_ptr<ContentCheckRun> previous;
    {
        std::lock_guard lock(state.checkLock);
        // Displaced even when no new check follows. It is only asked to stop here, so its thread
        // may still be finishing while the new one starts.
        previous = std::move(state.check);
        if (previous)
            previous->requestStop();
        if (quick)
            state.check = std::make_shared<ContentCheckRun>(state.result, front, generation, std::move(plan),
                std::move(leftRoot), std::move(rightRoot));
    }
    // Waited for outside the lock, so that cancel_verify never waits behind it.
    previous.reset();
    return reply;
}

Result<Json, Rejection> cancelVerify(AppState& state)
{
    stopContentCheck(state);
    return Json(nullptr);
}

// Only raises the flag and returns. The run stays in the state and sends its own final event.
void stopContentCheck(AppState& state)
{
    std::lock_guard lock(state.checkLock);
    if (state.check)
        state.check->requestStop();
}

void endContentCheck(AppState& state, StopFirst stopFirst)
{
    std::shared_ptr<ContentCheckRun> check;
    {
        std::lock_guard lock(state.checkLock);
        // Taken out under the lock, so a second caller finds nothing and returns at once.
        check = std::move(state.check);
    }
    if (!check)
        return;
    // Otherwise the destructor does the work: letting go of the last reference on return stops the
    // run and joins it.
    if (stopFirst == StopFirst::No)
        check->waitForEnd();
}

}
