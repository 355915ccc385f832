#include "commands/app_state.h"

#include "engine/refresh.h"
#include "platform/paths.h"

namespace foldmatch::commands {

LaunchPair readLaunchPair(std::span<char const* const> arguments)
{
    LaunchPair pair;
    for (char const* argument : arguments) {
        auto path = platform::validateFolderArgument(argument, "left");
        if (!path)
            continue;
        if (!pair.left) {
            pair.left = std::move(path.value());
        } else {
            pair.right = std::move(path.value());
            break;
        }
    }
    return pair;
}

Result<BusyGuard> AppState::beginBusy()
{
    if (busy->exchange(true))
        return Error{0, std::string(BUSY)};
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

Result<ResultAccess> currentResult(ResultSlot& slot, std::uint64_t generation)
{
    std::unique_lock lock(slot.lock);
    if (!slot.stored || slot.stored->generation != generation)
        return Error{0, std::string(STALE)};
    return ResultAccess(std::move(lock), *slot.stored);
}

Result<engine::DiffNode> refreshItems(std::shared_ptr<ResultSlot> const& slot, std::uint64_t generation,
    std::vector<engine::NodeId> ids)
{
    auto access = currentResult(*slot, generation);
    if (!access)
        return access.error();
    if (ids.empty())
        ids.push_back(0);
    auto root = engine::refreshSubtrees(access.value()->tree, std::move(ids));
    if (!root)
        return Error{0, std::string(STALE)};
    return std::move(*root);
}

}
