#include "engine/pages.h"

#include <algorithm>
#include <array>
#include <utility>

namespace foldmatch::engine {

namespace {

// As the walk places an item: a file-versus-folder item goes by its left side.
bool sortsAsFolder(WalkNode const& item)
{
    Side side = item.sides.has(Side::Left) ? Side::Left : Side::Right;
    return item.sides.isDir(side);
}

// An item's value under a size or date key, as (present, value) so that a missing side sorts below any
// real value, zero and times before 1970 included.
std::pair<bool, std::int64_t> sideValue(WalkNode const& item, SortKey key)
{
    Side side = (key == SortKey::LeftSize || key == SortKey::LeftModified) ? Side::Left : Side::Right;
    if (!item.sides.has(side))
        return {false, 0};
    if (key == SortKey::LeftSize || key == SortKey::RightSize) {
        // Sizes past INT64_MAX do not occur on a real file system; clamp rather than wrap.
        std::uint64_t size = item.sides.size(side);
        return {true, size > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(size)};
    }
    std::optional<std::int64_t> modified = item.sides.modified(side);
    if (!modified)
        return {false, 0};
    return {true, *modified};
}

// Negative, zero or positive as `a` sorts before, with or after `b` under `key`, ascending. The walk's
// order is the name order, so under Name the position in the child list decides.
int compareBy(SortKey key, WalkNode const& a, std::size_t aPosition, WalkNode const& b, std::size_t bPosition)
{
    switch (key) {
    case SortKey::Display:
        return 0;
    case SortKey::Name:
        return aPosition < bPosition ? -1 : aPosition > bPosition ? 1 : 0;
    case SortKey::Status:
        return static_cast<int>(a.status) - static_cast<int>(b.status);
    case SortKey::LeftSize:
    case SortKey::RightSize:
    case SortKey::LeftModified:
    case SortKey::RightModified: {
        auto x = sideValue(a, key);
        auto y = sideValue(b, key);
        return x < y ? -1 : y < x ? 1 : 0;
    }
    }
    return 0;
}

}

std::optional<SortKey> sortKeyFromName(std::string_view name)
{
    static constexpr std::array<std::pair<std::string_view, SortKey>, 6> NAMES{{
        {"name", SortKey::Name},
        {"leftSize", SortKey::LeftSize},
        {"rightSize", SortKey::RightSize},
        {"leftModified", SortKey::LeftModified},
        {"rightModified", SortKey::RightModified},
        {"status", SortKey::Status},
    }};
    for (auto const& [text, key] : NAMES)
        if (text == name)
            return key;
    return std::nullopt;
}

std::optional<ChildPage> childPage(ResultTree const& tree, NodeId id, FilterMask filter, std::uint64_t offset,
    ChildOrder order, NameMarks const* found)
{
    WalkNode const* node = tree.find(id);
    if (!node)
        return std::nullopt;
    auto listed = [filter, found](WalkNode const& child) {
        return found ? found->listed(child.id, filter) : (child.subtreeMask & filter) != 0;
    };
    auto view = [&](WalkNode const& child) {
        DiffNode item = *tree.nodeView(child.id, filter);
        if (found)
            item.hasChildren = std::any_of(child.children.begin(), child.children.end(), listed);
        return item;
    };
    ChildPage page;
    if (order.key == SortKey::Display) {
        // Positions count matching children only, so the page's offsets stay valid under any filter.
        std::uint64_t position = 0;
        for (WalkNode const& child : node->children) {
            if (!listed(child))
                continue;
            std::uint64_t here = position++;
            if (here < offset)
                continue;
            if (page.items.size() < CHILD_PAGE_LIMIT)
                page.items.push_back(view(child));
            else
                ++page.moreCount;
        }
        return page;
    }

    // The whole matching list is ordered before the page is cut, so that consecutive pages under one
    // order join up without gaps or repeats.
    std::vector<std::size_t> matching;
    for (std::size_t i = 0; i < node->children.size(); ++i)
        if (listed(node->children[i]))
            matching.push_back(i);
    std::vector<bool> folder(node->children.size());
    for (std::size_t i : matching)
        folder[i] = sortsAsFolder(node->children[i]);
    std::stable_sort(matching.begin(), matching.end(), [&](std::size_t a, std::size_t b) {
        if (folder[a] != folder[b])
            return static_cast<bool>(folder[a]);
        int c = compareBy(order.key, node->children[a], a, node->children[b], b);
        return order.descending ? c > 0 : c < 0;
    });
    std::uint64_t total = matching.size();
    std::uint64_t start = std::min(offset, total);
    std::uint64_t end = std::min(total, start + CHILD_PAGE_LIMIT);
    page.items.reserve(end - start);
    for (std::uint64_t k = start; k < end; ++k)
        page.items.push_back(view(node->children[matching[k]]));
    page.moreCount = total - end;
    return page;
}

}
