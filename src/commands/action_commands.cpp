/*
 * Carries out the commands that act on the items of a comparison: copy, delete, clipboard, file
 * manager and folder picker. Commands that name items turn ids into paths under the result lock,
 * for the generation the caller saw. Copy and delete only plan there; runAction then does the work
 * on another thread, with a journal and progress reports, and compares the touched folders again.
 * The slot state.action links a running action to cancelAction, and a stop is a request that the
 * worker looks for between its steps.
 */
#include "commands/action_commands.h"

#include "base/messages.h"
#include "base/utf8.h"
#include "commands/action_run.h"
#include "commands/periodic_emitter.h"
#include "engine/as_compared.h"
#include "engine/lower.h"
#include "engine/refresh.h"
#include "platform/desktop/file_manager.h"
#include "platform/desktop/trash.h"
#include "platform/fs/copy.h"
#include "platform/fs/count.h"
#include "platform/fs/folder.h"
#include "platform/fs/journal.h"
#include "platform/fs/remove.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/desktop/words.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>

namespace foldmatch::commands {

namespace {

using engine::NodeId;
using engine::Side;

Side otherSide(Side side) { return side == Side::Left ? Side::Right : Side::Left; }

std::string sideText(Side side) { return std::string(engine::sideWord(side)); }

// An error made here has no system code, hence the 0. The commands return it directly, and it
// becomes their Rejection.
Error message(std::string_view text, std::string_view value)
{
    return Error{0, messages::fillIn(text, value)};
}

std::string const& sideRoot(engine::ResultTree const& tree, Side side)
{
    return side == Side::Left ? tree.leftRoot() : tree.rightRoot();
}

// The selection resolved on one side under the result lock, with that side's compared root and the
// parent of each resolved item (the folder to compare again after an action).
struct SideSelection {
    Resolution resolution;
    // A copy, not a reference into the tree, so it stays valid once the result lock is released.
    std::string root;
    // In the order of resolution.items. A folder appears once for each of its items, so it may
    // repeat.
    std::vector<NodeId> parents;
};

// Everything the caller needs is copied out before `access` goes out of scope. The find below is
// used without a check because resolveOnSide returns only ids that it found in this same tree
// under this same lock.
Result<SideSelection, Rejection> resolveSelection(AppState& state, std::uint64_t generation,
    std::vector<NodeId> const& ids, Side side)
{
    ResultAccess access = TRY(currentResult(*state.result, generation));
    engine::ResultTree const& tree = access->tree;
    SideSelection out;
    out.resolution = resolveOnSide(tree, ids, side);
    for (ResolvedItem const& item : out.resolution.items)
        out.parents.push_back(tree.find(item.id)->parent);
    out.root = sideRoot(tree, side);
    return out;
}

// Moves the paths out and leaves the ids and the skipped count in place, so clipboardItems can
// still read `skipped` afterwards. The items' own paths must not be used after this call.
std::vector<std::string> takePaths(Resolution& resolution)
{
    std::vector<std::string> paths;
    for (ResolvedItem& item : resolution.items)
        paths.push_back(std::move(item.path));
    return paths;
}

std::string logText(std::string const& path) { return toValidUtf8(path); }

platform::FileMeta fileMeta(engine::EntryMeta const& meta) { return {meta.isDir, meta.size, meta.modified}; }

// The side's own spelling of the item's name.
std::string_view sideName(engine::WalkNode const& node, Side side)
{
    // Only the right side can have a spelling of its own; without one, both sides share name().
    return side == Side::Right ? node.rightName().value_or(node.name()) : node.name();
}

// The files the comparison found identical at or below the item `top` (whose path on `from` is
// `path`), through folders present on both sides, by their path on `from`: a copy from there leaves
// them alone. The caller holds the result lock.
void collectKept(engine::WalkNode const& top, std::string const& path, Side from, platform::KeptFiles& out)
{
    // An explicit stack instead of recursion, so a deeply nested folder costs heap memory and not
    // call stack.
    std::vector<std::pair<engine::WalkNode const*, std::string>> stack{{&top, path}};
    while (!stack.empty()) {
        // Moved out before the pop, which destroys the element; the pushes below may also move the
        // stack's storage.
        auto [node, at] = std::move(stack.back());
        stack.pop_back();
        if (node->isFolderPair()) {
            // A folder pair whose subtree holds nothing identical is dropped here without visiting
            // its children.
            if (!(node->subtreeMask & engine::BIT_SAME))
                continue;
            for (engine::WalkNode const& child : node->children)
                stack.emplace_back(&child, platform::joinPath(at, sideName(child, from)));
        } else if (node->status == engine::Status::Same && node->left() && node->right()) {
            // The `from` side goes first and the other second, whichever of them is left: the same
            // order of source and target that copyAcross uses for its items.
            out.emplace(std::move(at), platform::SeenPair{fileMeta(*node->side(from)), fileMeta(*node->side(otherSide(from)))});
        }
    }
}


}

// Tells whether the item on disk is still what the comparison saw, with success meaning it may be
// acted on. A file is checked by its metadata alone; a folder is handed to the engine, which gets
// the comparison's options for it. An id that is unknown, or has no entry on this side, counts as
// changed. The path in the message is not made valid UTF-8 here; deleteItems does that.
Result<void> itemAsCompared(engine::ResultTree const& tree, NodeId id, Side side, platform::Folder const& parent,
    std::string const& name, std::string const& path, bool toTrash)
{
    engine::WalkNode const* node = tree.find(id);
    std::optional<engine::EntryMeta> meta = node ? node->side(side) : std::nullopt;
    if (!meta)
        return Error{0, messages::fillIn(messages::CHANGED_SINCE_COMPARISON, path)};
    if (!meta->isDir) {
        if (!platform::entryStillSeen(parent, name, fileMeta(*meta)))
            return Error{0, messages::fillIn(messages::CHANGED_SINCE_COMPARISON, path)};
        return {};
    }
    return engine::folderAsCompared(parent, name, *node, side, tree.options(), path, toTrash);
}

// Runs a planned action from start to answer. The order is fixed: claim the busy state, open the
// journal, work while reporting, stop the reporter, free the slot, close the journal, log,
// refresh, answer. A failure inside the work comes back within a successful answer, since part of
// the action may have been done; only a busy state or a thrown exception gives a Rejection.
Result<Json, Rejection> runAction(AppState& state, FrontEnd& front, ActionPlan plan)
{
    // Taken before the journal is opened, so an action refused here leaves no journal behind.
    BusyGuard guard = TRY(state.beginBusy());
    // Shared, because the reporter's callback keeps a reference of its own beside this function's.
    auto progress = std::make_shared<platform::ActionProgress>();
    RunningAction running(state, progress); // until the answer is made: a program that ends waits for it
    // Takes the lock that cancelAction holds, so the slot cannot be emptied between its test of
    // the pointer and its call.
    auto clearSlot = [&] {
        std::lock_guard lock(state.actionLock);
        state.action.reset();
    };

    platform::ActionRun run;
    std::optional<std::string> crash;
    // Opened before the first change and ended after the last, so that a run cut off in between is
    // finished at the next start.
    std::unique_ptr<platform::Journal> journal = platform::Journal::start(plan.journalKind, plan.leftRoot, plan.rightRoot);
    // A plain pointer that does not own: the journal stays with this function, and the pointer is
    // set back to null before the journal goes. It may be null from the start, and then the action
    // runs without a journal.
    progress->journal = journal.get();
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
                // The payload is a snapshot of counters the worker is still raising, so itemsDone
                // and bytesDone need not belong to the very same moment.
                if (auto sent = front.emit(ACTION_PROGRESS_EVENT, payload); !sent) {
                    platform::logLine("WARN: progress emit failed: " + sent.error().message);
                    return false;
                }
                return true;
            });
        try {
            // The get() waits right here, so the worker never outlives this call and may use
            // references to `state` and `front`. An exception thrown on the worker travels through
            // the future and is caught below. std::ref is needed because async would otherwise
            // copy its argument.
            run = std::async(std::launch::async, plan.work, std::ref(*progress)).get();
        } catch (std::exception const& e) {
            crash = e.what();
        } catch (...) {
            crash = std::string(messages::UNKNOWN_FAILURE);
        }
        // Ends the reports before the journal and the slot are taken down, and after the worker
        // has set its last counts.
        reporter.stop();
    }
    // From here on a cancel finds no action and changes nothing: the refresh below cannot be
    // stopped that way.
    clearSlot();
    if (journal) {
        // A failure outranks a stop: a run with both is recorded as "failed". A run that had
        // neither gives no word, and the journal is simply let go.
        if (crash || run.failure)
            journal->end("failed");
        else if (run.aborted)
            journal->end("stopped");
        progress->journal = nullptr;
        journal.reset();
    }
    // With no ActionRun to rely on, this way out skips both the plan's log lines and the refresh,
    // so the tree keeps its old state.
    if (crash) {
        guard.release();
        return message(messages::WORKER_FAILED, *crash);
    }

    plan.writeLog(run);
    ActionOutcome outcome;
    // A refresh that fails does not turn the action into a failure: `root` then stays empty and
    // reaches the caller as null.
    auto root = refreshItems(state.result, plan.generation, std::move(plan.refreshIds));
    if (root)
        outcome.root = std::move(root.value());
    if (run.failure)
        outcome.error = messages::fillIn(plan.incompleteMessage, run.failure->message);
    // Held until the refresh is over, so that no other busy work starts between the change on disk
    // and the new tree.
    guard.release();
    // The number of items planned, not finished. When 5 were planned and the run stopped after 2,
    // this still says 5, so it has to be read together with `aborted` and `error`.
    outcome.done = plan.done;
    outcome.skipped = plan.skipped;
    // A stop that took effect is told, also after an earlier failure: the rest was left undone.
    outcome.aborted = run.aborted;
    return toJson(outcome);
}

// All five keys are present in every answer; an absent error or root is written as null, not left
// out.
Json toJson(ActionOutcome const& outcome)
{
    Json j = Json::object();
    j["done"] = outcome.done;
    j["skipped"] = outcome.skipped;
    j["aborted"] = outcome.aborted;
    j["error"] = outcome.error ? Json(*outcome.error) : Json(nullptr);
    j["root"] = outcome.root ? toJson(*outcome.root) : Json(nullptr);
    return j;
}

// sidePath alone also serves for items that are not on that side, as copyAcross uses it for a
// copy's target. The test of side() is what makes this path one the comparison really saw.
std::optional<std::string> existingSidePath(engine::ResultTree const& tree, NodeId id, Side side)
{
    engine::WalkNode const* node = tree.find(id);
    if (!node || !node->side(side))
        return std::nullopt;
    return tree.sidePath(id, side);
}

// Starts at the parent, never at the item itself, and climbs until a folder exists on `side`. For
// a/b/f with only `a` on that side the answer is `a`. Gives nothing for an unknown id, for the top
// node, or when the climb runs out of parents.
std::optional<NodeId> nearestFolderOnSide(engine::ResultTree const& tree, NodeId id, Side side)
{
    engine::WalkNode const* node = tree.find(id);
    if (!node || node->parent == engine::NO_NODE)
        return std::nullopt;
    NodeId ancestor = node->parent;
    while (!existingSidePath(tree, ancestor, side)) {
        engine::WalkNode const* a = tree.find(ancestor);
        if (!a || a->parent == engine::NO_NODE)
            return std::nullopt;
        ancestor = a->parent;
    }
    return ancestor;
}

Resolution resolveOnSide(engine::ResultTree const& tree, std::vector<NodeId> const& ids, Side side)
{
    Resolution out;
    std::vector<NodeId> outer = engine::outermostIds(tree, ids);
    for (NodeId id : outer)
        if (auto path = existingSidePath(tree, id, side))
            out.items.push_back({id, std::move(*path)});
    // Counted over the outermost ids, not over all ids passed in: with 5 outermost ids and 3 of
    // them on this side, `skipped` is 2.
    out.skipped = outer.size() - out.items.size();
    return out;
}

// Plans a copy from one side to the other and hands it to runAction. Under the result lock it
// collects each item's source, target, destination folder, expected state and refresh point; the
// disk is touched only later, by the worker. `items`, `folders` and `refreshIds` grow together,
// one entry for each item that is copied.
Result<Json, Rejection> copyAcross(AppState& state, FrontEnd& front, Arguments& args)
{
    if (!platform::WORDS.fileActionsMissing.empty())
        return Rejection::message(std::string(platform::WORDS.fileActionsMissing));
    std::uint64_t generation = TRY(args.generation());
    std::vector<NodeId> ids = TRY(args.ids());
    Side from = TRY(args.side("from"));
    Side to = otherSide(from);

    std::vector<platform::CopyItem> items;
    std::vector<std::string> folders; // each item's destination folder, in the same order
    std::vector<NodeId> refreshIds;
    std::uint64_t skipped = 0;
    std::string targetRoot;
    // Shared, so that copying the work function does not copy the whole table of identical files.
    auto kept = std::make_shared<platform::KeptFiles>();
    {
        ResultAccess access = TRY(currentResult(*state.result, generation));
        engine::ResultTree const& tree = access->tree;
        std::string const& sourceRoot = sideRoot(tree, from);
        targetRoot = sideRoot(tree, to);
        std::vector<NodeId> outer = engine::outermostIds(tree, ids);
        for (NodeId id : outer) {
            engine::WalkNode const* node = tree.find(id);
            // A file facing a folder is not copied. Like an item missing on the source side, it
            // shows up only in `skipped`.
            if (node->status == engine::Status::TypeMismatch)
                continue;
            auto source = existingSidePath(tree, id, from);
            if (!source)
                continue;
            // The parent's path on the target side, which need not exist yet; the worker makes it
            // before copying.
            auto folder = tree.sidePath(node->parent, to);
            // The item's own path on the other side: its spelling there when it exists there, so a
            // name that differs only in letter case is replaced rather than doubled.
            auto target = tree.sidePath(id, to);
            auto ancestor = nearestFolderOnSide(tree, id, to);
            // One item without a place on the other side refuses the whole batch, before anything
            // has been changed.
            if (!folder || !target || !ancestor)
                return Rejection(Refusal::Stale);
            // Has to come before `source` is moved into the item below.
            collectKept(*node, *source, from, *kept);
            // Acts only on what the comparison showed: an item changed since on either side is left alone.
            platform::SeenPair seen{fileMeta(*node->side(from)), std::nullopt};
            // An empty target records that the comparison saw nothing there, which is different
            // from having seen some file.
            if (node->side(to))
                seen.target = fileMeta(*node->side(to));
            items.push_back({sourceRoot, std::move(*source), targetRoot, std::move(*target), std::move(seen)});
            folders.push_back(std::move(*folder));
            // The nearest folder that already exists, since the ones between are new. Copying
            // a/b/f to a side that has only `a` compares `a` again, and so finds `b` as well.
            refreshIds.push_back(*ancestor);
        }
        skipped = outer.size() - items.size();
    }
    if (items.empty())
        return message(messages::NOTHING_TO_COPY, sideText(from));

    ActionPlan plan;
    plan.generation = generation;
    plan.done = items.size();
    plan.skipped = skipped;
    plan.refreshIds = std::move(refreshIds);
    plan.incompleteMessage = messages::COPY_INCOMPLETE;
    plan.journalKind = "copy";
    (from == Side::Left ? plan.leftRoot : plan.rightRoot) = items.front().sourceRoot;
    (from == Side::Left ? plan.rightRoot : plan.leftRoot) = targetRoot;
    // How many items a stopped copy copied whole, for its log line.
    auto copied = std::make_shared<std::uint64_t>(0);
    // The move empties `items` and `folders`, so the plan's count and roots are filled in above.
    // The worker has three passes: count everything, make every destination folder, then copy.
    plan.work = [items = std::move(items), folders = std::move(folders), targetRoot, copied, kept](platform::ActionProgress& progress) {
        platform::ActionRun run;
        // Counted before anything is made, so that a stop while counting a large tree leaves no trace.
        for (platform::CopyItem const& item : items) {
            platform::TreeCount count = platform::countTree(item.sourceRoot, item.source, &progress);
            progress.itemsTotal += count.items;
            progress.bytesTotal += count.bytes;
            // Returns before the first folder is made, so `copied` stays 0 and the log tells of 0
            // items.
            if (progress.stopRequested()) {
                run.aborted = true;
                return run;
            }
        }
        // Folders made on the way to an item take their metadata from the item's own folders, once the
        // copy has filled them.
        platform::MadeFolders made(progress.journal);
        for (std::size_t i = 0; i < items.size(); ++i) {
            std::string const& source = items[i].source;
            // The lower bound of 1 keeps the root's slash: "/a.txt" has its last slash at 0 and
            // gives "/", while "/home/x/a.txt" has it at 7 and gives "/home/x".
            std::string sourceFolder = source.substr(0, std::max<std::size_t>(source.rfind('/'), 1));
            // A folder that cannot be made ends the run while no file has been copied yet, for all
            // items and not just this one.
            if (auto ok = platform::makeFolders(items[i].sourceRoot, sourceFolder, targetRoot, folders[i], made); !ok) {
                run.failure = Error{ok.error().code, messages::fillIn(messages::CANNOT_CREATE, {logText(folders[i]), ok.error().message})};
                return run;
            }
        }
        // A child of a merged folder meets the other side's spelling of its name as the comparison
        // paired them.
        platform::NameKey key = [](std::string_view name) { return engine::lowerName(name); };
        // A null pointer stands for an empty table. The plain pointer is valid throughout the call
        // because the work function holds a share in `kept`.
        platform::CopyRun copiedRun = platform::copyItems(items, progress, key, kept->empty() ? nullptr : kept.get());
        made.finish();
        *copied = copiedRun.itemsCopied;
        return platform::ActionRun(copiedRun);
    };
    std::uint64_t pairs = plan.done;
    // After a stop the line tells the items copied whole, otherwise the planned number: 5 planned
    // and 2 finished logs 2. The worker writes `copied` and this reads it after the worker has
    // ended, so it needs no lock.
    plan.writeLog = [pairs, from, to, copied](platform::ActionRun const& run) {
        if (run.failure)
            platform::logLine("ERROR: copy " + sideText(from) + " -> " + sideText(to) + " failed: " + platform::logSafe(run.failure->message));
        else
            platform::logLine("copied " + std::to_string(run.aborted ? *copied : pairs) + " item(s) " + sideText(from) + " -> " + sideText(to));
    };
    return runAction(state, front, std::move(plan));
}

// Deletes the selected items on one side, for good or into the trash. The trash is asked about
// every item before the action starts, so a refusal leaves all of them in place. The worker then
// handles the items one by one and checks each against the comparison just before it goes.
Result<Json, Rejection> deleteItems(AppState& state, FrontEnd& front, Arguments& args)
{
    if (!platform::WORDS.fileActionsMissing.empty())
        return Rejection::message(std::string(platform::WORDS.fileActionsMissing));
    std::uint64_t generation = TRY(args.generation());
    std::vector<NodeId> ids = TRY(args.ids());
    Side side = TRY(args.side("side"));
    bool permanent = TRY(args.flag("permanent"));

    SideSelection selection = TRY(resolveSelection(state, generation, ids, side));
    if (selection.resolution.items.empty())
        return message(messages::NONE_EXIST, sideText(side));
    std::string root = std::move(selection.root);
    // itemIds[i] and paths[i] describe the same item. The worker relies on that, so whatever
    // filters one list must filter the other.
    std::vector<NodeId> itemIds;
    for (ResolvedItem const& item : selection.resolution.items)
        itemIds.push_back(item.id);
    std::vector<std::string> paths = takePaths(selection.resolution);
    std::uint64_t skipped = selection.resolution.skipped;
    if (!permanent) {
        // An item gone since the comparison is skipped; only a volume without a trash refuses the batch.
        std::vector<std::string> present;
        std::vector<NodeId> presentIds;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            platform::TrashCheck check = platform::checkTrash(root, paths[i]);
            // Returns before the plan exists, so items that do have a trash are not deleted
            // either.
            if (check == platform::TrashCheck::NoTrash)
                return Rejection(Refusal::NoRecycleBin);
            if (check == platform::TrashCheck::Missing) {
                // If every item turns out to be gone, the action still runs with nothing to delete
                // and compares their parents again.
                ++skipped;
            } else {
                present.push_back(std::move(paths[i]));
                presentIds.push_back(itemIds[i]);
            }
        }
        paths = std::move(present);
        itemIds = std::move(presentIds);
    }

    std::string mode = permanent ? "permanently" : "to recycle bin";
    // Filled by the worker while it counts and read by writeLog afterwards. It is shorter than
    // `paths` when a stop came during the counting.
    auto existed = std::make_shared<std::vector<bool>>();
    ActionPlan plan;
    plan.generation = generation;
    plan.done = paths.size();
    plan.skipped = skipped;
    // Includes the parents of items skipped as missing, so their folders are compared again too.
    plan.refreshIds = std::move(selection.parents);
    plan.incompleteMessage = messages::DELETE_INCOMPLETE;
    plan.journalKind = "delete";
    (side == Side::Left ? plan.leftRoot : plan.rightRoot) = root;
    // `state` may be captured by reference because runAction waits for the worker. `paths` is
    // copied, as writeLog needs it as well.
    plan.work = [&state, generation, itemIds, side, paths, permanent, root, existed](platform::ActionProgress& progress) {
        platform::ActionRun run;
        std::vector<platform::TreeCount> counts;
        for (std::string const& path : paths) {
            existed->push_back(platform::entryExists(path));
            // A delete moves no bytes: its progress is told in items, which need no call per file to count.
            counts.push_back(platform::countTree(root, path, &progress, platform::CountBytes::No));
            progress.itemsTotal += counts.back().items;
            if (progress.stopRequested()) {
                run.aborted = true; // stopped while counting: nothing is deleted
                return run;
            }
        }
        std::uint64_t itemsBefore = 0;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            // Checked before each item, so the items after a stop are left untouched.
            if (progress.stopRequested()) {
                run.aborted = true;
                break;
            }
            progress.setCurrent(paths[i]);
            // Belongs to this item alone: after a failure the loop goes on with the next item,
            // unlike a copy whose folders cannot be made.
            std::optional<Error> failure;
            // Only what the comparison showed goes: an item with anything new or changed in it stays.
            auto parent = platform::openParentOf(root, paths[i]);
            if (!parent) {
                // A permanent delete tells the plain reason; for the trash the reason is wrapped
                // in a sentence that names the path.
                std::string why = permanent ? parent.error().message
                                            : messages::fillIn(messages::CANNOT_TRASH, {paths[i], parent.error().message});
                failure = Error{parent.error().code, toValidUtf8(why)};
            } else {
                // The result lock is taken anew for each item and let go at the end of this block,
                // so it is not held while the item is removed. If the result is no longer the one
                // the user acted on, the item counts as changed and stays.
                auto access = currentResult(*state.result, generation);
                auto as = access ? itemAsCompared(access.value()->tree, itemIds[i], side, parent.value().folder, parent.value().name, paths[i], !permanent)
                                 : Result<void>(Error{0, messages::fillIn(messages::CHANGED_SINCE_COMPARISON, paths[i])});
                if (!as)
                    failure = Error{as.error().code, toValidUtf8(as.error().message)};
            }
            if (failure) {
                // left as it is
            } else if (permanent) {
                platform::RemoveRun removed = platform::removeTree(root, paths[i], progress);
                if (removed.failure)
                    failure = Error{removed.failure->code, toValidUtf8(removed.failure->message)};
                // A stop in the middle of a folder is no failure of its own: what was already
                // removed stays removed, and the loop ends below.
                if (removed.stopped)
                    run.aborted = true;
            } else if (auto trashed = platform::trashInFolder(parent.value().folder, paths[i], progress.journal); !trashed) {
                Error const& why = trashed.error();
                // The error's domain is carried along here, beside its code, as this error comes
                // from the trash service.
                failure = Error{why.code, toValidUtf8(platform::describeShellError(why)), why.domain};
            }
            // Only the first failure is told. If items 1 and 3 of three fail, item 2 is still
            // deleted and the message is that of item 1.
            if (failure && !run.failure)
                run.failure = std::move(failure);
            // Leaves before the item's full count is added, so progress does not claim entries
            // that were not handled.
            if (run.aborted)
                break;
            // The removal counted its entries as it went; the item's own count stands once it is done.
            itemsBefore += counts[i].items;
            progress.itemsDone = itemsBefore;
        }
        return run;
    };
    // Looks at the disk instead of trusting the run's result, so after a failure or a stop the
    // items that did go are still logged. With three paths and a stop while counting the second,
    // `existed` has two entries and the loop ends there.
    plan.writeLog = [paths, mode, existed](platform::ActionRun const& run) {
        // Only what the worker itself removed: a path that was already gone is not reported deleted.
        for (std::size_t i = 0; i < paths.size() && i < existed->size(); ++i)
            if ((*existed)[i] && !platform::entryExists(paths[i]))
                platform::logLine("deleted " + mode + ": " + platform::logSafe(paths[i]));
        if (run.failure)
            platform::logLine("ERROR: delete " + mode + " failed: " + platform::logSafe(run.failure->message));
    };
    return runAction(state, front, std::move(plan));
}

// Lists the ids whose delete into the trash deleteItems would refuse, and changes nothing. Missing
// items are not listed, and an empty selection gives an empty array, not an error.
Result<Json, Rejection> noTrashItems(AppState& state, Arguments& args)
{
    if (!platform::WORDS.fileActionsMissing.empty())
        return Rejection::message(std::string(platform::WORDS.fileActionsMissing));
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

// Only places paths on the clipboard, so it needs neither the busy state nor a journal, and a cut
// removes nothing here.
Result<Json, Rejection> clipboardItems(AppState& state, FrontEnd& front, Arguments& args)
{
    std::uint64_t generation = TRY(args.generation());
    std::vector<NodeId> ids = TRY(args.ids());
    Side side = TRY(args.side("side"));
    bool cut = TRY(args.flag("cut"));
    SideSelection selection = TRY(resolveSelection(state, generation, ids, side));
    if (selection.resolution.items.empty())
        return message(messages::NONE_EXIST, sideText(side));
    std::vector<std::string> paths = takePaths(selection.resolution);
    auto placed = front.setFileClipboard(paths, cut ? ClipboardMode::Cut : ClipboardMode::Copy);
    if (!placed) {
        // The log gets the technical form of the error and the answer the readable one; the other
        // desktop commands below do the same.
        platform::logLine("ERROR: clipboard failed: " + platform::logSafe(platform::formatShellError(placed.error())));
        return message(messages::CLIPBOARD_FAILED, platform::describeShellError(placed.error()));
    }
    ActionOutcome outcome;
    outcome.done = paths.size();
    outcome.skipped = selection.resolution.skipped;
    return toJson(outcome);
}

Result<Json, Rejection> clipboardText(FrontEnd& front, Arguments& args)
{
    std::string text = TRY(args.text("text"));
    auto placed = front.setTextClipboard(text);
    if (!placed) {
        platform::logLine("ERROR: clipboard failed: " + platform::formatShellError(placed.error()));
        return message(messages::CLIPBOARD_FAILED, platform::describeShellError(placed.error()));
    }
    // Null is the whole answer: success has nothing to tell.
    return Json(nullptr);
}

Result<Json, Rejection> reveal(AppState& state, Arguments& args)
{
    if (!platform::WORDS.fileActionsMissing.empty())
        return Rejection::message(std::string(platform::WORDS.fileActionsMissing));
    std::uint64_t generation = TRY(args.generation());
    NodeId id = TRY(args.id());
    Side side = TRY(args.side("side"));
    std::optional<std::string> path;
    bool folder = false;
    {
        ResultAccess access = TRY(currentResult(*state.result, generation));
        engine::ResultTree const& tree = access->tree;
        engine::WalkNode const* node = tree.find(id);
        // An id the tree does not know is stale, while a known item that is merely absent on this
        // side gets the ITEM_MISSING message below.
        if (!node)
            return Rejection(Refusal::Stale);
        // Taken from the comparison, not from the disk; false as well when the item is not on this
        // side.
        folder = node->side(side) && node->side(side)->isDir;
        path = existingSidePath(tree, id, side);
    }
    if (!path)
        return message(messages::ITEM_MISSING, sideText(side));
    auto shown = platform::showInFileManager(*path, folder);
    if (!shown) {
        platform::logLine("ERROR: reveal failed: " + platform::logSafe(platform::formatShellError(shown.error())));
        return message(platform::WORDS.fileManagerNotStarted, platform::describeShellError(shown.error()));
    }
    return Json(nullptr);
}

Result<Json, Rejection> properties(AppState& state, Arguments& args)
{
    if (!platform::WORDS.fileActionsMissing.empty())
        return Rejection::message(std::string(platform::WORDS.fileActionsMissing));
    std::uint64_t generation = TRY(args.generation());
    NodeId id = TRY(args.id());
    Side side = TRY(args.side("side"));
    std::optional<std::string> path;
    std::string root;
    {
        ResultAccess access = TRY(currentResult(*state.result, generation));
        // An unknown id also gives no path here, so unlike in `reveal` it ends in the ITEM_MISSING
        // message.
        path = existingSidePath(access->tree, id, side);
        root = sideRoot(access->tree, side);
    }
    if (!path)
        return message(messages::ITEM_MISSING, sideText(side));
    // The file manager answers at once and shows its dialog later: asked for an entry that is no longer
    // there (or is only reached through a link now), it reports nothing, so that failure is found here.
    // Both failures are told, as Open's are; only a reply that did not come in time is not, as the dialog
    // may still follow it.
    std::string failed = "ERROR: properties dialog failed for " + platform::logSafe(*path);
    if (!platform::entryReachable(root, *path)) {
        platform::logLine(failed);
        return message(messages::PROPERTIES_FAILED, std::string(messages::ITEM_GONE));
    }
    if (auto shown = platform::showItemProperties(*path); !shown) {
        platform::logLine(failed + ": " + platform::logSafe(platform::formatShellError(shown.error())));
        // A late reply is still logged above, but the command answers as if the dialog had been
        // shown.
        if (!platform::isLateReply(shown.error()))
            return message(messages::PROPERTIES_FAILED, platform::describeShellError(shown.error()));
    }
    return Json(nullptr);
}

Result<Json, Rejection> pickFolder(FrontEnd& front, Arguments& args)
{
    Side side = TRY(args.side("side"));
    std::optional<std::string> current = TRY(args.optionalText("current"));
    std::optional<std::string> start;
    if (current) {
        // The current folder is only a hint. If it is not valid, no longer exists or is not a
        // folder, the picker opens without a starting place and no error is told.
        if (auto normal = platform::validateFolderArgument(*current, engine::sideWord(side))) {
            auto meta = platform::pathMetadata(normal.value(), platform::FollowLinks::Yes);
            if (meta && meta->isDir)
                start = std::move(normal.value());
        }
    }
    auto chosen = front.pickFolder(messages::fillIn(messages::PICKER_TITLE, engine::sideWord(side)), start);
    if (!chosen) {
        platform::logLine("ERROR: folder picker failed: " + platform::formatShellError(chosen.error()));
        return message(messages::PICKER_FAILED, platform::describeShellError(chosen.error()));
    }
    // No error and no folder means that nothing was chosen, which is answered with null.
    if (!chosen.value())
        return Json(nullptr);
    return Json(toValidUtf8(*chosen.value()));
}

// Only asks for the stop and answers at once; the worker notices at its next check, and
// runAction's own answer tells whether it took effect. With no action running this succeeds and
// does nothing.
Result<Json, Rejection> cancelAction(AppState& state)
{
    std::lock_guard lock(state.actionLock);
    if (state.action)
        state.action->requestStop();
    return Json(nullptr);
}

}
