/*
 * Turns a quick comparison's tree into what reading the files would have given. planContentCheck
 * copies ids and names out of the tree, checkFolderContents reads the pairs using only that copy,
 * and applyVerdicts finds the items again by id and updates them and the folders above.
 * checkContentsInPlace runs these steps folder by folder and switches the tree's mode only after a
 * complete run. Separately, sharedModifiedTime looks for one modification time shared by so many
 * pairs that the quick verdict means little.
 */
#include "engine/content_check.h"

#include "engine/content.h"
#include "engine/walk.h"
#include "platform/fs/folder.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <unordered_map>

namespace foldmatch::engine {

namespace {

// What the quick mode called the same and a content comparison would read: a file on both sides.
bool sameLookingFile(WalkNode const& item)
{
    // Also the guard in applyVerdicts: once a pair is marked Different it no longer passes, so a
    // repeated verdict does nothing.
    return item.status == Status::Same && !item.error && item.sides.has(Side::Left) && item.sides.has(Side::Right)
        && !item.sides.isDir(Side::Left) && !item.sides.isDir(Side::Right);
}

// Holds the names from each root separately, as a folder pair may be spelled differently on the
// two sides.
struct PlanStep {
    WalkNode const* node;
    std::vector<std::string> leftNames;
    std::vector<std::string> rightNames;
};

// Goes down one name at a time from the root; the first folder that cannot be opened gives the
// error.
Result<platform::Folder> openAlong(std::string const& root, std::vector<std::string> const& names)
{
    platform::Folder folder = TRY(platform::Folder::openRoot(root));
    for (std::string const& name : names)
        folder = TRY(folder.openChild(name));
    return folder;
}

}

CheckPlan planContentCheck(ResultTree const& tree, NodeId from)
{
    CheckPlan plan;
    plan.arenaSize = tree.arenaSize();
    WalkNode const* root = tree.find(0);
    if (!root)
        return plan;
    // Depth first with an explicit stack: trees may be deeper than a thread's stack allows recursion.
    std::vector<PlanStep> stack{{root, {}, {}}};
    while (!stack.empty()) {
        PlanStep step = std::move(stack.back());
        stack.pop_back();
        CheckFolder folder{step.node->id, step.leftNames, step.rightNames, {}};
        std::vector<PlanStep> below;
        for (WalkNode const& child : step.node->children) {
            std::string leftName(child.name());
            std::string rightName(child.rightName().value_or(child.name()));
            // Folder pairs are entered whatever their id, since an older folder can hold items
            // numbered `from` or above.
            if (child.isFolderPair()) {
                PlanStep next{&child, step.leftNames, step.rightNames};
                next.leftNames.push_back(std::move(leftName));
                next.rightNames.push_back(std::move(rightName));
                below.push_back(std::move(next));
            } else if (sameLookingFile(child) && child.id >= from) {
                folder.files.push_back(CheckFile{child.id, std::move(leftName), std::move(rightName)});
            }
        }
        plan.files += folder.files.size();
        if (!folder.files.empty())
            plan.folders.push_back(std::move(folder));
        // Pushed in reverse so that the first child is popped first: for children a and b, b goes
        // on the stack before a, which keeps the plan in display order.
        std::move(below.rbegin(), below.rend(), std::back_inserter(stack));
    }
    return plan;
}

std::vector<CheckVerdict> checkFolderContents(std::string const& leftRoot, std::string const& rightRoot,
    CheckFolder const& folder, ProgressShared& progress, std::atomic<std::uint64_t>& checked)
{
    std::vector<CheckVerdict> verdicts;
    if (progress.stopRequested())
        return verdicts;
    // Opened once for all files of the folder. A failure does not return here but becomes a
    // verdict for each file below.
    auto left = openAlong(leftRoot, folder.leftNames);
    auto right = openAlong(rightRoot, folder.rightNames);
    for (CheckFile const& file : folder.files) {
        if (progress.stopRequested())
            break;
        // Stays empty when the bytes match; such a pair adds no verdict but still counts as
        // checked.
        std::optional<CheckVerdict> verdict;
        if (!left || !right) {
            // A folder gone since the listing: its files cannot be opened, as a fresh comparison would
            // have found had it still listed them.
            ItemError error;
            if (!left)
                error = ItemError::on(Side::Left, left.error().code);
            if (!right)
                error = error | ItemError::on(Side::Right, right.error().code);
            verdict = CheckVerdict{file.id, error};
        } else {
            auto compared = compareContents(left.value(), file.leftName, right.value(), file.rightName, progress);
            if (!compared)
                verdict = CheckVerdict{file.id, compared.error()};
            else if (compared.value() == ContentVerdict::Different)
                verdict = CheckVerdict{file.id, {}};
        }
        // A read cut short by the stop flag says nothing about the pair.
        if (progress.stopRequested())
            break;
        if (verdict)
            verdicts.push_back(*verdict);
        checked.fetch_add(1, std::memory_order_relaxed);
    }
    return verdicts;
}

std::vector<NodeId> applyVerdicts(ResultTree& tree, std::span<CheckVerdict const> verdicts)
{
    std::vector<NodeId> changed;
    std::vector<NodeId> parents;
    for (CheckVerdict const& verdict : verdicts) {
        WalkNode* item = tree.find(verdict.id);
        // The tree may have changed since the plan was made, so the id can be gone or the item
        // judged anew.
        if (!item || !sameLookingFile(*item))
            continue;
        item->status = Status::Different;
        item->error = verdict.error;
        // Set by hand because rollUp below runs only on the folders above, not on the file itself.
        item->subtreeMask = statusBit(Status::Different);
        changed.push_back(verdict.id);
        parents.push_back(item->parent);
    }
    // Each distinct parent's chain up to the root is rolled up; chains that meet roll their shared part up
    // once each, which costs little: a batch is one folder's files, so there is usually one chain.
    std::sort(parents.begin(), parents.end());
    parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
    // Each chain goes upwards so that a folder is rolled up after the one below it. An ancestor of
    // two parents is rolled up again by the second chain and so ends with both changes.
    for (NodeId parent : parents)
        for (NodeId id = parent; id != NO_NODE;) {
            WalkNode* node = tree.find(id);
            rollUp(*node);
            id = node->parent;
        }
    std::sort(changed.begin(), changed.end());
    return changed;
}

void finishContentCheck(ResultTree& tree)
{
    tree.setMode(CompareMode::Content);
}

// Adds to counts.checked without resetting it, so the counts must come in at zero for the test for
// completeness to hold.
CheckOutcome checkContentsInPlace(ResultTree& tree, ProgressShared& progress, CheckCounts& counts)
{
    CheckPlan plan = planContentCheck(tree);
    counts.total.store(plan.files);
    std::atomic<std::uint64_t>& checked = counts.checked;
    CheckOutcome outcome;
    for (CheckFolder const& folder : plan.folders) {
        auto verdicts = checkFolderContents(tree.leftRoot(), tree.rightRoot(), folder, progress, checked);
        // Applied before the stop flag is looked at, so the verdicts reached before a stop are
        // kept.
        outcome.changed += applyVerdicts(tree, verdicts).size();
        if (progress.stopRequested())
            break;
    }
    outcome.checked = checked.load();
    // Judged by the count and not by the flag: a stop that comes after the last pair was read
    // still leaves a complete check. A plan without files is complete too.
    outcome.stopped = outcome.checked < plan.files;
    if (!outcome.stopped)
        finishContentCheck(tree);
    return outcome;
}

std::optional<SharedTime> sharedModifiedTime(ResultTree const& tree)
{
    WalkNode const* root = tree.find(0);
    if (!root)
        return std::nullopt;
    std::unordered_map<std::int64_t, std::uint64_t> perSecond;
    std::uint64_t sameLooking = 0;
    std::vector<WalkNode const*> stack{root};
    while (!stack.empty()) {
        WalkNode const* node = stack.back();
        stack.pop_back();
        for (WalkNode const& child : node->children) {
            if (child.isFolderPair()) {
                stack.push_back(&child);
            } else if (sameLookingFile(child)) {
                // Pairs without a left time count here as well, and so weigh against any second
                // reaching half.
                ++sameLooking;
                if (auto modified = child.sides.get(Side::Left)->modified) {
                    // Rounds down for times before 1970 too: -1500 / 1000 gives -1 and the
                    // negative remainder takes it to -2, while 1999 gives 1.
                    std::int64_t second = *modified / 1000 - (*modified % 1000 < 0 ? 1 : 0);
                    ++perSecond[second];
                }
            }
        }
    }
    if (sameLooking < SHARED_TIME_MIN_PAIRS)
        return std::nullopt;
    // On equal counts the earlier second wins, so the result does not depend on the map's order.
    auto most = std::max_element(perSecond.begin(), perSecond.end(),
        [](auto const& a, auto const& b) { return a.second < b.second || (a.second == b.second && a.first > b.first); });
    // Of 100 pairs, 50 sharing a second are enough (50 * 2 is not below 100) and 49 are not. The
    // map is empty when no pair has a left time.
    if (most == perSecond.end() || most->second * 2 < sameLooking)
        return std::nullopt;
    return SharedTime{most->first * 1000, most->second, sameLooking};
}

}
