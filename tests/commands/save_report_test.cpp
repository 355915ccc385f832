/*
 * Runs save_report against two small compared trees and checks the answer, the bytes on disk and
 * the rejections. SetUp compares once and keeps the generation, which save adds to each request,
 * so a later compare makes that number outdated. The front end handed to save decides what happens
 * without a path: a SaveDialog answers from its own field and records what it was asked, and the
 * plain sink has no window to ask.
 */
#include "command_fixture.h"
#include "platform/fs/saved_file.h"
#include "support/scoped_variable.h"

#include <gtest/gtest.h>

namespace foldmatch::test {

namespace {

// A window's save dialog that answers as a person would: a path and the kind shown, or a cancel.
class SaveDialog : public RecordingSink {
public:
    Result<std::optional<commands::SaveChoice>> chooseSaveFile(std::string const& title, std::string const& suggestedName,
        std::span<commands::SaveKind const> kinds) override
    {
        asked = title;
        suggested = suggestedName;
        // The first kind offered is the one the dialog would show; an empty list is recorded as an
        // empty string, because indexing an empty span is undefined.
        shownFirst = kinds.empty() ? std::string() : kinds[0].pattern;
        return answer;
    }

    // Empty means a cancel, which is also how it starts, so a test that wants a choice sets it
    // before calling save.
    std::optional<commands::SaveChoice> answer;
    std::string asked;
    std::string suggested;
    std::string shownFirst;
};

std::string contentOf(std::string const& path)
{
    // A file that cannot be read becomes a fixed marker, so the same string comparison can check a
    // text or that nothing was written.
    auto text = platform::readSmallFile(path);
    return text ? text.value() : std::string("<missing>");
}

class SaveReportTest : public CommandTest {
protected:
    void SetUp() override
    {
        logHome.emplace("LOCALAPPDATA", tree.path("state"));
        tree.write("l/a.txt", "one");
        tree.write("r/a.txt", "three");
        // The angle brackets are there for the HTML report, which must escape them.
        tree.write("l/<only>.txt", "x");
        generation = compare(tree.path("l"), tree.path("r"))["generation"].get<std::uint64_t>();
        // Lies beside the two compared folders, not inside one, so saved reports do not become
        // items of a comparison.
        tree.mkdir("out");
    }

    Result<Json, commands::Rejection> save(Json args, commands::FrontEnd& front)
    {
        // Replaces any generation already in the arguments. The parameter is a copy, so the tables
        // of cases stay as they are.
        args["generation"] = generation;
        return commands::InvokeCommand(state, front, "save_report", args);
    }

    std::optional<ScopedVariable> logHome;
    std::uint64_t generation = 0;
};

}

TEST_F(SaveReportTest, APathGivenWritesThatFormatThere)
{
    std::string tsvPath = tree.path("out/list.tsv");
    auto tsv = save({{"path", tsvPath}, {"filter", 15}}, sink);
    ASSERT_TRUE(tsv) << tsv.error().text();
    EXPECT_EQ(tsv.value(), (Json{{"path", tsvPath}, {"format", "tsv"}}));
    EXPECT_EQ(contentOf(tsvPath), ok("report", {{"generation", generation}, {"filter", 15}}).get<std::string>());

    // The name has no ending, so only the format argument can make this a page.
    std::string htmlPath = tree.path("out/page");
    auto html = save({{"path", htmlPath}, {"format", "html"}}, sink);
    ASSERT_TRUE(html) << html.error().text();
    EXPECT_EQ(html.value()["format"], "html");
    std::string page = contentOf(htmlPath);
    EXPECT_EQ(page.rfind("<!doctype html>", 0), 0u);
    EXPECT_NE(page.find("&lt;only&gt;.txt"), std::string::npos);
}

TEST_F(SaveReportTest, WrongArgumentsAndAnOutdatedResultAreRefused)
{
    struct Case {
        Json args;
        // Searched for inside the error, so the last case does not depend on the system's own
        // words for a missing folder.
        std::string rejection;
    };
    Case const cases[] = {
        {{{"path", "relative.tsv"}}, "path"},
        {{{"path", tree.path("out/x"), }, {"format", "pdf"}}, "format"},
        {{{"path", tree.path("missing/x.tsv")}}, "The report could not be saved: "},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto answer = save(c.args, sink);
        ASSERT_FALSE(answer);
        EXPECT_NE(answer.error().text().find(c.rejection), std::string::npos) << answer.error().text();
    }
    // This comparison replaces the stored result, so the generation that save still sends is one
    // behind.
    compare(tree.path("l"), tree.path("r"));
    auto stale = save({{"path", tree.path("out/old.tsv")}}, sink);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().text(), "STALE");
    EXPECT_EQ(contentOf(tree.path("out/old.tsv")), "<missing>");
}

// Without a path the dialog asks; the name's ending decides the format, else the kind shown.
TEST_F(SaveReportTest, TheDialogsChoiceDecidesWhereAndHow)
{
    struct Case {
        char const* name;
        std::size_t kind; // as the command listed the kinds: tsv first unless html was asked for
        char const* format;
        // The format argument to send, or null to send none.
        char const* asked;
    };
    // a.html is chosen with kind 0, which is tsv, so the ending overrules the kind; b.HTM shows
    // that its case does not matter. The last three have no ending and take the kind: d gets 0 of
    // a list led by tsv, e gets 1 of that list, and f gets 0 of a list led by html.
    Case const cases[] = {
        {"a.html", 0, "html", nullptr},
        {"b.HTM", 0, "html", nullptr},
        {"c.tsv", 1, "tsv", "html"},
        {"d", 0, "tsv", nullptr},
        {"e", 1, "html", nullptr},
        {"f", 0, "html", "html"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SaveDialog dialog;
        dialog.answer = commands::SaveChoice{tree.path(std::string("out/") + c.name), c.kind};
        Json args = Json::object();
        if (c.asked)
            args["format"] = c.asked;
        auto answer = save(args, dialog);
        ASSERT_TRUE(answer) << answer.error().text();
        EXPECT_EQ(answer.value()["format"], c.format);
        EXPECT_EQ(dialog.asked, "Save the report");
        EXPECT_EQ(dialog.shownFirst, c.asked ? "*.html" : "*.tsv");
        EXPECT_EQ(dialog.suggested, c.asked ? "foldmatch-report.html" : "foldmatch-report.tsv");
        bool isPage = contentOf(tree.path(std::string("out/") + c.name)).starts_with("<!doctype html>");
        EXPECT_EQ(isPage, std::string(c.format) == "html");
    }
}

TEST_F(SaveReportTest, ACancelledDialogIsNoErrorAndWritesNothing)
{
    SaveDialog dialog;
    auto answer = save(Json::object(), dialog);
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_TRUE(answer.value().is_null());
    EXPECT_EQ(contentOf(tree.path("out/foldmatch-report.tsv")), "<missing>");

    // Without a window there is no dialog to ask.
    EXPECT_EQ(rejection("save_report", {{"generation", generation}}), "The save dialog could not be opened: there is no window in this mode");
}

}
