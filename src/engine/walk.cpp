#include "engine/walk.h"

#include "base/utf8.h"
#include "engine/content.h"
#include "engine/lower.h"
#include "platform/fs/folder.h"
#include "platform/paths.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_invoke.h>

#include <algorithm>
#include <bit>
#include <string_view>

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

// One kept entry of a folder listing: its name in the raw listing's block, and its key (lowerName,
// computed once per entry for pairing, ignoring and sorting) in the keys block.
struct ListedEntry {
    std::uint32_t raw;
    std::uint32_t keyOffset;
    std::uint32_t keyLength;
};

// One side of a folder as listed, in a few blocks whatever the number of entries.
struct Listing {
    platform::DirListing raw;
    std::string keys;
    std::vector<ListedEntry> entries; // in the order the system returned them
    bool failed = false;

    std::string_view name(ListedEntry const& e) const { return raw.name(raw.entries[e.raw]); }
    std::string_view key(ListedEntry const& e) const { return std::string_view(keys).substr(e.keyOffset, e.keyLength); }
    platform::FileMeta const& meta(ListedEntry const& e) const { return raw.entries[e.raw].meta; }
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

using PairList = std::vector<std::pair<std::int32_t, std::int32_t>>; // left index, right index; -1 absent

// An open-addressing table of one side's entry indices by name or key, for the pairing. Each thread
// keeps its own, so pairing a folder allocates nothing once the table has grown to the folder sizes
// seen; nothing that runs while it is in use hands work to other tasks.
class NameIndex {
public:
    void reset(std::size_t count)
    {
        std::size_t size = std::bit_ceil(std::max<std::size_t>(16, count * 2));
        // A huge folder's table is not kept for the rest of the walk.
        if (m_slots.capacity() > (std::size_t(1) << 16) && size <= (std::size_t(1) << 16))
            std::vector<std::uint32_t>().swap(m_slots);
        m_slots.assign(size, 0);
        m_mask = size - 1;
    }

    // The slot holding the index whose key (keyOf) is `key`, or the empty slot where it belongs:
    // the index plus one, 0 when empty.
    template <class KeyOf>
    std::uint32_t& slot(std::string_view key, KeyOf const& keyOf)
    {
        std::size_t i = std::hash<std::string_view>{}(key) & m_mask;
        while (m_slots[i] != 0 && keyOf(m_slots[i] - 1) != key)
            i = (i + 1) & m_mask;
        return m_slots[i];
    }

private:
    std::vector<std::uint32_t> m_slots;
    std::size_t m_mask = 0;
};

thread_local NameIndex t_nameIndex;

// Pairs byte-for-byte twins first, then the rest by key (lowerName: case and Unicode normalization set
// aside): on Linux a folder may hold names that differ only in case or in normalization, and identical
// files must meet their own twin.
PairList pairEntries(Listing const& left, Listing const& right)
{
    PairList pairs;
    pairs.reserve(left.entries.size() + right.entries.size());
    for (std::size_t i = 0; i < left.entries.size(); ++i)
        pairs.emplace_back(static_cast<std::int32_t>(i), -1);
    if (left.entries.empty()) {
        for (std::size_t j = 0; j < right.entries.size(); ++j)
            pairs.emplace_back(-1, static_cast<std::int32_t>(j));
        return pairs;
    }
    if (right.entries.empty())
        return pairs;

    NameIndex& index = t_nameIndex;
    auto leftName = [&](std::uint32_t i) { return left.name(left.entries[i]); };
    index.reset(left.entries.size());
    for (std::size_t i = 0; i < left.entries.size(); ++i) {
        std::uint32_t& slot = index.slot(leftName(static_cast<std::uint32_t>(i)), leftName);
        if (slot == 0) // the first of equal names keeps its place
            slot = static_cast<std::uint32_t>(i) + 1;
    }
    std::vector<std::uint32_t> unmatched;
    for (std::size_t j = 0; j < right.entries.size(); ++j) {
        std::uint32_t found = index.slot(right.name(right.entries[j]), leftName);
        if (found != 0 && pairs[found - 1].second < 0)
            pairs[found - 1].second = static_cast<std::int32_t>(j);
        else
            unmatched.push_back(static_cast<std::uint32_t>(j));
    }
    if (unmatched.empty())
        return pairs;

    // A later left entry with the same key replaces an earlier one.
    auto leftKey = [&](std::uint32_t i) { return left.key(left.entries[i]); };
    index.reset(left.entries.size());
    for (std::size_t i = 0; i < left.entries.size(); ++i)
        if (pairs[i].second < 0)
            index.slot(leftKey(static_cast<std::uint32_t>(i)), leftKey) = static_cast<std::uint32_t>(i) + 1;
    for (std::uint32_t j : unmatched) {
        std::uint32_t found = index.slot(right.key(right.entries[j]), leftKey);
        if (found != 0 && pairs[found - 1].second < 0)
            pairs[found - 1].second = static_cast<std::int32_t>(j);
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
    if (!side.folder || !side.folder->list(listing.raw)) {
        listing.failed = true;
        return listing;
    }
    listing.entries.reserve(listing.raw.entries.size());
    listing.keys.reserve(listing.raw.names.size());
    std::vector<char32_t> chars;
    for (std::size_t i = 0; i < listing.raw.entries.size(); ++i) {
        std::size_t keyOffset = listing.keys.size();
        appendLowerName(listing.keys, listing.raw.name(listing.raw.entries[i]));
        // A key may be longer than its name; offsets are 32 bits like the listing's own.
        if (listing.keys.size() > UINT32_MAX) {
            listing = Listing{};
            listing.failed = true;
            return listing;
        }
        ListedEntry entry{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(keyOffset),
            static_cast<std::uint32_t>(listing.keys.size() - keyOffset)};
        if (!ignore.empty()) {
            decodeUtf8(listing.key(entry), chars);
            if (std::any_of(ignore.begin(), ignore.end(), [&](IgnorePattern const& p) { return matchesPattern(chars, p); })) {
                listing.keys.resize(keyOffset);
                continue;
            }
        }
        listing.entries.push_back(entry);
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

// Lists both sides, pairs, creates the children in display order, classifies the file items (content
// checks included) and returns the sub-folder pairs, unwalked. Display order: folders first (a
// file-versus-folder item goes by its left side), then by key as bytes, then files before folder
// pairs, then by position in the pairing.
std::vector<PendingFolder> prepareFolder(OpenSide const& leftSide, OpenSide const& rightSide, WalkNode& node,
    CompareOptions const& options, ProgressShared& progress)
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

    PairList pairs = pairEntries(left, right);
    struct Placed {
        std::string_view key;
        std::uint32_t pair;
        bool notFolder;
        bool folderPair; // a folder, or two: walked later, not classified here
    };
    std::vector<Placed> order;
    order.reserve(pairs.size());
    std::size_t nameBytes = 0;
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

    node.children.reserve(pairs.size());
    node.children.reserveNames(nameBytes);
    std::vector<std::size_t> contentChecks;
    std::vector<PendingFolder> folders;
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
            folders.push_back(std::move(pending));
            continue;
        }
        if (!r) {
            item.status = Status::OnlyLeft;
        } else if (!l) {
            item.status = Status::OnlyRight;
        } else if (leftMeta->isDir != rightMeta->isDir) {
            item.status = Status::TypeMismatch;
        } else {
            item.status = fileStatus(*leftMeta, *rightMeta, options.mode);
            if (options.mode == CompareMode::Content && item.status == Status::Same)
                contentChecks.push_back(index);
        }
        if (l && r)
            item.newer = newerSide(leftMeta, rightMeta);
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
    // Folder items get theirs when they are rolled up.
    for (WalkNode& item : node.children) {
        if (item.isFolder())
            continue;
        item.setSummary(summaryOf(item.status));
        item.subtreeMask = statusBit(item.status);
    }
    return folders;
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
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, folders.size(), 1), [&](auto const& range) {
            for (std::size_t i = range.begin(); i != range.end(); ++i)
                walkOne(folders[i]);
        });
    }
    folders = {};
    rollUp(node);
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
