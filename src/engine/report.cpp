#include "engine/report.h"

#include "base/messages.h"
#include "engine/unreadable.h"
#include "base/utf8.h"
#include "platform/local_time.h"
#include "platform/paths.h"

#include <charconv>

namespace foldmatch::engine {

std::string_view reportStatusName(Status status, bool error)
{
    switch (status) {
    case Status::Same: return messages::REPORT_SAME;
    case Status::Different: return error ? messages::REPORT_UNREADABLE : messages::REPORT_DIFFERENT;
    case Status::OnlyLeft: return messages::REPORT_ONLY_LEFT;
    case Status::OnlyRight: return messages::REPORT_ONLY_RIGHT;
    case Status::TypeMismatch: return messages::REPORT_TYPE_MISMATCH;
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

// Fills in the right side's spelling of a row's path.
void appendRightSpelling(std::string& out, ResultTree const& tree, WalkNode const& item)
{
    if (auto path = rightSpelledPath(tree, item)) {
        out.push_back('\t');
        out.append(messages::REPORT_RIGHT_SPELLING);
        appendField(out, *path);
    }
}

}

std::optional<std::string> rightSpelledPath(ResultTree const& tree, WalkNode const& item)
{
    // An item missing on the right has no path there, however its folders are spelled.
    if (!item.right())
        return std::nullopt;
    bool differs = false;
    for (WalkNode const* node = &item; node && node->parent != NO_NODE; node = tree.find(node->parent))
        differs = differs || node->rightName().has_value();
    auto names = differs ? tree.sideNames(item.id, Side::Right) : std::nullopt;
    if (!names)
        return std::nullopt;
    std::string path;
    for (std::string_view name : *names) {
        if (!path.empty())
            path.push_back(platform::PATH_SEPARATOR);
        appendValidUtf8(path, name);
    }
    return path;
}

void forEachReportRow(ResultTree const& tree, FilterMask filter, std::function<void(WalkNode const&)> const& row)
{
    WalkNode const* root = tree.find(0);
    if (!root)
        return;
    std::vector<WalkNode const*> stack;
    for (auto it = root->children.rbegin(); it != root->children.rend(); ++it)
        stack.push_back(&*it);
    while (!stack.empty()) {
        WalkNode const* item = stack.back();
        stack.pop_back();
        if (!(item->subtreeMask & filter))
            continue;
        bool listed;
        if (item->isFolderPair()) {
            for (auto it = item->children.rbegin(); it != item->children.rend(); ++it)
                stack.push_back(&*it);
            listed = item->error && (statusBit(item->status) & filter);
        } else {
            listed = statusBit(item->status) & filter;
        }
        if (listed)
            row(*item);
    }
}

std::string buildReport(ResultTree const& tree, FilterMask filter)
{
    std::string out(messages::REPORT_HEADER);
    forEachReportRow(tree, filter, [&](WalkNode const& item) {
        out.append(reportStatusName(item.status, static_cast<bool>(item.error)));
        out.push_back('\t');
        appendField(out, tree.relPathOf(item.id));
        appendSide(out, item.left());
        appendSide(out, item.right());
        // Fields past the sixth on these rows only: readers of the six fields are not disturbed.
        if (item.error) {
            out.push_back('\t');
            appendField(out, unreadableText(item.error, item.isFolder()));
        }
        appendRightSpelling(out, tree, item);
        out.push_back('\n');
    });
    return out;
}

}
