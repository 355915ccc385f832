#include "engine/walk.h"

#include "engine/content.h"
#include "engine/pairing.h"
#include "engine/parallel.h"
#include "engine/roots.h"
#include "platform/fs/folder.h"
#include "platform/paths.h"

#include <algorithm>
#include <string_view>

namespace foldmatch::engine {

namespace {

// Below this depth sub-folders are walked by recursive parallel tasks; deeper subtrees (rare, and
// usually narrow) are walked with an explicit stack so that no worker's stack can overflow.
constexpr int PARALLEL_DEPTH_LIMIT = 64;

// A sub-folder pair still to be walked. Each present side holds its parent folder until the child has
// opened itself from it, so a folder stays open only while sub-folders of it wait to be entered.
struct PendingFolder {
    std::size_t child;
    OpenSide left; // path of the child; folder: the parent's
    OpenSide right;
};

EntryMeta entryMeta(platform::FileMeta const& meta)
{
    return EntryMeta{meta.modifiedMs, meta.size, meta.isDir};
}

Status fileStatus(EntryMeta const& left, EntryMeta const& right, CompareMode mode)
{
    if (left.size != right.size)
        return Status::Different;
    if (mode == CompareMode::Content)
        return Status::Same; // provisional: the content check decides
    if (left.modified && right.modified) {
        std::int64_t delta = *left.modified - *right.modified;
        if (delta > TIME_TOLERANCE_MS || delta < -TIME_TOLERANCE_MS)
            return Status::Different;
    }
    return Status::Same;
}

// Opens the pending child on each side from its parent, never following a link: a folder swapped for
// a link after the parent was listed cannot be opened, and the child's listing then fails.
std::pair<OpenSide, OpenSide> openPending(PendingFolder& pending, WalkNode const& item)
{
    auto open = [](OpenSide& side, std::string_view name) {
        OpenSide child{std::move(side.path), nullptr};
        if (child.path && side.folder) {
            if (auto folder = side.folder->openChild(name))
                child.folder = std::make_shared<platform::Folder const>(std::move(folder.value()));
            else
                child.openError = folder.error().code;
        }
        side.folder.reset();
        return child;
    };
    OpenSide left = open(pending.left, item.name());
    OpenSide right = open(pending.right, item.rightName().value_or(item.name()));
    return {std::move(left), std::move(right)};
}

OpenSide openRootSide(std::optional<std::string> const& path)
{
    OpenSide side{path, nullptr};
    side.comparedRoot = true;
    if (path) {
        if (auto folder = platform::Folder::openRoot(*path))
            side.folder = std::make_shared<platform::Folder const>(std::move(folder.value()));
        else
            side.openError = folder.error().code;
    }
    return side;
}

// The list step: both sides listed at once when both exist. The folder's error keeps each failed side's
// reason; a failed side counts as empty, so what the other holds shows as one-sided.
std::pair<Listing, Listing> listPair(OpenSide const& leftSide, OpenSide const& rightSide, WalkNode& node,
    CompareOptions const& options, ProgressShared& progress)
{
    Result<Listing> left = Listing{}, right = Listing{};
    if (leftSide.path && rightSide.path) {
        parallelInvoke([&] { left = listSide(leftSide, options.ignore, progress); },
            [&] { right = listSide(rightSide, options.ignore, progress); });
    } else {
        left = listSide(leftSide, options.ignore, progress);
        right = listSide(rightSide, options.ignore, progress);
    }
    node.error = ItemError{};
    if (!left)
        node.error = ItemError::on(Side::Left, left.error().code);
    if (!right)
        node.error = node.error | ItemError::on(Side::Right, right.error().code);
    return {left ? left.release() : Listing{}, right ? right.release() : Listing{}};
}

// One pair in display order.
struct Placed {
    std::string_view key;
    std::uint32_t pair;
    bool notFolder;
    bool folderPair; // a folder, or two: walked later, not classified here
};

// The order step. Display order: folders first (a file-versus-folder item goes by its left side), then
// by key as bytes, then files before folder pairs, then by position in the pairing. `nameBytes` is what
// the children's names take.
std::vector<Placed> displayOrder(Listing const& left, Listing const& right, PairList const& pairs, std::size_t& nameBytes)
{
    std::vector<Placed> order;
    order.reserve(pairs.size());
    nameBytes = 0;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        ListedEntry const* l = pairs[k].first >= 0 ? &left.entries[pairs[k].first] : nullptr;
        ListedEntry const* r = pairs[k].second >= 0 ? &right.entries[pairs[k].second] : nullptr;
        bool leftDir = l && left.meta(*l).isDir;
        bool rightDir = r && right.meta(*r).isDir;
        std::string_view name = l ? left.name(*l) : right.name(*r);
        nameBytes += name.size();
        if (l && r && right.name(*r) != name)
            nameBytes += right.name(*r).size();
        order.push_back({l ? left.key(*l) : right.key(*r), static_cast<std::uint32_t>(k), l ? !leftDir : !rightDir,
            (!l || leftDir) && (!r || rightDir)});
    }
    std::sort(order.begin(), order.end(), [](Placed const& a, Placed const& b) {
        if (a.notFolder != b.notFolder)
            return a.notFolder < b.notFolder;
        if (int c = a.key.compare(b.key); c != 0)
            return c < 0;
        if (a.folderPair != b.folderPair)
            return a.folderPair < b.folderPair;
        return a.pair < b.pair;
    });
    return order;
}

struct Classified {
    std::vector<PendingFolder> folders; // the sub-folder pairs, unwalked
    std::vector<std::size_t> contentChecks; // children whose contents decide
};

// The classify step: creates the children in display order with both sides' metadata and gives every
// one that is no folder pair its status, provisional where the contents decide.
Classified classifyChildren(OpenSide const& leftSide, OpenSide const& rightSide, Listing const& left, Listing const& right,
    PairList const& pairs, std::vector<Placed> const& order, std::size_t nameBytes, WalkNode& node, CompareMode mode)
{
    Classified out;
    node.children.reserve(pairs.size());
    node.children.reserveNames(nameBytes);
    for (Placed const& placed : order) {
        auto [li, ri] = pairs[placed.pair];
        ListedEntry const* l = li >= 0 ? &left.entries[li] : nullptr;
        ListedEntry const* r = ri >= 0 ? &right.entries[ri] : nullptr;
        std::string_view name = l ? left.name(*l) : right.name(*r);
        std::optional<std::string_view> rightName;
        if (l && r)
            rightName = right.name(*r);
        std::size_t index = node.children.size();
        WalkNode& item = node.children.appendNamed(name, rightName);
        std::optional<EntryMeta> leftMeta, rightMeta;
        if (l)
            leftMeta = entryMeta(left.meta(*l));
        if (r)
            rightMeta = entryMeta(right.meta(*r));
        item.setSide(Side::Left, leftMeta);
        item.setSide(Side::Right, rightMeta);
        if (placed.folderPair) {
            PendingFolder pending{index, {}, {}};
            if (l)
                pending.left = {platform::joinPath(*leftSide.path, name), leftSide.folder};
            if (r)
                pending.right = {platform::joinPath(*rightSide.path, right.name(*r)), rightSide.folder};
            out.folders.push_back(std::move(pending));
            continue;
        }
        if (!r) {
            item.status = Status::OnlyLeft;
        } else if (!l) {
            item.status = Status::OnlyRight;
        } else if (leftMeta->isDir != rightMeta->isDir) {
            item.status = Status::TypeMismatch;
        } else {
            item.status = fileStatus(*leftMeta, *rightMeta, mode);
            if (mode == CompareMode::Content && item.status == Status::Same)
                out.contentChecks.push_back(index);
        }
        if (l && r)
            item.newer = newerSide(leftMeta, rightMeta);
    }
    return out;
}

// The content check step: reads the listed children's files side by side, in parallel when there are
// several. A file that cannot be read is different, with each failed side's reason kept.
void checkContents(OpenSide const& leftSide, OpenSide const& rightSide, std::vector<std::size_t> const& indices,
    WalkNode& node, ProgressShared& progress)
{
    auto check = [&](std::size_t index) {
        WalkNode& item = node.children[index];
        auto verdict = compareContents(*leftSide.folder, item.name(), *rightSide.folder,
            item.rightName().value_or(item.name()), progress);
        if (!verdict) {
            item.status = Status::Different;
            item.error = verdict.error();
        } else {
            item.status = verdict.value() == ContentVerdict::Same ? Status::Same : Status::Different;
        }
    };
    if (indices.size() == 1)
        check(indices.front());
    else if (indices.size() > 1)
        parallelFor(indices.size(), [&](std::size_t i) { check(indices[i]); });
}

// Lists both sides, pairs, creates the children in display order, classifies the file items (content
// checks included) and returns the sub-folder pairs, unwalked.
std::vector<PendingFolder> prepareFolder(OpenSide const& leftSide, OpenSide const& rightSide, WalkNode& node,
    CompareOptions const& options, ProgressShared& progress)
{
    if (leftSide.path)
        progress.trySetCurrent(*leftSide.path);
    else if (rightSide.path)
        progress.trySetCurrent(*rightSide.path);

    auto [left, right] = listPair(leftSide, rightSide, node, options, progress);
    PairList pairs = pairEntries(left, right);
    std::size_t nameBytes = 0;
    std::vector<Placed> order = displayOrder(left, right, pairs, nameBytes);
    Classified classified = classifyChildren(leftSide, rightSide, left, right, pairs, order, nameBytes, node, options.mode);
    checkContents(leftSide, rightSide, classified.contentChecks, node, progress);
    // Folder items get theirs when they are rolled up.
    for (WalkNode& item : node.children) {
        if (item.isFolder())
            continue;
        item.setSummary(summaryOf(item.status));
        item.subtreeMask = statusBit(item.status);
    }
    return std::move(classified.folders);
}

void walkIterative(OpenSide left, OpenSide right, WalkNode& node, CompareOptions const& options, ProgressShared& progress)
{
    struct Frame {
        WalkNode* node;
        std::vector<PendingFolder> folders;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    if (progress.stopRequested())
        return;
    std::vector<PendingFolder> first = prepareFolder(left, right, node, options, progress);
    left.folder.reset();
    right.folder.reset();
    stack.push_back({&node, std::move(first)});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.folders.size()) {
            PendingFolder& f = top.folders[top.next++];
            WalkNode& child = top.node->children[f.child];
            auto [childLeft, childRight] = openPending(f, child);
            if (progress.stopRequested())
                continue;
            std::vector<PendingFolder> folders = prepareFolder(childLeft, childRight, child, options, progress);
            stack.push_back({&child, std::move(folders)});
        } else {
            rollUp(*top.node);
            stack.pop_back();
        }
    }
}

void walkRecursive(OpenSide left, OpenSide right, WalkNode& node, CompareOptions const& options, ProgressShared& progress,
    int depth)
{
    if (progress.stopRequested())
        return;
    if (depth >= PARALLEL_DEPTH_LIMIT) {
        walkIterative(std::move(left), std::move(right), node, options, progress);
        return;
    }
    std::vector<PendingFolder> folders = prepareFolder(left, right, node, options, progress);
    // From here on only the pending sub-folders hold this folder open.
    left.folder.reset();
    right.folder.reset();
    auto walkOne = [&](PendingFolder& f) {
        WalkNode& child = node.children[f.child];
        auto [childLeft, childRight] = openPending(f, child);
        walkRecursive(std::move(childLeft), std::move(childRight), child, options, progress, depth + 1);
    };
    if (folders.size() == 1) {
        walkOne(folders.front());
    } else if (folders.size() > 1) {
        parallelFor(folders.size(), [&](std::size_t i) { walkOne(folders[i]); });
    }
    folders = {};
    rollUp(node);
}

}

void walkFolderPair(std::optional<std::string> const& leftPath, std::optional<std::string> const& rightPath,
    WalkNode& node, CompareOptions const& options, ProgressShared& progress)
{
    walkRecursive(openRootSide(leftPath), openRootSide(rightPath), node, options, progress, 0);
}

void walkOpenFolders(OpenSide left, OpenSide right, WalkNode& node, CompareOptions const& options, ProgressShared& progress)
{
    walkRecursive(std::move(left), std::move(right), node, options, progress, 0);
}

void rollUp(WalkNode& node)
{
    bool hasLeft = node.sides.has(Side::Left);
    bool hasRight = node.sides.has(Side::Right);
    std::uint64_t leftSize = 0, rightSize = 0;
    Summary sum;
    FilterMask mask = 0;
    for (WalkNode const& child : node.children) {
        if (child.sides.has(Side::Left))
            leftSize += child.sides.size(Side::Left);
        if (child.sides.has(Side::Right))
            rightSize += child.sides.size(Side::Right);
        sum += child.summary();
        mask |= child.subtreeMask;
    }
    if (hasLeft)
        node.sides.setSize(Side::Left, leftSize);
    if (hasRight)
        node.sides.setSize(Side::Right, rightSize);
    node.newer = std::nullopt;
    if (hasLeft != hasRight) {
        node.status = hasLeft ? Status::OnlyLeft : Status::OnlyRight;
        node.subtreeMask = statusBit(node.status);
        node.setSummary(summaryOf(node.status));
        return;
    }
    if (node.error) {
        sum.different += 1;
        mask |= BIT_DIFFERENT;
    } else if (node.children.empty()) {
        mask = BIT_SAME;
    }
    node.setSummary(sum);
    node.subtreeMask = mask;
    node.status = (mask & ~BIT_SAME) ? Status::Different : Status::Same;
}

Result<ResultTree, CompareError> compareFolders(std::string const& leftRoot, std::string const& rightRoot,
    CompareOptions options, ProgressShared& progress)
{
    TRY(checkRoots(leftRoot, rightRoot));
    WalkNode root;
    root.setSide(Side::Left, folderOwnMeta(leftRoot));
    root.setSide(Side::Right, folderOwnMeta(rightRoot));
    walkFolderPair(leftRoot, rightRoot, root, options, progress);
    if (progress.stopRequested())
        return CompareError{CompareErrorKind::Cancelled, {}};
    ResultTree tree(leftRoot, rightRoot, std::move(options));
    tree.appendSubtree(std::move(root), std::nullopt);
    return tree;
}

}
