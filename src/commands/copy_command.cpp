#include "commands/action_commands.h"

#include "base/messages.h"
#include "base/utf8.h"
#include "commands/action_run.h"
#include "commands/side_paths.h"
#include "engine/name_key.h"
#include "engine/refresh.h"
#include "platform/desktop/shell_error.h"
#include "platform/desktop/trash.h"
#include "platform/fs/copy.h"
#include "platform/fs/count.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <algorithm>
#include <memory>

namespace foldmatch::commands {

namespace {

using engine::NodeId;
using engine::Side;

// The side's own spelling of the item's name.
std::string_view nameOnSide(engine::WalkNode const& node, Side side)
{
    return side == Side::Right ? node.rightName().value_or(node.name()) : node.name();
}

// The files the comparison found identical at or below the item `top` (whose path on `from` is
// `path`), through folders present on both sides, by their path on `from`: a copy from there leaves
// them alone. The caller holds the result lock.
void collectKept(engine::WalkNode const& top, std::string const& path, Side from, platform::KeptFiles& out)
{
    std::vector<std::pair<engine::WalkNode const*, std::string>> stack{{&top, path}};
    while (!stack.empty()) {
        auto [node, at] = std::move(stack.back());
        stack.pop_back();
        if (node->isFolderPair()) {
            if (!(node->subtreeMask & engine::BIT_SAME))
                continue;
            for (engine::WalkNode const& child : node->children)
                stack.emplace_back(&child, platform::joinPath(at, nameOnSide(child, from)));
        } else if (node->status == engine::Status::Same && node->left() && node->right()) {
            out.emplace(std::move(at), platform::SeenPair{fileMeta(*node->side(from)), fileMeta(*node->side(otherSide(from)))});
        }
    }
}

// The selection as copies, resolved under the result lock.
struct CopySelection {
    std::vector<platform::CopyItem> items;
    std::vector<std::string> folders; // each item's destination folder, in the same order
    // In the same order: the item when a file faces a folder (or the other way) and the target goes to the
    // trash before the copy writes in its place.
    std::vector<std::optional<NodeId>> replacesOtherKind;
    std::uint64_t generation = 0;
    std::vector<NodeId> refreshIds;
    std::uint64_t skipped = 0;
    std::string sourceRoot;
    std::string targetRoot;
    Side from = Side::Left;
    std::shared_ptr<platform::KeptFiles> kept = std::make_shared<platform::KeptFiles>();
};

// `replaceOtherKind`: a file against a folder is copied too, the target going to the trash; else it is
// left out (skipped) as before.
Result<CopySelection, Rejection> resolveCopies(AppState& state, std::uint64_t generation, std::vector<NodeId> const& ids,
    Side from, bool replaceOtherKind)
{
    Side to = otherSide(from);
    CopySelection out;
    ResultAccess access = TRY(currentResult(*state.result, generation));
    engine::ResultTree const& tree = access->tree;
    out.sourceRoot = sideRoot(tree, from);
    out.targetRoot = sideRoot(tree, to);
    out.from = from;
    std::vector<NodeId> outer = engine::outermostIds(tree, ids);
    for (NodeId id : outer) {
        engine::WalkNode const* node = tree.find(id);
        if (node->status == engine::Status::TypeMismatch && !replaceOtherKind)
            continue;
        auto source = existingSidePath(tree, id, from);
        if (!source)
            continue;
        auto folder = tree.sidePath(node->parent, to);
        // The item's own path on the other side: its spelling there when it exists there, so a
        // name that differs only in letter case is replaced rather than doubled.
        auto target = tree.sidePath(id, to);
        auto ancestor = nearestFolderOnSide(tree, id, to);
        if (!folder || !target || !ancestor)
            return Rejection(Refusal::Stale);
        if (node->status != engine::Status::TypeMismatch)
            collectKept(*node, *source, from, *out.kept);
        // Acts only on what the comparison showed: an item changed since on either side is left alone.
        platform::SeenPair seen{fileMeta(*node->side(from)), std::nullopt};
        if (node->side(to))
            seen.target = fileMeta(*node->side(to));
        out.items.push_back({out.sourceRoot, std::move(*source), out.targetRoot, std::move(*target), std::move(seen)});
        out.folders.push_back(std::move(*folder));
        out.replacesOtherKind.push_back(node->status == engine::Status::TypeMismatch ? std::optional(id) : std::nullopt);
        out.refreshIds.push_back(*ancestor);
    }
    out.skipped = outer.size() - out.items.size();
    out.generation = generation;
    return out;
}

// Moves the target of an item that replaces the other kind to the trash, while both sides still are what
// the comparison showed (a folder as a delete checks it): a source changed since would leave the name
// empty for nothing. Then the copy finds the name free. Fails, leaving the target in place, naming why.
Result<void> trashOtherKind(AppState& state, CopySelection const& selection, std::size_t i, platform::ActionProgress& progress)
{
    platform::CopyItem const& item = selection.items[i];
    auto parent = platform::openParentOf(item.targetRoot, item.target);
    if (!parent)
        return Error{parent.error().code, messages::fillIn(messages::CANNOT_TRASH, {item.target, parent.error().message})};
    auto sourceParent = platform::openParentOf(item.sourceRoot, item.source);
    if (!sourceParent)
        return Error{0, messages::fillIn(messages::CHANGED_SINCE_COMPARISON, item.source)};
    {
        auto access = currentResult(*state.result, selection.generation);
        if (!access)
            return Error{0, messages::fillIn(messages::CHANGED_SINCE_COMPARISON, item.target)};
        engine::ResultTree const& tree = access.value()->tree;
        NodeId id = *selection.replacesOtherKind[i];
        TRY(itemAsCompared(tree, id, selection.from, sourceParent.value().folder, sourceParent.value().name, item.source, false));
        TRY(itemAsCompared(tree, id, otherSide(selection.from), parent.value().folder, parent.value().name, item.target, true));
    }
    if (auto trashed = platform::trashInFolder(parent.value().folder, item.target, progress.journal); !trashed)
        return Error{trashed.error().code, platform::describeShellError(trashed.error()), trashed.error().domain};
    return {};
}

// The copy's work on its worker; `copied` counts the items a stopped copy copied whole, for its log line.
platform::ActionRun copySelected(AppState& state, CopySelection const& selection, platform::ActionProgress& progress, std::uint64_t& copied)
{
    platform::ActionRun run;
    // Counted before anything is made, so that a stop while counting a large tree leaves no trace.
    for (platform::CopyItem const& item : selection.items) {
        platform::TreeCount count = platform::countTree(item.sourceRoot, item.source, &progress);
        progress.itemsTotal += count.items;
        progress.bytesTotal += count.bytes;
        if (progress.stopRequested()) {
            run.aborted = true;
            return run;
        }
    }
    // Folders made on the way to an item take their metadata from the item's own folders, once the
    // copy has filled them.
    platform::MadeFolders made(progress.journal);
    for (std::size_t i = 0; i < selection.items.size(); ++i) {
        platform::CopyItem const& item = selection.items[i];
        std::string const& source = item.source;
        std::string sourceFolder = source.substr(0, std::max<std::size_t>(source.rfind('/'), 1));
        std::string const& folder = selection.folders[i];
        if (auto ok = platform::makeFolders(item.sourceRoot, sourceFolder, selection.targetRoot, folder, made); !ok) {
            run.failure = Error{ok.error().code, messages::fillIn(messages::CANNOT_CREATE, {toValidUtf8(folder), ok.error().message})};
            return run;
        }
    }
    // A child of a merged folder meets the other side's spelling of its name as the comparison
    // paired them.
    platform::NameKeyFn key = [](std::string_view name) { return engine::nameKey(name); };
    platform::KeptFiles const* kept = selection.kept->empty() ? nullptr : selection.kept.get();
    // An item whose target of the other kind stays where it is (changed since, no trash) is not copied.
    std::vector<platform::CopyItem> items;
    std::optional<Error> firstFailure;
    for (std::size_t i = 0; i < selection.items.size(); ++i) {
        platform::CopyItem item = selection.items[i];
        if (selection.replacesOtherKind[i]) {
            if (progress.stopRequested())
                break;
            if (auto trashed = trashOtherKind(state, selection, i, progress); !trashed) {
                if (!firstFailure)
                    firstFailure = Error{trashed.error().code, toValidUtf8(trashed.error().message), trashed.error().domain};
                continue;
            }
            item.seen->target.reset();
        }
        items.push_back(std::move(item));
    }
    platform::CopyRun copiedRun = platform::copyItems(items, progress, key, kept);
    made.finish();
    copied = copiedRun.itemsCopied;
    platform::ActionRun out(copiedRun);
    if (firstFailure)
        out.failure = std::move(firstFailure);
    return out;
}

}

Result<Json, Rejection> copyAcross(AppState& state, FrontEnd& front, Arguments& args)
{
    std::uint64_t generation = TRY(args.generation());
    std::vector<NodeId> ids = TRY(args.ids());
    Side from = TRY(args.side("from"));
    Side to = otherSide(from);
    bool replaceOtherKind = TRY(args.optionalFlag("replaceOtherKind", false));

    auto selection = std::make_shared<CopySelection>(TRY(resolveCopies(state, generation, ids, from, replaceOtherKind)));
    if (selection->items.empty())
        return actionMessage(messages::NOTHING_TO_COPY, sideText(from));

    ActionPlan plan;
    plan.generation = generation;
    plan.done = selection->items.size();
    plan.skipped = selection->skipped;
    plan.refreshIds = selection->refreshIds;
    plan.incompleteMessage = messages::COPY_INCOMPLETE;
    plan.journalKind = "copy";
    (from == Side::Left ? plan.leftRoot : plan.rightRoot) = selection->sourceRoot;
    (from == Side::Left ? plan.rightRoot : plan.leftRoot) = selection->targetRoot;
    auto copied = std::make_shared<std::uint64_t>(0);
    plan.work = [&state, selection, copied](platform::ActionProgress& progress) {
        return copySelected(state, *selection, progress, *copied);
    };
    std::uint64_t pairs = plan.done;
    plan.writeLog = [pairs, from, to, copied](platform::ActionRun const& run) {
        if (run.failure)
            platform::logLine("ERROR: copy " + sideText(from) + " -> " + sideText(to) + " failed: " + platform::logSafe(run.failure->message));
        else
            platform::logLine("copied " + std::to_string(run.aborted ? *copied : pairs) + " item(s) " + sideText(from) + " -> " + sideText(to));
    };
    return toJson(TRY(runAction(state, front, std::move(plan))));
}

}
