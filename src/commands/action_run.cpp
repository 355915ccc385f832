/*
 * Carries a prepared file action from the busy flag to the answer for the page. The calling thread
 * waits while a worker does the job; both the worker and the progress reporter use one shared
 * progress object, through which a cancel also reaches the work. The order matters: the journal
 * closes before the touched folders are compared again, and the busy flag is held until that
 * comparison is over.
 */
#include "commands/action_run.h"

#include "base/messages.h"
#include "base/utf8.h"
#include "commands/action_commands.h"
#include "commands/periodic_emitter.h"
#include "engine/as_compared.h"
#include "platform/fs/copy.h"
#include "platform/fs/journal.h"
#include "platform/log.h"

#include <chrono>
#include <functional>
#include <future>

namespace foldmatch::commands {

using engine::NodeId;
using engine::Side;

Error actionMessage(std::string_view text, std::string_view value)
{
    return Error{0, messages::fillIn(text, value)};
}

Result<void> itemAsCompared(engine::ResultTree const& tree, NodeId id, Side side, platform::Folder const& parent,
    std::string const& name, std::string const& path, bool toTrash)
{
    engine::WalkNode const* node = tree.find(id);
    std::optional<engine::EntryMeta> meta = node ? node->side(side) : std::nullopt;
    // An unknown id and an item with no entry on this side both end here, reported as changed.
    if (!meta)
        return Error{0, messages::fillIn(messages::CHANGED_SINCE_COMPARISON, path)};
    if (!meta->isDir) {
        if (!platform::entryStillSeen(parent, name, fileMeta(*meta)))
            return Error{0, messages::fillIn(messages::CHANGED_SINCE_COMPARISON, path)};
        return {};
    }
    return engine::folderAsCompared(parent, name, *node, side, tree.options(), path, toTrash);
}

Result<ActionOutcome, Rejection> runAction(AppState& state, FrontEnd& front, ActionPlan plan)
{
    BusyGuard guard = TRY(state.beginBusy());
    auto progress = std::make_shared<platform::ActionProgress>();
    RunningAction running(state, progress); // until the answer is made: a program that ends waits for it
    // Takes the same lock as cancelAction, which therefore finds either a live action or none.
    auto clearSlot = [&] {
        std::lock_guard lock(state.actionLock);
        state.action.reset();
    };

    platform::ActionRun run;
    std::optional<std::string> crash;
    // Opened before the first change and ended after the last, so that a run cut off in between is
    // finished at the next start.
    std::unique_ptr<platform::Journal> journal = platform::Journal::start(plan.journalKind, plan.leftRoot, plan.rightRoot);
    progress->journal = journal.get();
    // Copied now because the journal is gone when the outcome is filled. Without a journal the
    // action still runs, and its id stays empty.
    std::optional<std::string> recordId = journal ? std::optional<std::string>(journal->id()) : std::nullopt;
    {
        // Reports once more when the work ends, so that the page sees the final counts of an action
        // shorter than one interval too.
        PeriodicEmitter reporter(std::chrono::milliseconds(PROGRESS_INTERVAL_MS), PeriodicEmitter::FinalEmit::Yes,
            [&front, progress] {
                Json payload = Json::object();
                payload["itemsDone"] = progress->itemsDone.load();
                payload["itemsTotal"] = progress->itemsTotal.load();
                payload["bytesDone"] = progress->bytesDone.load();
                payload["bytesTotal"] = progress->bytesTotal.load();
                payload["current"] = toValidUtf8(progress->current());
                if (auto sent = front.emit(ACTION_PROGRESS_EVENT, payload); !sent) {
                    platform::logLine("WARN: progress emit failed: " + sent.error().message);
                    return false;
                }
                return true;
            });
        try {
            // The explicit launch policy forces a separate thread, and std::ref makes the worker
            // update the object the reporter reads, not a copy. get() waits and rethrows here what
            // the worker threw.
            run = std::async(std::launch::async, plan.work, std::ref(*progress)).get();
        } catch (std::exception const& e) {
            crash = e.what();
        } catch (...) {
            crash = std::string(messages::UNKNOWN_FAILURE);
        }
        reporter.stop();
    }
    clearSlot();
    if (journal) {
        // Failure outranks a stop: a run with both is recorded as "failed", though its outcome
        // carries the error and the aborted flag.
        if (crash || run.failure)
            journal->end("failed");
        else if (run.aborted)
            journal->end("stopped");
        // The progress object is shared and can outlive the journal, so its raw pointer is cleared
        // first.
        progress->journal = nullptr;
        journal.reset();
    }
    // After an exception there are no results to trust: no log lines, no new comparison, only a
    // rejection.
    if (crash) {
        guard.release();
        return actionMessage(messages::WORKER_FAILED, *crash);
    }

    plan.writeLog(run);
    ActionOutcome outcome;
    if (plan.refresh) {
        // If comparing again fails, the root stays empty and the action's own outcome is still
        // returned.
        auto root = refreshItems(state.result, plan.generation, std::move(plan.refreshIds));
        if (root)
            outcome.root = std::move(root.value());
    }
    outcome.action = std::move(recordId);
    if (run.failure)
        outcome.error = messages::fillIn(plan.incompleteMessage, run.failure->message);
    guard.release();
    // Taken from the plan, not the run: with 5 items planned and a failure at the third, this
    // still says 5.
    outcome.done = plan.done;
    outcome.skipped = plan.skipped;
    // A stop that took effect is told, also after an earlier failure: the rest was left undone.
    outcome.aborted = run.aborted;
    return outcome;
}

Json toJson(ActionOutcome const& outcome)
{
    // Every key is written, with null for an absent value.
    Json j = Json::object();
    j["done"] = outcome.done;
    j["skipped"] = outcome.skipped;
    j["aborted"] = outcome.aborted;
    j["error"] = outcome.error ? Json(*outcome.error) : Json(nullptr);
    j["root"] = outcome.root ? toJson(*outcome.root) : Json(nullptr);
    j["action"] = outcome.action ? Json(*outcome.action) : Json(nullptr);
    return j;
}

Result<Json, Rejection> cancelAction(AppState& state)
{
    std::lock_guard lock(state.actionLock);
    if (state.action)
        state.action->requestStop();
    return Json(nullptr);
}

}
