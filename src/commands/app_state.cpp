#include "commands/app_state.h"

#include "engine/refresh.h"
#include "platform/paths.h"

namespace foldmatch::commands {

LaunchArguments readLaunchPair(std::span<char const* const> arguments, std::string_view workingFolder)
{
    LaunchArguments out;
    for (char const* argument : arguments) {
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
    std::string line = std::string(program) + ": skipped the argument \"" + skipped.text + "\": ";
    switch (skipped.reason) {
    case SkipReason::NotAFolderPath: line += "not a folder path"; break;
    case SkipReason::BeyondTwo: line += "only two folders are compared"; break;
    }
    return line;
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
