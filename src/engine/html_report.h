#pragma once

#include "engine/model.h"

#include <string>

namespace foldmatch::engine {

// What the page's header says beside the two roots (which the tree holds): when the report was made, as
// the person reads the time.
struct HtmlReportHeader {
    std::string timeText;
};

// The report as one self-contained HTML page: the two roots, the mode, the time and the counts in its
// header, then a table of the rows the tab-separated report lists (forEachReportRow), each status in its
// own colour. Only inline CSS: no script, no outside resource. Every name, path and text is HTML-escaped
// after ill-formed UTF-8 became U+FFFD, and control characters too, so that any name shows as text.
std::string buildHtmlReport(ResultTree const& tree, FilterMask filter, HtmlReportHeader const& header);

}
