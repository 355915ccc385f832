/*
 * Writes small folder pairs to disk, compares them, builds the HTML report from the result and
 * searches its text for exact fragments. Most tests go through build(), which fixes the report's
 * time and checks the encoding, and then cut out one table row with rowOf() to look at its class,
 * status word or note. The searches depend on the exact markup, down to the order of attributes
 * and cells, so a change to the report's layout has to be followed here.
 */
#include "engine/html_report.h"

#include "base/utf8.h"
#include "engine/report.h"
#include "platform/paths.h"
#include "support/compare_sides.h"

#include <gtest/gtest.h>

#include <string>

using namespace foldmatch;
using namespace foldmatch::engine;
using foldmatch::test::CompareSides;
using foldmatch::test::T0;

namespace {

// The UTF-8 bytes of the replacement character U+FFFD, expected once for each byte that cannot be
// shown.
std::string const MARK = "\xEF\xBF\xBD";

// The table row of the item at `path` (as the report shows it), from its <tr> to its </tr>.
std::string rowOf(std::string const& html, std::string const& shownPath)
{
    // Matches the beginning of the path cell only, so callers add a < to end the path: kind<
    // cannot hit a row for kind/inside.txt.
    std::size_t at = html.find("<td class=\"path\">" + shownPath);
    // An empty result means that no such row exists, which some tests expect.
    if (at == std::string::npos)
        return {};
    // Searches backwards from the path cell to the start of its own row. The 5 below is the length
    // of the closing tag, which is kept in the result.
    std::size_t start = html.rfind("<tr", at);
    return html.substr(start, html.find("</tr>", at) + 5 - start);
}

class HtmlReport : public CompareSides {
protected:
    // The time is passed in as fixed text, so that the header test can compare it literally.
    std::string build(ResultTree const& tree, FilterMask filter = FILTER_ALL)
    {
        std::string html = buildHtmlReport(tree, filter, {"2024-05-06 07:08:09"});
        EXPECT_TRUE(isValidUtf8(html));
        return html;
    }
};

}

// Whatever a name holds, it shows as text: markup, quotes, ill-formed bytes and control characters.
TEST_F(HtmlReport, NamesAreEscapedAndShownAsValidText)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows names cannot hold <, >, quotes, control characters or bytes that are not UTF-8";
#endif
    struct Case {
        char const* name;
        std::string shown;
    };
    // Two bad bytes in a row give two marks, not one, and so do two control characters. The script
    // name closes with a backslash because a slash would separate folders. The valid é passes
    // through unchanged.
    Case const cases[] = {
        {"a<b>.txt", "a&lt;b&gt;.txt"},
        {"x&y.txt", "x&amp;y.txt"},
        {"q\"u'ote.txt", "q&quot;u&#39;ote.txt"},
        {"bad\xff\xfe.bin", "bad" + MARK + MARK + ".bin"},
        {"ctl\x01\x7f.txt", "ctl" + MARK + MARK + ".txt"},
        {"<script>alert(1)<\\script>", "&lt;script&gt;alert(1)&lt;\\script&gt;"},
        {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
    };
    // The files exist on the left only, so each row below must have the class only-left.
    for (Case const& c : cases)
        files.write(std::string("left/") + c.name, "x", T0);
    std::string html = build(compare());
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find('\x01'), std::string::npos);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.shown);
        std::string row = rowOf(html, c.shown + "<");
        EXPECT_NE(row.find("<tr class=\"only-left\">"), std::string::npos) << row;
    }
}

TEST_F(HtmlReport, EachStatusHasItsClassItsWordAndAColour)
{
    files.write("left/same.txt", "s", T0);
    files.write("right/same.txt", "s", T0);
    // Both sides have the same time but hold three and five bytes, so the sizes already tell them
    // apart.
    files.write("left/changed.txt", "one", T0);
    files.write("right/changed.txt", "three", T0);
    files.write("left/mine.txt", "m", T0);
    files.write("right/yours.txt", "y", T0);
    // A file on the left meets a folder of the same name on the right, which gives the type
    // mismatch.
    files.write("left/kind", "file", T0);
    files.write("right/kind/inside.txt", "i", T0);
    std::string html = build(compare());
    struct Case {
        char const* path;
        char const* klass;
        char const* word;
    };
    Case const cases[] = {
        {"same.txt", "same", "same"},
        {"changed.txt", "different", "different"},
        {"mine.txt", "only-left", "only left"},
        {"yours.txt", "only-right", "only right"},
        {"kind", "type-mismatch", "file vs folder"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        std::string row = rowOf(html, std::string(c.path) + "<");
        // Position 0 ties the class and the status cell to the very start of the row, so a class
        // and a word from different rows cannot pass together.
        EXPECT_EQ(row.find(std::string("<tr class=\"") + c.klass + "\"><td class=\"status\">" + c.word + "</td>"), 0u) << row;
        EXPECT_NE(html.find(std::string(".") + c.klass + " .status{color:"), std::string::npos);
    }
    EXPECT_EQ(rowOf(html, "kind/inside.txt<"), "") << "what lies below a file-versus-folder item is not listed on its own";
}

TEST_F(HtmlReport, RowsFollowTheFilterAndAnEmptyListSaysSo)
{
    files.write("left/same.txt", "s", T0);
    files.write("right/same.txt", "s", T0);
    files.write("left/mine.txt", "m", T0);
    // Compared once and reported twice, so only the filter differs between the two pages.
    ResultTree tree = compare();
    std::string onlyLeft = build(tree, BIT_ONLY_LEFT);
    EXPECT_NE(rowOf(onlyLeft, "mine.txt<"), "");
    EXPECT_EQ(rowOf(onlyLeft, "same.txt<"), "");
    std::string none = build(tree, BIT_DIFFERENT);
    // Rows for items carry a class, so this finds any of them.
    EXPECT_EQ(none.find("<tr class="), std::string::npos);
    EXPECT_NE(none.find("No items to list."), std::string::npos);
}

TEST_F(HtmlReport, HeaderNamesBothRootsTheModeAndTheTime)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows names cannot hold <, > or quotes, which the roots' names here test";
#endif
    files.mkdir("l&<1>");
    files.mkdir("r\"2\xff");
    files.write("l&<1>/a.txt", "a", T0);
    // compare() works on the folders left and right; roots with other names are compared by a
    // direct call, which also settles the mode that the header must name.
    ResultTree tree = test::compareOrThrow(files.path("l&<1>"), files.path("r\"2\xff"), CompareMode::Content, "", progress);
    std::string html = build(tree);
    // Returns the text from the label up to, but not including, the closing tag, which is why the
    // expected strings below end without one. An absent label gives an empty string and fails the
    // comparison.
    auto fact = [&](std::string const& label) {
        std::size_t at = html.find("<dt>" + label + "</dt><dd>");
        return at == std::string::npos ? std::string() : html.substr(at, html.find("</dd>", at) - at);
    };
    // Converted to valid UTF-8 but not escaped, so the temporary folder's own path must be free of
    // markup characters.
    std::string root = toValidUtf8(files.root());
    EXPECT_EQ(fact("Left"), "<dt>Left</dt><dd>" + root + "/l&amp;&lt;1&gt;");
    EXPECT_EQ(fact("Right"), "<dt>Right</dt><dd>" + root + "/r&quot;2" + MARK);
    EXPECT_EQ(fact("Compared by"), "<dt>Compared by</dt><dd>content");
    EXPECT_EQ(fact("Made"), "<dt>Made</dt><dd>2024-05-06 07:08:09");
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
}

// The page stands alone: opened from a mail or another machine, it needs nothing else.
TEST_F(HtmlReport, NeedsNoScriptOrOutsideResource)
{
    files.write("left/a.txt", "a", T0);
    std::string html = build(compare());
    for (char const* outside : {"<script", "src=", "href=", "url(", "@import", "<link"}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(html.find(outside), std::string::npos);
    }
    EXPECT_NE(html.find("<style>"), std::string::npos);
    // The closing tag and its line feed are 8 characters, so nothing may follow them.
    EXPECT_EQ(html.rfind("</html>\n"), html.size() - 8);
}

// A row whose name the right side spells otherwise names the right side's path too, escaped.
TEST_F(HtmlReport, RowsSpelledOtherwiseOnTheRightNameTheRightPath)
{
    // The names differ only in letter case and are expected to pair up as one row, shown in the
    // left side's spelling.
    files.write("left/Docs/READ&ME.TXT", "one", T0);
    files.write("right/docs/read&me.txt", "two, longer", T0);
    files.write("left/plain.txt", "one", T0);
    files.write("right/plain.txt", "two, longer", T0);
    std::string html = build(compare());
    // The names are escaped before joining, and joinPath supplies the separator of the platform
    // the test runs on.
    std::string row = rowOf(html, platform::joinPath("Docs", "READ&amp;ME.TXT"));
    EXPECT_NE(row.find("<span class=\"note\">right side: " + platform::joinPath("docs", "read&amp;me.txt") + "</span>"), std::string::npos)
        << row;
    EXPECT_EQ(rowOf(html, "plain.txt").find("right side"), std::string::npos);
}
