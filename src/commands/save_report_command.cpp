/*
 * Writes the stored comparison as a TSV or HTML report and answers with the path and format used.
 * The arguments are checked first, a save dialog supplies the path when none was given, and then
 * the text is built and written. The result is looked up by its generation both before and after
 * the dialog, as another comparison may have taken its place meanwhile. The access used for
 * building the text ends before the file is written.
 */
#include "commands/comparison_commands.h"

#include "base/messages.h"
#include "base/utf8.h"
#include "commands/action_run.h"
#include "engine/html_report.h"
#include "engine/report.h"
#include "platform/desktop/shell_error.h"
#include "platform/fs/saved_file.h"
#include "platform/local_time.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <array>
#include <chrono>

namespace foldmatch::commands {

namespace {

enum class ReportFormat { Tsv, Html };

// The kinds the save dialog offers, in the order of ReportFormat.
std::array<SaveKind, 2> const SAVE_KINDS{{
    {std::string(messages::SAVE_KIND_TSV), "*.tsv"},
    {std::string(messages::SAVE_KIND_HTML), "*.html"},
}};

std::string_view formatName(ReportFormat format) { return format == ReportFormat::Html ? "html" : "tsv"; }

// Only `text` is folded to lower case, and only its ASCII letters, so `tail` must be given in
// lower case: "A.HTML" ends with ".html".
bool endsWith(std::string const& text, std::string_view tail)
{
    // Without this the subtraction below would wrap round for a text shorter than the tail.
    if (text.size() < tail.size())
        return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = text[text.size() - tail.size() + i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != tail[i])
            return false;
    }
    return true;
}

// A name typed with a known ending says the format; otherwise the kind shown when it was chosen does.
ReportFormat formatOfChoice(SaveChoice const& choice)
{
    if (endsWith(choice.path, ".html") || endsWith(choice.path, ".htm"))
        return ReportFormat::Html;
    if (endsWith(choice.path, ".tsv") || endsWith(choice.path, ".txt"))
        return ReportFormat::Tsv;
    return choice.kind == 1 ? ReportFormat::Html : ReportFormat::Tsv;
}

// An absent format comes back as an empty optional and is no error; an unknown word is one.
Result<std::optional<ReportFormat>> requestedFormat(Arguments& args)
{
    std::optional<std::string> text = TRY(args.optionalText("format"));
    if (!text)
        return std::optional<ReportFormat>();
    if (*text == "tsv")
        return std::optional(ReportFormat::Tsv);
    if (*text == "html")
        return std::optional(ReportFormat::Html);
    return args.fail("format", messages::ARGUMENT_NOT_A_REPORT_FORMAT);
}

}

Result<Json, Rejection> saveReport(AppState& state, FrontEnd& front, Arguments& args)
{
    std::uint64_t generation = TRY(args.generation());
    engine::FilterMask filter = TRY(args.optionalFilter(engine::FILTER_ALL));
    // With a path given, this alone decides the format and the path's ending is not looked at: a
    // name in ".html" without a format is written as TSV.
    std::optional<ReportFormat> format = TRY(requestedFormat(args));
    std::optional<std::string> path = TRY(args.optionalText("path"));
    if (path && !platform::isAbsolutePath(*path))
        return args.fail("path", messages::ARGUMENT_NOT_ABSOLUTE);
    // A result that is already outdated is refused before the person is asked where to put it.
    TRY(currentResult(*state.result, generation));

    if (!path) {
        // The kind asked for is the one the dialog shows first.
        std::array<SaveKind, 2> kinds = SAVE_KINDS;
        // With "html" asked for, the dialog lists HTML as 0 and TSV as 1. A reported 0 is turned
        // back into 1 - 0 = 1 below, which formatOfChoice reads as HTML.
        if (format == ReportFormat::Html)
            std::swap(kinds[0], kinds[1]);
        std::string suggested = std::string(messages::SAVE_REPORT_NAME) + "." + std::string(formatName(format.value_or(ReportFormat::Tsv)));
        auto chosen = front.chooseSaveFile(std::string(messages::SAVE_REPORT_TITLE), suggested, kinds);
        if (!chosen) {
            platform::logLine("ERROR: save dialog failed: " + platform::formatShellError(chosen.error()));
            return actionMessage(messages::SAVE_DIALOG_FAILED, platform::describeShellError(chosen.error()));
        }
        if (!chosen.value())
            return Json(nullptr);
        SaveChoice choice = std::move(*chosen.value());
        if (format == ReportFormat::Html)
            choice.kind = 1 - choice.kind; // back to SAVE_KINDS' order
        // The name typed can overrule the format asked for: "html" with a file named "a.txt" gives
        // TSV.
        format = formatOfChoice(choice);
        path = std::move(choice.path);
    }

    std::string text;
    {
        ResultAccess access = TRY(currentResult(*state.result, generation));
        if (format == ReportFormat::Html) {
            auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
            text = engine::buildHtmlReport(access->tree, filter, {platform::localTimeText(now.count())});
        } else {
            text = engine::buildReport(access->tree, filter);
        }
    }
    if (auto written = platform::writeFileReplacing(*path, text); !written) {
        platform::logLine("ERROR: report not saved: " + platform::logSafe(written.error().message));
        return actionMessage(messages::REPORT_NOT_SAVED, toValidUtf8(written.error().message));
    }
    platform::logLine("report saved (" + std::string(formatName(format.value_or(ReportFormat::Tsv))) + "): " + platform::logSafe(*path));
    // The file was written under the raw bytes of the path; the answer carries a valid UTF-8 form,
    // which may differ from them.
    return Json{{"path", toValidUtf8(*path)}, {"format", formatName(format.value_or(ReportFormat::Tsv))}};
}

}
