/*
 * Builds a whole HTML page in one string by appending its pieces in the order they stand on the
 * page. buildHtmlReport writes the head, appendHeader adds the title and the facts, and
 * forEachReportRow then drives a callback that appends one table row per listed item. Text from
 * the tree, the header and the messages goes through appendEscaped, while tags, class names and
 * numbers are appended as they are. The helpers share only the string passed to them, so moving a
 * call moves its part of the page.
 */
#include "engine/html_report.h"

#include "base/messages.h"
#include "base/utf8.h"
#include "engine/report.h"
#include "engine/unreadable.h"
#include "platform/local_time.h"

#include <array>

namespace foldmatch::engine {

namespace {

// Light and dark both readable; each status has the page's colour for it.
constexpr std::string_view STYLE = R"(<style>
:root{color-scheme:light dark;font-family:system-ui,sans-serif;font-size:14px}
body{margin:24px}
h1{font-size:20px;margin:0 0 8px}
dl{display:grid;grid-template-columns:max-content 1fr;gap:2px 12px;margin:0 0 16px}
dt{font-weight:600}dd{margin:0;font-family:ui-monospace,monospace;word-break:break-all}
table{border-collapse:collapse;width:100%}
th,td{text-align:left;padding:3px 8px;border-bottom:1px solid #8884;vertical-align:top}
th{position:sticky;top:0;background:Canvas}
td.path{font-family:ui-monospace,monospace;word-break:break-all}
td.num{text-align:right;white-space:nowrap}td.time{white-space:nowrap}
.status{font-weight:600;white-space:nowrap}
.same .status{color:#5a8a5a}.different .status{color:#c07a00}.unreadable .status{color:#c0392b}
.only-left .status{color:#2e7dd7}.only-right .status{color:#8e44ad}.type-mismatch .status{color:#c0392b}
.note{color:#8a8a8a}
</style>)";

// Text as it may stand between tags or inside a quoted attribute.
void appendEscaped(std::string& out, std::string_view bytes)
{
    for (char c : toValidUtf8(bytes)) {
        switch (c) {
        case '&': out.append("&amp;"); break;
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        case '"': out.append("&quot;"); break;
        case '\'': out.append("&#39;"); break;
        // Without the cast, a signed char would make bytes from 0x80 up negative, and so below
        // 0x20: both bytes of an "é" would be replaced. Line feeds count as control characters
        // here, so the name "a\nb" stays on one line with U+FFFD in the middle.
        default:
            // Control characters are errors in an HTML page; a name holding one still shows where it is.
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
                out.append("\xEF\xBF\xBD");
            else
                out.push_back(c);
        }
    }
}

// The names returned must match the row selectors in STYLE. An error changes the class of
// Different only: an unreadable item found on one side keeps that side's colour.
std::string_view statusClass(Status status, bool error)
{
    switch (status) {
    case Status::Same: return "same";
    case Status::Different: return error ? "unreadable" : "different";
    case Status::OnlyLeft: return "only-left";
    case Status::OnlyRight: return "only-right";
    case Status::TypeMismatch: return "type-mismatch";
    }
    return "";
}

// Writes two cells even when the side is absent, so a row has six cells in every case and the
// right side's values never slide under the left side's headings.
void appendSide(std::string& out, std::optional<EntryMeta> const& meta)
{
    out.append("<td class=\"num\">");
    if (meta)
        out.append(std::to_string(meta->size));
    out.append("</td><td class=\"time\">");
    // The time is tested apart from the entry: an entry without one shows its size beside an empty
    // time cell.
    if (meta && meta->modified)
        appendEscaped(out, platform::localTimeText(*meta->modified));
    out.append("</td>");
}

void appendHeader(std::string& out, ResultTree const& tree, HtmlReportHeader const& header)
{
    out.append("<h1>");
    appendEscaped(out, messages::HTML_REPORT_TITLE);
    out.append("</h1>\n<dl>");
    std::array<std::pair<std::string_view, std::string>, 4> const facts{{
        {messages::HTML_REPORT_LEFT, tree.leftRoot()},
        {messages::HTML_REPORT_RIGHT, tree.rightRoot()},
        {messages::HTML_REPORT_MODE, std::string(tree.options().mode == CompareMode::Content ? messages::HTML_REPORT_BY_CONTENT
                                                                                              : messages::HTML_REPORT_BY_SIZE_AND_DATE)},
        {messages::HTML_REPORT_TIME, header.timeText},
    }};
    for (auto const& [label, value] : facts) {
        out.append("<dt>");
        appendEscaped(out, label);
        out.append("</dt><dd>");
        appendEscaped(out, value);
        out.append("</dd>");
    }
    out.append("</dl>\n");
}

}

std::string buildHtmlReport(ResultTree const& tree, FilterMask filter, HtmlReportHeader const& header)
{
    // The charset comes before the title because the title holds a dash and an arrow as plain
    // UTF-8 bytes.
    std::string out = "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    appendEscaped(out, messages::HTML_REPORT_TITLE);
    out.append(" \xE2\x80\x94 ");
    appendEscaped(out, tree.leftRoot());
    out.append(" \xE2\x86\x94 ");
    appendEscaped(out, tree.rightRoot());
    out.append("</title>\n").append(STYLE).append("\n</head>\n<body>\n");
    appendHeader(out, tree, header);
    out.append("<table>\n<thead><tr>");
    for (std::string_view column : messages::HTML_REPORT_COLUMNS) {
        out.append("<th>");
        appendEscaped(out, column);
        out.append("</th>");
    }
    out.append("</tr></thead>\n<tbody>\n");
    std::size_t rows = 0;
    // The callback captures locals by reference and `rows` is read right after the call, so the
    // callbacks must be finished when forEachReportRow returns.
    forEachReportRow(tree, filter, [&](WalkNode const& item) {
        ++rows;
        bool error = static_cast<bool>(item.error);
        out.append("<tr class=\"").append(statusClass(item.status, error)).append("\"><td class=\"status\">");
        appendEscaped(out, reportStatusName(item.status, error));
        out.append("</td><td class=\"path\">");
        appendEscaped(out, tree.relPathOf(item.id));
        // This note and the error note below are independent, so one path cell can hold both.
        if (auto right = rightSpelledPath(tree, item)) {
            out.append(" <span class=\"note\">");
            appendEscaped(out, messages::REPORT_RIGHT_SPELLING);
            appendEscaped(out, *right);
            out.append("</span>");
        }
        if (item.error) {
            out.append(" <span class=\"note\">");
            appendEscaped(out, unreadableText(item.error, item.isFolder()));
            out.append("</span>");
        }
        out.append("</td>");
        appendSide(out, item.left());
        appendSide(out, item.right());
        out.append("</tr>\n");
    });
    out.append("</tbody>\n</table>\n");
    // A filter can leave nothing to list; the table then keeps its headings and this line says why
    // it is empty.
    if (rows == 0) {
        out.append("<p class=\"note\">");
        appendEscaped(out, messages::HTML_REPORT_NO_ROWS);
        out.append("</p>\n");
    }
    out.append("</body>\n</html>\n");
    return out;
}

}
