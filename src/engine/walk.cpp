#include "engine/walk.h"

#include "base/utf8.h"
#include "engine/content.h"
#include "engine/lower.h"
#include "platform/file_system.h"
#include "platform/paths.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_invoke.h>

#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_map>

namespace foldmatch::engine {

namespace {

#if defined(__SANITIZE_THREAD__)
// Debian's oneTBB is not built for the race detector, so its internal hand-offs between workers read as
// races. With one worker the detector watches what this program shares between its own threads.
tbb::global_control const g_serialUnderRaceDetector(tbb::global_control::max_allowed_parallelism, 1);
#endif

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

// What a listed folder still needs once its children exist: their sort keys (aligned with the children)
// and the sub-folder pairs to walk.
struct FolderJob {
    std::vector<std::string> keys;
    std::vector<PendingFolder> folders;
};

std::optional<EntryMeta> metaOf(ListedEntry const* entry)
{
    if (!entry)
        return std::nullopt;
    return entry->meta;
}

// Names, sides and sort key of the item made of a pair; the entries' strings are moved out.
WalkNode& itemOf(ChildList& list, ListedEntry* left, ListedEntry* right, std::vector<std::string>& keys)
{
    WalkNode& item = left ? list.appendNamed(left->name, right ? std::optional<std::string_view>(right->name) : std::nullopt)
                          : list.appendNamed(right->name, std::nullopt);
    item.setSide(Side::Left, metaOf(left));
    item.setSide(Side::Right, metaOf(right));
    keys.push_back(std::move(left ? left->lower : right->lower));
    return item;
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

using PairList = std::vector<std::pair<std::int32_t, std::int32_t>>; // left index, right index; -1 absent

// Pairs byte-for-byte twins first, then the rest by key (lowerName: case and Unicode normalization set
// aside): on Linux a folder may hold names that differ only in case or in normalization, and identical
// files must meet their own twin.
PairList pairEntries(std::vector<ListedEntry> const& left, std::vector<ListedEntry> const& right)
{
    PairList pairs;
    pairs.reserve(left.size() + right.size());
    for (std::size_t i = 0; i < left.size(); ++i)
        pairs.emplace_back(static_cast<std::int32_t>(i), -1);
    if (left.empty()) {
        for (std::size_t j = 0; j < right.size(); ++j)
            pairs.emplace_back(-1, static_cast<std::int32_t>(j));
        return pairs;
    }
    if (right.empty())
        return pairs;

    std::unordered_map<std::string_view, std::uint32_t> exact;
    exact.reserve(left.size());
    for (std::size_t i = 0; i < left.size(); ++i)
        exact.emplace(left[i].name, static_cast<std::uint32_t>(i));
    std::vector<std::uint32_t> unmatched;
    for (std::size_t j = 0; j < right.size(); ++j) {
        auto it = exact.find(right[j].name);
        if (it != exact.end() && pairs[it->second].second < 0)
            pairs[it->second].second = static_cast<std::int32_t>(j);
        else
            unmatched.push_back(static_cast<std::uint32_t>(j));
    }
    if (unmatched.empty())
        return pairs;

    // A later left entry with the same key replaces an earlier one.
    std::unordered_map<std::string_view, std::uint32_t> byLower;
    for (std::size_t i = 0; i < left.size(); ++i)
        if (pairs[i].second < 0)
            byLower[left[i].lower] = static_cast<std::uint32_t>(i);
    for (std::uint32_t j : unmatched) {
        auto it = byLower.find(right[j].lower);
        if (it != byLower.end() && pairs[it->second].second < 0)
            pairs[it->second].second = static_cast<std::int32_t>(j);
        else
            pairs.emplace_back(-1, static_cast<std::int32_t>(j));
    }
    return pairs;
}

Listing listSide(OpenSide const& side, std::span<IgnorePattern const> ignore, ProgressShared& progress)
{
    Listing listing;
    if (!side.path)
        return listing;
    std::vector<platform::DirEntry> raw;
    if (!side.folder || !side.folder->list(raw)) {
        listing.failed = true;
        return listing;
    }
    listing.entries.reserve(raw.size());
    std::vector<char32_t> chars;
    for (platform::DirEntry& entry : raw) {
        std::string lower = lowerName(entry.name);
        if (!ignore.empty()) {
            decodeUtf8(lower, chars);
            if (std::any_of(ignore.begin(), ignore.end(), [&](IgnorePattern const& p) { return matchesPattern(chars, p); }))
                continue;
        }
        listing.entries.push_back({std::move(entry.name), std::move(lower),
            EntryMeta{entry.meta.modifiedMs, entry.meta.size, entry.meta.isDir}});
    }
    progress.entries.fetch_add(listing.entries.size(), std::memory_order_relaxed);
    return listing;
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
    if (path) {
        if (auto folder = platform::Folder::openRoot(*path))
            side.folder = std::make_shared<platform::Folder const>(std::move(folder.value()));
    }
    return side;
}

// Lists both sides, pairs, classifies the file items (content checks included) and creates the
// sub-folder pair nodes, unwalked.
FolderJob prepareFolder(OpenSide const& leftSide, OpenSide const& rightSide, WalkNode& node, CompareOptions const& options,
    ProgressShared& progress)
{
    if (leftSide.path)
        progress.trySetCurrent(*leftSide.path);
    else if (rightSide.path)
        progress.trySetCurrent(*rightSide.path);

    Listing left, right;
    if (leftSide.path && rightSide.path) {
        tbb::parallel_invoke([&] { left = listSide(leftSide, options.ignore, progress); },
            [&] { right = listSide(rightSide, options.ignore, progress); });
    } else {
        left = listSide(leftSide, options.ignore, progress);
        right = listSide(rightSide, options.ignore, progress);
    }
    node.error = left.failed || right.failed;

    PairList pairs = pairEntries(left.entries, right.entries);
    FolderJob job;
    job.keys.reserve(pairs.size());
    node.children.reserve(pairs.size());
    std::size_t nameBytes = 0;
    for (auto const& pair : pairs) {
        ListedEntry const* l = pair.first >= 0 ? &left.entries[pair.first] : nullptr;
        ListedEntry const* r = pair.second >= 0 ? &right.entries[pair.second] : nullptr;
        nameBytes += l ? l->name.size() : r->name.size();
        if (l && r && l->name != r->name)
            nameBytes += r->name.size();
    }
    node.children.reserveNames(nameBytes);
    std::vector<std::size_t> contentChecks;
    std::vector<std::size_t> folderPairs;

    for (std::size_t k = 0; k < pairs.size(); ++k) {
        ListedEntry* l = pairs[k].first >= 0 ? &left.entries[pairs[k].first] : nullptr;
        ListedEntry* r = pairs[k].second >= 0 ? &right.entries[pairs[k].second] : nullptr;
        bool leftDir = l && l->meta.isDir;
        bool rightDir = r && r->meta.isDir;
        if ((!l || leftDir) && (!r || rightDir)) {
            folderPairs.push_back(k);
            continue;
        }
        WalkNode& item = itemOf(node.children, l, r, job.keys);
        if (!r) {
            item.status = Status::OnlyLeft;
        } else if (!l) {
            item.status = Status::OnlyRight;
        } else if (leftDir != rightDir) {
            item.status = Status::TypeMismatch;
        } else {
            item.status = fileStatus(l->meta, r->meta, options.mode);
            if (options.mode == CompareMode::Content && item.status == Status::Same)
                contentChecks.push_back(node.children.size() - 1);
        }
        if (l && r)
            item.newer = newerSide(l->meta, r->meta);
    }

    if (!contentChecks.empty()) {
        auto check = [&](std::size_t index) {
            WalkNode& item = node.children[index];
            auto verdict = compareContents(*leftSide.folder, item.name(), *rightSide.folder,
                item.rightName().value_or(item.name()), progress);
            if (!verdict) {
                item.status = Status::Different;
                item.error = true;
            } else {
                item.status = verdict.value() == ContentVerdict::Same ? Status::Same : Status::Different;
            }
        };
        if (contentChecks.size() == 1)
            check(contentChecks.front());
        else
            tbb::parallel_for(std::size_t(0), contentChecks.size(), [&](std::size_t i) { check(contentChecks[i]); });
    }
    for (WalkNode& item : node.children) {
        item.setSummary(summaryOf(item.status));
        item.subtreeMask = statusBit(item.status);
    }

    job.folders.reserve(folderPairs.size());
    for (std::size_t k : folderPairs) {
        ListedEntry* l = pairs[k].first >= 0 ? &left.entries[pairs[k].first] : nullptr;
        ListedEntry* r = pairs[k].second >= 0 ? &right.entries[pairs[k].second] : nullptr;
        PendingFolder pending{node.children.size(), {}, {}};
        if (l)
            pending.left = {platform::joinPath(*leftSide.path, l->name), leftSide.folder};
        if (r)
            pending.right = {platform::joinPath(*rightSide.path, r->name), rightSide.folder};
        itemOf(node.children, l, r, job.keys);
        job.folders.push_back(std::move(pending));
    }
    return job;
}

// Folders first (a file-versus-folder item goes by its left side), then by lower-cased name as bytes,
// then by position; then the roll-up.
void finishFolder(WalkNode& node, FolderJob& job)
{
    std::size_t n = node.children.size();
    if (n >= 2) {
        std::vector<char> notFolder(n);
        for (std::size_t i = 0; i < n; ++i) {
            SideMetas const& s = node.children[i].sides;
            notFolder[i] = s.has(Side::Left) ? !s.isDir(Side::Left) : !s.isDir(Side::Right);
        }
        std::vector<std::uint32_t> order(n);
        std::iota(order.begin(), order.end(), 0u);
        auto before = [&](std::uint32_t a, std::uint32_t b) {
            if (notFolder[a] != notFolder[b])
                return notFolder[a] < notFolder[b];
            int c = job.keys[a].compare(job.keys[b]);
            return c != 0 ? c < 0 : a < b;
        };
        std::sort(order.begin(), order.end(), before);
        bool sorted = true;
        for (std::size_t i = 0; i < n && sorted; ++i)
            sorted = order[i] == i;
        if (!sorted) {
            std::vector<WalkNode> ordered;
            ordered.reserve(n);
            for (std::uint32_t i : order)
                ordered.push_back(std::move(node.children[i]));
            node.children = std::move(ordered);
        }
    }
    job = {};
    rollUp(node);
}

void walkIterative(OpenSide left, OpenSide right, WalkNode& node, CompareOptions const& options, ProgressShared& progress)
{
    struct Frame {
        WalkNode* node;
        FolderJob job;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    if (progress.stopRequested())
        return;
    FolderJob first = prepareFolder(left, right, node, options, progress);
    left.folder.reset();
    right.folder.reset();
    stack.push_back({&node, std::move(first)});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.job.folders.size()) {
            PendingFolder& f = top.job.folders[top.next++];
            WalkNode& child = top.node->children[f.child];
            auto [childLeft, childRight] = openPending(f, child);
            if (progress.stopRequested())
                continue;
            FolderJob job = prepareFolder(childLeft, childRight, child, options, progress);
            stack.push_back({&child, std::move(job)});
        } else {
            finishFolder(*top.node, top.job);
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
    FolderJob job = prepareFolder(left, right, node, options, progress);
    // From here on only the pending sub-folders hold this folder open.
    left.folder.reset();
    right.folder.reset();
    auto walkOne = [&](PendingFolder& f) {
        WalkNode& child = node.children[f.child];
        auto [childLeft, childRight] = openPending(f, child);
        walkRecursive(std::move(childLeft), std::move(childRight), child, options, progress, depth + 1);
    };
    if (job.folders.size() == 1) {
        walkOne(job.folders.front());
    } else if (job.folders.size() > 1) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, job.folders.size(), 1), [&](auto const& range) {
            for (std::size_t i = range.begin(); i != range.end(); ++i)
                walkOne(job.folders[i]);
        });
    }
    finishFolder(node, job);
}

std::vector<std::string_view> components(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::optional<std::string> resolveFolder(std::string const& path)
{
    auto resolved = platform::resolvePath(path);
    if (!resolved)
        return std::nullopt;
    auto meta = platform::pathMetadata(*resolved, platform::FollowLinks::Yes);
    if (!meta || !meta->isDir)
        return std::nullopt;
    return resolved;
}

}

Listing listFolder(std::optional<std::string> const& path, std::span<IgnorePattern const> ignore, ProgressShared& progress)
{
    return listSide(openRootSide(path), ignore, progress);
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

std::string describeCompareError(CompareError const& error)
{
    switch (error.kind) {
    case CompareErrorKind::Cancelled: return "CANCELLED";
    case CompareErrorKind::SameFolder: return "Left and right are the same folder.";
    case CompareErrorKind::Nested: return "One folder lies inside the other. Pick two separate folders.";
    case CompareErrorKind::NotAFolder: return error.path + " is not a folder or cannot be opened.";
    }
    return {};
}

std::variant<ResultTree, CompareError> compareFolders(std::string const& leftRoot, std::string const& rightRoot,
    CompareOptions options, ProgressShared& progress)
{
    auto leftResolved = resolveFolder(leftRoot);
    if (!leftResolved)
        return CompareError{CompareErrorKind::NotAFolder, leftRoot};
    auto rightResolved = resolveFolder(rightRoot);
    if (!rightResolved)
        return CompareError{CompareErrorKind::NotAFolder, rightRoot};
    auto leftParts = components(*leftResolved);
    auto rightParts = components(*rightResolved);
    if (leftParts == rightParts)
        return CompareError{CompareErrorKind::SameFolder, {}};
    std::size_t common = std::min(leftParts.size(), rightParts.size());
    if (std::equal(leftParts.begin(), leftParts.begin() + common, rightParts.begin()))
        return CompareError{CompareErrorKind::Nested, {}};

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

bool isRealFolder(std::string const& path)
{
    auto meta = platform::pathMetadata(path, platform::FollowLinks::No);
    return meta && meta->isDir;
}

EntryMeta folderOwnMeta(std::string const& path)
{
    auto meta = platform::pathMetadata(path, platform::FollowLinks::Yes);
    return EntryMeta{meta ? meta->modifiedMs : std::nullopt, 0, true};
}

}
