#include "commands/action_commands.h"

#include "base/messages.h"
#include "base/utf8.h"
#include "commands/action_run.h"
#include "commands/side_paths.h"
#include "platform/desktop/shell_error.h"
#include "platform/desktop/trash.h"
#include "platform/fs/count.h"
#include "platform/fs/folder.h"
#include "platform/fs/remove.h"
#include "platform/log.h"

#include <memory>

namespace foldmatch::commands {

namespace {

using engine::NodeId;
using engine::Side;

// The items a delete acts on, by id and path in the same order.
struct DeleteSelection {
    std::uint64_t generation = 0;
    Side side = Side::Left;
    bool permanent = false;
    std::string root;
    std::vector<NodeId> ids;
    std::vector<std::string> paths;
};

// Keeps the items still present for a delete to the trash and answers how many were gone: an item gone
// since the comparison is skipped, and only a volume without a trash refuses the batch.
Result<std::uint64_t, Rejection> keepTrashable(DeleteSelection& selection)
{
    std::uint64_t skipped = 0;
    std::vector<std::string> present;
    std::vector<NodeId> presentIds;
    for (std::size_t i = 0; i < selection.paths.size(); ++i) {
        platform::TrashCheck check = platform::checkTrash(selection.root, selection.paths[i]);
        if (check == platform::TrashCheck::NoTrash)
            return Rejection(Refusal::NoRecycleBin);
        if (check == platform::TrashCheck::Missing) {
            ++skipped;
        } else {
            present.push_back(std::move(selection.paths[i]));
            presentIds.push_back(selection.ids[i]);
        }
    }
    selection.paths = std::move(present);
    selection.ids = std::move(presentIds);
    return skipped;
}

// Whether the item `i` may go: its parent opens and it is still what the comparison showed (nothing
// new or changed in it). Fails with the reason it stays.
Result<platform::ParentFolder> checkedParent(AppState& state, DeleteSelection const& selection, std::size_t i)
{
    std::string const& path = selection.paths[i];
    auto parent = platform::openParentOf(selection.root, path);
    if (!parent) {
        std::string why = selection.permanent ? parent.error().message
                                              : messages::fillIn(messages::CANNOT_TRASH, {path, parent.error().message});
        return Error{parent.error().code, toValidUtf8(why)};
    }
    auto access = currentResult(*state.result, selection.generation);
    auto as = access ? itemAsCompared(access.value()->tree, selection.ids[i], selection.side, parent.value().folder,
                           parent.value().name, path, !selection.permanent)
                     : Result<void>(Error{0, messages::fillIn(messages::CHANGED_SINCE_COMPARISON, path)});
    if (!as)
        return Error{as.error().code, toValidUtf8(as.error().message)};
    return parent;
}

// Removes or trashes the item `i`; a stop seen by the removal sets `run.aborted`.
std::optional<Error> deleteOne(AppState& state, DeleteSelection const& selection, std::size_t i,
    platform::ActionProgress& progress, platform::ActionRun& run)
{
    auto parent = checkedParent(state, selection, i);
    if (!parent)
        return parent.error(); // left as it is
    if (selection.permanent) {
        platform::RemoveRun removed = platform::removeTree(selection.root, selection.paths[i], progress);
        if (removed.stopped)
            run.aborted = true;
        if (removed.failure)
            return Error{removed.failure->code, toValidUtf8(removed.failure->message)};
        return std::nullopt;
    }
    if (auto trashed = platform::trashInFolder(parent.value().folder, selection.paths[i], progress.journal); !trashed) {
        Error const& why = trashed.error();
        return Error{why.code, toValidUtf8(platform::describeShellError(why)), why.domain};
    }
    return std::nullopt;
}

// The delete's work on its worker; `existed` records which paths were there before it began.
platform::ActionRun deleteSelected(AppState& state, DeleteSelection const& selection, platform::ActionProgress& progress,
    std::vector<bool>& existed)
{
    platform::ActionRun run;
    std::vector<platform::TreeCount> counts;
    for (std::string const& path : selection.paths) {
        existed.push_back(platform::entryExists(path));
        // A delete moves no bytes: its progress is told in items, which need no call per file to count.
        counts.push_back(platform::countTree(selection.root, path, &progress, platform::CountBytes::No));
        progress.itemsTotal += counts.back().items;
        if (progress.stopRequested()) {
            run.aborted = true; // stopped while counting: nothing is deleted
            return run;
        }
    }
    std::uint64_t itemsBefore = 0;
    for (std::size_t i = 0; i < selection.paths.size(); ++i) {
        if (progress.stopRequested()) {
            run.aborted = true;
            break;
        }
        progress.setCurrent(selection.paths[i]);
        std::optional<Error> failure = deleteOne(state, selection, i, progress, run);
        if (failure && !run.failure)
            run.failure = std::move(failure);
        if (run.aborted)
            break;
        // The removal counted its entries as it went; the item's own count stands once it is done.
        itemsBefore += counts[i].items;
        progress.itemsDone = itemsBefore;
    }
    return run;
}

}

Result<Json, Rejection> deleteItems(AppState& state, FrontEnd& front, Arguments& args)
{
    auto selection = std::make_shared<DeleteSelection>();
    selection->generation = TRY(args.generation());
    std::vector<NodeId> ids = TRY(args.ids());
    selection->side = TRY(args.side("side"));
    selection->permanent = TRY(args.flag("permanent"));

    SideSelection resolved = TRY(resolveSelection(state, selection->generation, ids, selection->side));
    if (resolved.resolution.items.empty())
        return actionMessage(messages::NONE_EXIST, sideText(selection->side));
    selection->root = std::move(resolved.root);
    for (ResolvedItem const& item : resolved.resolution.items)
        selection->ids.push_back(item.id);
    selection->paths = takePaths(resolved.resolution);
    std::uint64_t skipped = resolved.resolution.skipped;
    if (!selection->permanent)
        skipped += TRY(keepTrashable(*selection));

    std::string mode = selection->permanent ? "permanently" : "to recycle bin";
    auto existed = std::make_shared<std::vector<bool>>();
    ActionPlan plan;
    plan.generation = selection->generation;
    plan.done = selection->paths.size();
    plan.skipped = skipped;
    plan.refreshIds = std::move(resolved.parents);
    plan.incompleteMessage = messages::DELETE_INCOMPLETE;
    plan.journalKind = selection->permanent ? "delete-permanently" : "delete";
    (selection->side == Side::Left ? plan.leftRoot : plan.rightRoot) = selection->root;
    plan.work = [&state, selection, existed](platform::ActionProgress& progress) {
        return deleteSelected(state, *selection, progress, *existed);
    };
    plan.writeLog = [selection, mode, existed](platform::ActionRun const& run) {
        // Only what the worker itself removed: a path that was already gone is not reported deleted.
        std::vector<std::string> const& paths = selection->paths;
        for (std::size_t i = 0; i < paths.size() && i < existed->size(); ++i)
            if ((*existed)[i] && !platform::entryExists(paths[i]))
                platform::logLine("deleted " + mode + ": " + platform::logSafe(paths[i]));
        if (run.failure)
            platform::logLine("ERROR: delete " + mode + " failed: " + platform::logSafe(run.failure->message));
    };
    return toJson(TRY(runAction(state, front, std::move(plan))));
}

Result<Json, Rejection> noTrashItems(AppState& state, Arguments& args)
{
    std::uint64_t generation = TRY(args.generation());
    std::vector<NodeId> ids = TRY(args.ids());
    Side side = TRY(args.side("side"));
    SideSelection selection = TRY(resolveSelection(state, generation, ids, side));
    Json out = Json::array();
    for (ResolvedItem const& item : selection.resolution.items)
        if (platform::checkTrash(selection.root, item.path) == platform::TrashCheck::NoTrash)
            out.push_back(item.id);
    return out;
}

}
