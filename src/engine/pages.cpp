#include "engine/pages.h"

#include "platform/fs/folder.h"
#include "platform/local_time.h"

#include <charconv>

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

std::string_view reportStatusWord(Status status, bool error)
{
    switch (status) {
    case Status::Same: return "same";
    case Status::Different: return error ? "unreadable" : "different";
    case Status::OnlyLeft: return "only left";
    case Status::OnlyRight: return "only right";
    case Status::TypeMismatch: return "file vs folder";
    }
    return "";
}

namespace {

// A tab, CR or LF inside a field would start another field or row: a name holding them could forge
// rows. They become U+FFFD, the mark the page shows for what it cannot show.
void appendField(std::string& out, std::string_view text)
{
    for (char c : text) {
        if (c == '\t' || c == '\r' || c == '\n')
            out.append("\xEF\xBF\xBD");
        else
            out.push_back(c);
    }
}

void appendSide(std::string& out, std::optional<EntryMeta> const& meta)
{
    out.push_back('\t');
    if (meta) {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, meta->size).ptr;
        out.append(digits, end);
    }
    out.push_back('\t');
    if (meta && meta->modified)
        out.append(platform::localTimeText(*meta->modified));
}

}

std::string buildReport(ResultTree const& tree, FilterMask filter)
{
    std::string out(REPORT_HEADER);
    WalkNode const* root = tree.find(0);
    if (!root)
        return out;
    std::vector<WalkNode const*> stack;
    for (auto it = root->children.rbegin(); it != root->children.rend(); ++it)
        stack.push_back(&*it);
    while (!stack.empty()) {
        WalkNode const* item = stack.back();
        stack.pop_back();
        if (!(item->subtreeMask & filter))
            continue;
        bool row;
        if (item->isFolderPair()) {
            for (auto it = item->children.rbegin(); it != item->children.rend(); ++it)
                stack.push_back(&*it);
            row = item->error && (statusBit(item->status) & filter);
        } else {
            row = statusBit(item->status) & filter;
        }
        if (!row)
            continue;
        out.append(reportStatusWord(item->status, item->error));
        out.push_back('\t');
        appendField(out, tree.relPathOf(item->id));
        appendSide(out, item->left());
        appendSide(out, item->right());
        out.push_back('\n');
    }
    return out;
}

}
