#include "commands/sync_commands.h"

#include "base/messages.h"
#include "base/utf8.h"
#include "commands/action_run.h"
#include "commands/capabilities.h"
#include "commands/side_paths.h"
#include "engine/name_key.h"
#include "platform/desktop/shell_error.h"
#include "platform/desktop/trash.h"
#include "platform/desktop/words.h"
#include "platform/fs/copy.h"
#include "platform/fs/count.h"
#include "platform/fs/folder.h"
#include "platform/log.h"

#include <memory>
#include <unordered_map>

namespace foldmatch::commands {

namespace {

using engine::NodeId;
using engine::Side;
using engine::SyncAction;
using engine::SyncFrom;

std::string folderOf(std::string const& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// How the log names a synchronization's direction.
std::string directionText(SyncFrom from)
{
    switch (from) {
    case SyncFrom::Left: return "left -> right";
    case SyncFrom::Right: return "right -> left";
    case SyncFrom::Newer: return "left <-> right";
    }
    return "";
}

struct Removal {
    std::string root;
    std::string path;
    NodeId id = 0;
    Side side = Side::Left;
};

// A plan turned into paths under the result lock, for the worker that carries it out.
struct SyncWork {
    std::vector<Removal> removals;
    std::vector<platform::CopyItem> copies;
    // For each copy: the folder it goes into when the comparison did not find that folder on the
    // target (made first, with its source's metadata), else empty.
    std::vector<std::string> missingFolders;
    std::vector<NodeId> refreshIds;
    std::uint64_t fromLeft = 0;  // copies and replacements taken from the left
    std::uint64_t fromRight = 0; // and from the right
    std::uint64_t bytes = 0;
};

Result<SyncWork, Rejection> resolveWork(engine::ResultTree const& tree, engine::SyncPlan const& plan)
{
    SyncWork work;
    work.bytes = plan.bytes;
    for (engine::SyncStep const& step : plan.steps) {
        engine::WalkNode const* node = tree.find(step.id);
        if (!node || step.action == SyncAction::Skip)
            continue;
        if (step.action == SyncAction::Remove) {
            auto path = existingSidePath(tree, step.id, step.side);
            if (!path)
                return Rejection(Refusal::Stale);
            work.removals.push_back({sideRoot(tree, step.side), std::move(*path), step.id, step.side});
            work.refreshIds.push_back(node->parent);
            continue;
        }
        Side from = step.side, to = otherSide(step.side);
        auto source = tree.sidePath(step.id, from);
        auto target = tree.sidePath(step.id, to);
        if (!source || !target)
            return Rejection(Refusal::Stale);
        platform::SeenPair seen{fileMeta(*node->side(from)), std::nullopt};
        if (step.action == SyncAction::Replace)
            seen.target = fileMeta(*node->side(to));
        // The folder compared again afterwards: the nearest one above that exists on the target.
        auto ancestor = nearestFolderOnSide(tree, step.id, to);
        if (!ancestor)
            return Rejection(Refusal::Stale);
        work.missingFolders.push_back(*ancestor == node->parent ? std::string() : folderOf(*target));
        work.refreshIds.push_back(*ancestor);
        work.copies.push_back({sideRoot(tree, from), std::move(*source), sideRoot(tree, to), std::move(*target), std::move(seen)});
        ++(from == Side::Left ? work.fromLeft : work.fromRight);
    }
    return work;
}

// "NO_RECYCLE_BIN" when a file to replace or an item to remove lies on a volume without a trash. Looked
// at once per folder: every entry of a folder the comparison lists is on the folder's own volume.
bool lacksTrash(SyncWork const& work)
{
    std::unordered_map<std::string, bool> usable; // by folder
    auto check = [&](std::string const& root, std::string const& path) {
        std::string folder = folderOf(path);
        if (auto known = usable.find(folder); known != usable.end())
            return !known->second;
        platform::TrashCheck found = platform::checkTrash(root, path);
        // An entry gone or changed since is no reason to refuse: its own check fails it later.
        if (found == platform::TrashCheck::NoTrash || found == platform::TrashCheck::Usable)
            usable.emplace(folder, found == platform::TrashCheck::Usable);
        return found == platform::TrashCheck::NoTrash;
    };
    for (Removal const& r : work.removals)
        if (check(r.root, r.path))
            return true;
    for (platform::CopyItem const& item : work.copies)
        if (item.seen && item.seen->target && check(item.targetRoot, item.target))
            return true;
    return false;
}

// Whether a removal's item is still what the comparison showed, entry by entry.
Result<void> asCompared(AppState& state, std::uint64_t generation, Removal const& r, platform::ParentFolder const& parent)
{
    auto access = currentResult(*state.result, generation);
    if (!access)
        return Error{0, messages::fillIn(messages::CHANGED_SINCE_COMPARISON, r.path)};
    return itemAsCompared(access.value()->tree, r.id, r.side, parent.folder, parent.name, r.path, true);
}

// Carries the work out: removals first (each checked against what was compared, then moved to the
// trash), then the folders that copies need, then every copy and replacement in one copy run.
platform::ActionRun carryOut(AppState& state, std::uint64_t generation, SyncWork const& work, platform::ActionProgress& progress,
    std::vector<std::string>& removed, std::uint64_t& copied)
{
    platform::ActionRun run;
    auto failWith = [&run](Error error) {
        if (!run.failure)
            run.failure = std::move(error);
    };
    progress.itemsTotal += work.removals.size();
    for (platform::CopyItem const& item : work.copies) {
        if (progress.stopRequested()) {
            run.aborted = true;
            return run;
        }
        if (item.seen->source.isDir)
            progress.itemsTotal += platform::countTree(item.sourceRoot, item.source, &progress, platform::CountBytes::No).items;
        else
            ++progress.itemsTotal;
    }
    progress.bytesTotal += work.bytes;

    for (Removal const& r : work.removals) {
        if (progress.stopRequested()) {
            run.aborted = true;
            return run;
        }
        progress.setCurrent(r.path);
        auto parent = platform::openParentOf(r.root, r.path);
        if (!parent) {
            failWith(Error{parent.error().code, messages::fillIn(messages::CANNOT_TRASH, {toValidUtf8(r.path), toValidUtf8(parent.error().message)})});
        } else if (auto as = asCompared(state, generation, r, parent.value()); !as) {
            failWith(Error{as.error().code, toValidUtf8(as.error().message)});
        } else if (auto trashed = platform::trashInFolder(parent.value().folder, r.path, progress.journal); !trashed) {
            Error const& why = trashed.error();
            failWith(Error{why.code, toValidUtf8(platform::describeShellError(why)), why.domain});
        } else {
            removed.push_back(r.path);
        }
        ++progress.itemsDone;
    }

    platform::MadeFolders made(progress.journal);
    std::vector<platform::CopyItem> ready;
    ready.reserve(work.copies.size());
    for (std::size_t i = 0; i < work.copies.size(); ++i) {
        platform::CopyItem const& item = work.copies[i];
        std::string const& folder = work.missingFolders[i];
        if (!folder.empty()) {
            if (auto ok = platform::makeFolders(item.sourceRoot, folderOf(item.source), item.targetRoot, folder, made); !ok) {
                failWith(Error{ok.error().code, messages::fillIn(messages::CANNOT_CREATE, {toValidUtf8(folder), ok.error().message})});
                ++progress.itemsDone;
                continue;
            }
        }
        ready.push_back(item);
    }
    // A child of a copied folder meets the other side's spelling of its name as the comparison paired them.
    platform::NameKeyFn key = [](std::string_view name) { return engine::nameKey(name); };
    platform::CopyRun copyRun = platform::copyItems(ready, progress, key);
    made.finish();
    copied = copyRun.itemsCopied;
    if (copyRun.failure)
        failWith(*copyRun.failure);
    run.aborted = run.aborted || copyRun.aborted;
    return run;
}

// The log lines of a synchronization that ran: what it removed and copied, and its failure.
void logSync(SyncWork const& work, std::vector<std::string> const& removed, std::uint64_t copied, SyncFrom from,
    platform::ActionRun const& run)
{
    for (std::string const& path : removed)
        platform::logLine("deleted to recycle bin: " + platform::logSafe(path));
    if (run.aborted) {
        if (copied > 0)
            platform::logLine("copied " + std::to_string(copied) + " item(s) " + directionText(from));
    } else {
        if (work.fromLeft > 0)
            platform::logLine("copied " + std::to_string(work.fromLeft) + " item(s) left -> right");
        if (work.fromRight > 0)
            platform::logLine("copied " + std::to_string(work.fromRight) + " item(s) right -> left");
    }
    if (run.failure)
        platform::logLine("ERROR: sync " + directionText(from) + " failed: " + platform::logSafe(run.failure->message));
}

}

std::string_view syncActionName(SyncAction action)
{
    switch (action) {
    case SyncAction::Copy: return "copy";
    case SyncAction::Replace: return "replace";
    case SyncAction::Remove: return "remove";
    case SyncAction::Skip: return "skip";
    }
    return "";
}

std::string_view skipReasonName(engine::SkipReason why)
{
    switch (why) {
    case engine::SkipReason::None: return "";
    case engine::SkipReason::TypeMismatch: return "typeMismatch";
    case engine::SkipReason::Unreadable: return "unreadable";
    case engine::SkipReason::NotListed: return "notListed";
    case engine::SkipReason::SameTime: return "sameTime";
    }
    return "";
}

Json planJson(engine::ResultTree const& tree, engine::SyncPlan const& plan, std::size_t rows)
{
    Json out = Json::object();
    out["copy"] = plan.copy;
    out["replace"] = plan.replace;
    out["remove"] = plan.remove;
    out["bytes"] = plan.bytes;
    out["same"] = plan.same;
    out["conflicts"] = plan.conflicts;
    out["skipped"] = Json{{"typeMismatch", plan.skipped.typeMismatch}, {"unreadable", plan.skipped.unreadable},
        {"notListed", plan.skipped.notListed}, {"sameTime", plan.skipped.sameTime}};
    Json items = Json::array();
    for (std::size_t i = 0; i < plan.steps.size() && i < rows; ++i) {
        engine::SyncStep const& step = plan.steps[i];
        Json row = Json::object();
        row["relPath"] = tree.relPathOf(step.id);
        row["action"] = syncActionName(step.action);
        // A skipped row names why; any other the side it takes from (copy, replace) or removes from.
        if (step.action == SyncAction::Skip)
            row["reason"] = skipReasonName(step.skip);
        else
            row["side"] = step.side == Side::Left ? "left" : "right";
        items.push_back(std::move(row));
    }
    out["items"] = std::move(items);
    return out;
}

Result<ActionOutcome, Rejection> runSync(AppState& state, FrontEnd& front, SyncRequest const& request)
{
    SyncWork work;
    std::uint64_t conflicts = 0;
    std::size_t steps = 0;
    std::optional<engine::DiffNode> unchanged;
    std::string leftRoot, rightRoot;
    {
        ResultAccess access = TRY(currentResult(*state.result, request.generation));
        engine::ResultTree const& tree = access->tree;
        leftRoot = tree.leftRoot();
        rightRoot = tree.rightRoot();
        engine::SyncPlan plan = engine::planSync(tree, request.ids, request.from, request.mirror, request.filter);
        // The plan needs only the stored result; carrying it out needs the file actions.
        if (!buildCan(Capability::FileActions))
            return lacking(Capability::FileActions);
        conflicts = plan.conflicts;
        steps = plan.copy + plan.replace + plan.remove;
        if (steps == 0)
            unchanged = tree.nodeView(0, engine::FILTER_ALL);
        else
            work = TRY(resolveWork(tree, plan));
    }
    if (steps == 0) {
        // Nothing differs that the choice acts on: nothing is run, logged or compared again.
        ActionOutcome outcome;
        outcome.skipped = conflicts;
        outcome.root = std::move(unchanged);
        return outcome;
    }
    if (lacksTrash(work))
        return Rejection(Refusal::NoRecycleBin);

    auto shared = std::make_shared<SyncWork>(std::move(work));
    auto removed = std::make_shared<std::vector<std::string>>();
    auto copied = std::make_shared<std::uint64_t>(0);
    std::uint64_t generation = request.generation;
    SyncFrom from = request.from;
    ActionPlan plan;
    plan.generation = generation;
    plan.done = steps;
    plan.skipped = conflicts;
    plan.refreshIds = shared->refreshIds;
    plan.incompleteMessage = messages::SYNC_INCOMPLETE;
    plan.journalKind = "sync";
    plan.leftRoot = std::move(leftRoot);
    plan.rightRoot = std::move(rightRoot);
    plan.work = [&state, generation, shared, removed, copied](platform::ActionProgress& progress) {
        return carryOut(state, generation, *shared, progress, *removed, *copied);
    };
    plan.writeLog = [shared, removed, copied, from](platform::ActionRun const& run) { logSync(*shared, *removed, *copied, from, run); };
    return runAction(state, front, std::move(plan));
}

Result<Json, Rejection> syncItems(AppState& state, FrontEnd& front, Arguments& args)
{
    SyncRequest request;
    request.generation = TRY(args.generation());
    request.ids = TRY(args.ids());
    request.from = TRY(args.syncFrom());
    request.mirror = TRY(args.optionalFlag("mirror", false));
    if (request.mirror && request.from == SyncFrom::Newer)
        return Rejection(args.fail("mirror", messages::ARGUMENT_MIRROR_WITH_NEWER));
    request.filter = TRY(args.optionalFilter(DEFAULT_SYNC_FILTER));
    bool dryRun = TRY(args.optionalFlag("dryRun", false));
    if (dryRun) {
        ResultAccess access = TRY(currentResult(*state.result, request.generation));
        engine::ResultTree const& tree = access->tree;
        return planJson(tree, engine::planSync(tree, request.ids, request.from, request.mirror, request.filter));
    }
    return toJson(TRY(runSync(state, front, request)));
}

}
