#include "engine/pages.h"


namespace foldmatch::engine {

std::optional<ChildPage> childPage(ResultTree const& tree, NodeId id, FilterMask filter, std::uint64_t offset)
{
    WalkNode const* node = tree.find(id);
    if (!node)
        return std::nullopt;
    ChildPage page;
    // Positions count matching children only, so the page's offsets stay valid under any filter.
    std::uint64_t position = 0;
    for (WalkNode const& child : node->children) {
        if (!(child.subtreeMask & filter))
            continue;
        std::uint64_t here = position++;
        if (here < offset)
            continue;
        if (page.items.size() < CHILD_PAGE_LIMIT)
            page.items.push_back(*tree.nodeView(child.id, filter));
        else
            ++page.moreCount;
    }
    return page;
}

}
