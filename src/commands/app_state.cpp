/*
 * Sorts launch arguments into a folder pair and implements the locking around the shared
 * application state: the busy flag, the count of running file actions and the stored result. A
 * generation number ties a request to the tree it was made for: storeResult moves the slot only
 * forward, and currentResult gives access only on an exact match, with the lock travelling inside
 * the returned object. refreshItems works through that access, so the tree changes under the same
 * lock.
 */
#include "commands/app_state.h"

#include "base/messages.h"
#include "engine/refresh.h"
#include "platform/paths.h"

namespace foldmatch::commands {

LaunchArguments readLaunchPair(std::span<char const* const> arguments, std::string_view workingFolder)
{
    LaunchArguments out;
    for (char const* argument : arguments) {
        // Testing `right` is enough because it is filled only after `left`. From here on arguments
        // are not validated, so a third one counts as BeyondTwo even when it is no folder path.
        if (out.pair.right) {
            out.skipped.push_back({argument, SkipReason::BeyondTwo});
            continue;
        }
        auto path = platform::validateCommandLineFolder(argument, "left", workingFolder);
        if (!path)
            out.skipped.push_back({argument, SkipReason::NotAFolderPath});
        else if (!out.pair.left)
            out.pair.left = std::move(path.value());
        else
            out.pair.right = std::move(path.value());
    }
    return out;
}

std::string describeSkippedArgument(std::string_view program, SkippedArgument const& skipped)
{
    std::string_view reason = messages::SKIPPED_NOT_A_FOLDER;
    switch (skipped.reason) {
    case SkipReason::NotAFolderPath: reason = messages::SKIPPED_NOT_A_FOLDER; break;
    case SkipReason::BeyondTwo: reason = messages::SKIPPED_BEYOND_TWO; break;
    }
    return messages::fillIn(messages::ARGUMENT_SKIPPED, {program, skipped.text, reason});
}

RunningAction::RunningAction(AppState& state, std::shared_ptr<platform::ActionProgress> progress)
    : m_state(state)
{
    std::lock_guard lock(state.actionLock);
    // The stop must be requested before `progress` is moved away below. Reading `closing` under
    // the lock that also guards the count leaves no gap between the two.
    if (state.closing)
        progress->requestStop();
    state.action = std::move(progress);
    ++state.actionsRunning;
}

RunningAction::~RunningAction()
{
    {
        std::lock_guard lock(m_state.actionLock);
        --m_state.actionsRunning;
    }
    m_state.actionEnded.notify_all();
}

Result<BusyGuard, Rejection> AppState::beginBusy()
{
    // The exchange tests and sets in one step, so of two simultaneous callers just one sees false.
    // A refused caller leaves the flag as it was: true, owned by the other guard.
    if (busy->exchange(true))
        return Refusal::Busy;
    return BusyGuard(busy);
}

bool storeResult(ResultSlot& slot, StoredResult&& result)
{
    std::lock_guard lock(slot.lock);
    if (slot.stored && slot.stored->generation >= result.generation)
        return false;
    slot.stored = std::move(result);
    return true;
}

Result<ResultAccess, Rejection> currentResult(ResultSlot& slot, std::uint64_t generation)
{
    std::unique_lock lock(slot.lock);
    if (!slot.stored || slot.stored->generation != generation)
        return Refusal::Stale;
    // The lock moves into the access object, which keeps the reference to the stored value valid;
    // the refusal above releases it on return.
    return ResultAccess(std::move(lock), *slot.stored);
}

Result<engine::DiffNode, Rejection> refreshItems(std::shared_ptr<ResultSlot> const& slot, std::uint64_t generation,
    std::vector<engine::NodeId> ids)
{
    auto access = TRY(currentResult(*slot, generation));
    if (ids.empty())
        ids.push_back(0);
    // Dropped before the refresh, so that the early return below cannot leave marks that no longer
    // fit the tree.
    access->found.reset();
    auto root = engine::refreshSubtrees(access->tree, std::move(ids));
    if (!root)
        return Refusal::Stale;
    return std::move(*root);
}

}
