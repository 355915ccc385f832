// foldmatch-cli: the comparison without a window, for scripts and CI, with diff's exit codes.

#include "base/app_info.h"
#include "base/messages.h"
#include "base/utf8.h"
#include "cli/terminal.h"
#include "cli/undo_cli.h"
#include "commands/action_run.h"
#include "commands/dispatcher.h"
#include "commands/periodic_emitter.h"
#include "commands/program_end.h"
#include "commands/stdio_mode.h"
#include "commands/sync_commands.h"
#include "engine/html_report.h"
#include "engine/content_check.h"
#include "engine/report.h"
#include "engine/sync_plan.h"
#include "engine/walk.h"
#include "platform/console.h"
#include "platform/fs/journal.h"
#include "platform/fs/saved_file.h"
#include "platform/local_time.h"
#include "platform/paths.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace foldmatch;
using namespace foldmatch::engine;
using foldmatch::cli::byteText;
using foldmatch::cli::drawProgressLine;
using foldmatch::cli::lineSafe;
using foldmatch::cli::PROGRAM;
using foldmatch::cli::reportError;

namespace {

constexpr int EXIT_SAME = 0;
constexpr int EXIT_DIFFERENT = 1;
constexpr int EXIT_TROUBLE = 2;
constexpr int EXIT_INTERRUPTED = platform::exitStatusFor(platform::EndRequest::Interrupt);

// What a request to end the program (Ctrl+C, SIGTERM, the terminal closed) stops: the comparison, then
// the synchronization's file actions, which stop at their next safe point; the main thread then ends
// with the request's exit status. The watch's thread and the main thread share it under its lock.
class EndSwitch {
public:
    void request(platform::EndRequest request)
    {
        std::lock_guard lock(m_lock);
        if (m_status == 0)
            m_status = platform::exitStatusFor(request);
        stopWatched();
    }

    // What a request stops from now on (nothing: no longer that); stopped at once after a request.
    void watch(ProgressShared* comparison, commands::AppState* actions)
    {
        std::lock_guard lock(m_lock);
        m_comparison = comparison;
        m_actions = actions;
        if (m_status != 0)
            stopWatched();
    }

    bool requested()
    {
        std::lock_guard lock(m_lock);
        return m_status != 0;
    }

    // The exit status of the request that came; EXIT_INTERRUPTED before one did.
    int status()
    {
        std::lock_guard lock(m_lock);
        return m_status != 0 ? m_status : EXIT_INTERRUPTED;
    }

private:
    void stopWatched()
    {
        if (m_comparison)
            m_comparison->stop.store(true);
        if (m_actions)
            commands::stopActionsForEnd(*m_actions);
    }

    std::mutex m_lock;
    int m_status = 0;
    ProgressShared* m_comparison = nullptr;
    commands::AppState* m_actions = nullptr;
};

EndSwitch g_end;

struct Options {
    CompareMode mode = CompareMode::Quick;
    std::string ignore;
    FilterMask filter = BIT_DIFFERENT | BIT_ONLY_LEFT | BIT_ONLY_RIGHT;
    bool summary = false;
    bool commands = false;
    std::optional<std::string> html; // the file to write the web page report to
    std::optional<SyncFrom> sync;
    bool mirror = false;
    bool dryRun = false;
    bool verify = false;
    bool history = false;
    std::optional<std::string> undo; // the action's id; empty: the newest
    std::vector<std::string> folders;
};

std::optional<FilterMask> parseFilter(std::string_view list)
{
    FilterMask mask = 0;
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        std::string_view word = list.substr(0, comma);
        if (word == "same")
            mask |= BIT_SAME;
        else if (word == "different")
            mask |= BIT_DIFFERENT;
        else if (word == "left")
            mask |= BIT_ONLY_LEFT;
        else if (word == "right")
            mask |= BIT_ONLY_RIGHT;
        else if (word == "all")
            mask |= FILTER_ALL;
        else
            return std::nullopt;
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    if (mask == 0)
        return std::nullopt;
    return mask;
}

// --history, or --undo with its optional id (a following word that is not an option); false for any
// other argument.
bool takeUndoOption(std::vector<std::string> const& argv, int& i, Options& options)
{
    std::string_view arg = argv[i];
    if (arg == "--history") {
        options.history = true;
        return true;
    }
    if (arg != "--undo" && !arg.starts_with("--undo="))
        return false;
    if (arg != "--undo")
        options.undo = std::string(arg.substr(7));
    else if (i + 1 < static_cast<int>(argv.size()) && !argv[i + 1].starts_with("-"))
        options.undo = argv[++i];
    else
        options.undo = std::string();
    return true;
}

// The options that take no value; false for any other argument.
bool takeSwitch(std::string_view arg, Options& options)
{
    std::pair<std::string_view, bool Options::*> const switches[] = {{"--commands", &Options::commands},
        {"--summary", &Options::summary}, {"--mirror", &Options::mirror}, {"--dry-run", &Options::dryRun},
        {"--verify", &Options::verify}};
    for (auto const& [name, member] : switches)
        if (arg == name) {
            options.*member = true;
            return true;
        }
    return false;
}

// Fails with the text that says what is wrong with the options.
Result<void> parseArguments(std::vector<std::string> const& argv, Options& options, bool& help, bool& version)
{
    bool optionsEnded = false;
    int argc = static_cast<int>(argv.size());
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options.folders.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            help = true;
            return {};
        }
        if (arg == "--version") {
            version = true;
            return {};
        }
        if (takeSwitch(arg, options))
            continue;
        if (takeUndoOption(argv, i, options))
            continue;
        std::string_view name = arg, value;
        bool inlineValue = false;
        if (auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        if (name != "--mode" && name != "--ignore" && name != "--filter" && name != "--sync" && name != "--html")
            return Error{0, messages::fillIn(messages::CLI_UNKNOWN_OPTION, arg)};
        if (!inlineValue) {
            if (i + 1 >= argc)
                return Error{0, messages::fillIn(messages::CLI_NEEDS_VALUE, name)};
            value = argv[++i];
        }
        if (name == "--mode") {
            if (value == "quick")
                options.mode = CompareMode::Quick;
            else if (value == "content")
                options.mode = CompareMode::Content;
            else
                return Error{0, std::string(messages::CLI_BAD_MODE)};
        } else if (name == "--ignore") {
            options.ignore = value;
        } else if (name == "--html") {
            if (value.empty())
                return Error{0, messages::fillIn(messages::CLI_NEEDS_VALUE, name)};
            options.html = std::string(value);
        } else if (name == "--sync") {
            if (value == "left-to-right")
                options.sync = SyncFrom::Left;
            else if (value == "right-to-left")
                options.sync = SyncFrom::Right;
            else if (value == "both")
                options.sync = SyncFrom::Newer;
            else
                return Error{0, std::string(messages::CLI_BAD_SYNC)};
        } else {
            auto mask = parseFilter(value);
            if (!mask)
                return Error{0, std::string(messages::CLI_BAD_FILTER)};
            options.filter = *mask;
        }
    }
    if (options.history || options.undo) {
        bool alone = options.folders.empty() && !options.sync && !options.commands && !options.summary && !options.mirror
            && !options.dryRun && !options.html && !options.verify && !(options.history && options.undo);
        return alone ? Result<void>() : Error{0, std::string(messages::CLI_UNDO_ALONE)};
    }
    if (options.verify && options.commands)
        return Error{0, std::string(messages::CLI_VERIFY_COMMANDS)};
    if (options.verify && options.mode != CompareMode::Quick)
        return Error{0, std::string(messages::CLI_VERIFY_QUICK)};
    if (!options.sync && (options.mirror || options.dryRun))
        return Error{0, messages::fillIn(messages::CLI_SYNC_ONLY, options.mirror ? "--mirror" : "--dry-run")};
    if (options.sync && (options.commands || options.summary))
        return Error{0, std::string(messages::CLI_SYNC_ALONE)};
    if (options.html && (options.sync || options.commands))
        return Error{0, std::string(messages::CLI_HTML_ALONE)};
    if (options.sync == SyncFrom::Newer && options.mirror)
        return Error{0, std::string(messages::CLI_MIRROR_BOTH)};
    if (options.commands ? options.folders.size() > 2 : options.folders.size() != 2)
        return Error{0, std::string(messages::CLI_TWO_FOLDERS)};
    return {};
}

// --html FILE: the web page report, FILE taken relative to the working folder `here`. False (after the
// message) when it could not be written.
bool writeHtmlReport(ResultTree const& tree, Options const& options, std::string const& here)
{
    std::string path = platform::isAbsolutePath(*options.html) ? *options.html : platform::joinPath(here, *options.html);
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    std::string page = buildHtmlReport(tree, options.filter, {platform::localTimeText(now.count())});
    if (auto written = platform::writeFileReplacing(path, page); !written) {
        reportError(messages::fillIn(messages::REPORT_NOT_SAVED, toValidUtf8(written.error().message)));
        return false;
    }
    return true;
}

// Redraws one status line on the terminal every progress interval until destroyed; clears it then.
class TerminalProgress {
public:
    explicit TerminalProgress(ProgressShared& progress)
        : m_progress(progress)
        , m_emitter(std::chrono::milliseconds(commands::PROGRESS_INTERVAL_MS), commands::PeriodicEmitter::FinalEmit::No,
              [this] { return draw(); })
    {
    }
    ~TerminalProgress()
    {
        m_emitter.stop();
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }

private:
    bool draw()
    {
        std::string line = messages::fillIn(messages::CLI_PROGRESS,
            {std::to_string(m_progress.entries.load()), byteText(m_progress.bytesCompared.load()), m_progress.current()});
        drawProgressLine(std::move(line));
        return true;
    }

    ProgressShared& m_progress;
    commands::PeriodicEmitter m_emitter; // last: it draws from the members above
};

// The content check's status line, redrawn like TerminalProgress's.
class CheckProgressLine {
public:
    CheckProgressLine(ProgressShared& progress, CheckCounts& counts)
        : m_progress(progress)
        , m_counts(counts)
        , m_emitter(std::chrono::milliseconds(commands::PROGRESS_INTERVAL_MS), commands::PeriodicEmitter::FinalEmit::No,
              [this] { return draw(); })
    {
    }
    ~CheckProgressLine()
    {
        m_emitter.stop();
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }

private:
    bool draw()
    {
        drawProgressLine(messages::fillIn(messages::CLI_VERIFY_PROGRESS, {std::to_string(m_counts.checked.load()),
            std::to_string(m_counts.total.load()), byteText(m_progress.bytesCompared.load())}));
        return true;
    }

    ProgressShared& m_progress;
    CheckCounts& m_counts;
    commands::PeriodicEmitter m_emitter; // last: it draws from the members above
};

// --verify: reads the pairs the quick comparison called the same. False when a request to end the program
// stopped it.
bool verifyContents(ResultTree& tree, ProgressShared& progress)
{
    CheckCounts counts;
    std::optional<CheckProgressLine> display;
    if (platform::standardErrorIsTerminal())
        display.emplace(progress, counts);
    g_end.watch(&progress, nullptr);
    CheckOutcome outcome = checkContentsInPlace(tree, progress, counts);
    g_end.watch(nullptr, nullptr);
    return !outcome.stopped && !g_end.requested();
}

// Quick mode without --verify: says so on standard error when most same-looking files share one time.
void hintSharedTime(ResultTree const& tree)
{
    auto shared = sharedModifiedTime(tree);
    if (!shared)
        return;
    std::cerr << PROGRAM << ": "
              << messages::fillIn(messages::SHARED_TIME_HINT, {std::to_string(shared->files), std::to_string(shared->sameLooking),
                     platform::localTimeText(shared->modifiedMs)})
              << ' ' << messages::CLI_SHARED_TIME_ADVICE << '\n';
}

// --verify's check, or quick mode's hint without it. False when a request to end the program stopped the
// check.
bool checkOrHint(ResultTree& tree, Options const& options, ProgressShared& progress)
{
    if (options.verify)
        return verifyContents(tree, progress);
    if (options.mode == CompareMode::Quick)
        hintSharedTime(tree);
    return true;
}

// The plan's line for one step: what happens, which way, and to what.
std::string planLine(ResultTree const& tree, SyncStep const& step)
{
    std::string from(sideName(step.side));
    std::string to(sideName(step.side == Side::Left ? Side::Right : Side::Left));
    std::string what(commands::syncActionName(step.action));
    if (step.action == SyncAction::Copy || step.action == SyncAction::Replace)
        what += " " + from + " -> " + to;
    else if (step.action == SyncAction::Remove)
        what += " " + from;
    return what + "\t" + lineSafe(tree.relPathOf(step.id));
}

// Whether the root's summary still holds a difference among the filter's statuses.
bool differencesRemain(Summary const& summary, FilterMask filter)
{
    std::uint64_t left = 0;
    if (filter & BIT_DIFFERENT)
        left += summary.different;
    if (filter & BIT_ONLY_LEFT)
        left += summary.onlyLeft;
    if (filter & BIT_ONLY_RIGHT)
        left += summary.onlyRight;
    return left > 0;
}

// --sync: prints the plan of the compared trees, then (without --dry-run) carries it out through the
// sync command, as the window does. The exit status tells whether differences remain.
int synchronize(ResultTree&& compared, Options const& options)
{
    commands::AppState state;
    std::uint64_t generation = state.generationCounter.fetch_add(1) + 1;
    FilterMask filter = options.filter & FILTER_ALL;
    std::string listing;
    bool differs = false;
    {
        SyncPlan plan = planSync(compared, {0}, *options.sync, options.mirror, filter);
        for (SyncStep const& step : plan.steps)
            listing += planLine(compared, step) + "\n";
        listing += messages::fillIn(messages::CLI_SYNC_COUNTS,
            {std::to_string(plan.copy), std::to_string(plan.replace), std::to_string(plan.remove), byteText(plan.bytes),
                std::to_string(plan.same), std::to_string(plan.conflicts)});
        listing += "\n";
        differs = (compared.find(0)->subtreeMask & filter & ~BIT_SAME) != 0;
    }
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    std::fflush(stdout);
    if (std::ferror(stdout)) {
        reportError(messages::CLI_CANNOT_WRITE);
        return EXIT_TROUBLE;
    }
    if (options.dryRun)
        return differs ? EXIT_DIFFERENT : EXIT_SAME;

    commands::storeResult(*state.result, commands::StoredResult{std::move(compared), generation});
    commands::SyncRequest request{generation, {0}, *options.sync, options.mirror, filter};
    g_end.watch(nullptr, &state);
    Result<commands::ActionOutcome, commands::Rejection> outcome = commands::atCommandBoundary("sync", [&] {
        cli::ActionFrontEnd front(platform::standardErrorIsTerminal());
        return commands::runSync(state, front, request);
    });
    g_end.watch(nullptr, nullptr);

    if (!outcome) {
        commands::Rejection const& rejection = outcome.error();
        bool noTrash = rejection.code() == commands::Refusal::NoRecycleBin;
        reportError(noTrash ? std::string(messages::CLI_NO_TRASH) : rejection.text());
        return EXIT_TROUBLE;
    }
    commands::ActionOutcome const& result = outcome.value();
    if (result.error) {
        reportError(*result.error);
        return EXIT_TROUBLE;
    }
    if (result.aborted) {
        reportError(messages::SYNC_STOPPED);
        return g_end.status();
    }
    if (!result.root) {
        reportError(messages::EMPTY_RESULT);
        return EXIT_TROUBLE;
    }
    return differencesRemain(result.root->summary, filter) ? EXIT_DIFFERENT : EXIT_SAME;
}

// What an action cut off before (a kill, a crash) left half done is finished before anything else.
void recoverActions()
{
    platform::Recovery recovery = platform::recoverInterruptedActions();
    for (std::string const& repaired : recovery.repaired)
        std::cerr << PROGRAM << ": " << messages::fillIn(messages::REPAIRED_AFTER_CUT, toValidUtf8(repaired)) << '\n';
    cli::tellUndoable(recovery.interrupted);
}

// --history and --undo.
int undoMode(Options const& options)
{
    if (options.history)
        return cli::printHistory();
    // Ctrl+C, a termination or the terminal closing stop the undo at its next item, as they stop a
    // synchronization, instead of cutting it off.
    platform::EndRequestWatch endWatch([](platform::EndRequest request) { g_end.request(request); });
    return cli::runUndo(*options.undo, [](commands::AppState* state) { g_end.watch(nullptr, state); }, [] { return g_end.status(); });
}

}

int main(int argc, char** argv)
{
    platform::prepareStandardStreams();
    std::vector<std::string> arguments = platform::programArguments(argc, argv);
    Options options;
    bool help = false, version = false;
    if (auto parsed = parseArguments(arguments, options, help, version); !parsed) {
        reportError(parsed.error().message);
        std::cerr << messages::CLI_TRY_HELP << '\n';
        return EXIT_TROUBLE;
    }
    if (help) {
        std::cout << messages::CLI_USAGE;
        return EXIT_SAME;
    }
    if (version) {
        std::cout << PROGRAM << " (" << APP_NAME << ") " << APP_VERSION << '\n' << COPYRIGHT_LINE << '\n';
        return EXIT_SAME;
    }
    recoverActions();
    if (options.history || options.undo)
        return undoMode(options);
    // Without a working folder only absolute folders can be named; the folder rules then reject the rest.
    auto working = platform::workingFolder();
    std::string here = working ? working.value() : std::string();
    if (options.commands) {
        commands::AppState state;
        std::vector<char const*> folders;
        for (auto const& folder : options.folders)
            folders.push_back(folder.c_str());
        auto launch = commands::readLaunchPair(folders, here);
        for (auto const& skipped : launch.skipped)
            std::cerr << commands::describeSkippedArgument(PROGRAM, skipped) << '\n';
        state.launchPair = std::move(launch.pair);
        std::ios::sync_with_stdio(false);
        return commands::runStdioCommands(state, std::cin, std::cout);
    }

    auto left = platform::validateCommandLineFolder(options.folders[0], "left", here);
    if (!left) {
        reportError(left.error().message);
        return EXIT_TROUBLE;
    }
    auto right = platform::validateCommandLineFolder(options.folders[1], "right", here);
    if (!right) {
        reportError(right.error().message);
        return EXIT_TROUBLE;
    }

    std::optional<platform::EndRequestWatch> endWatch;
    endWatch.emplace([](platform::EndRequest request) { g_end.request(request); });
    ProgressShared progress;
    g_end.watch(&progress, nullptr);

    CompareOptions compareOptions{parseIgnoreText(options.ignore), options.mode};
    Result<ResultTree, CompareError> outcome = [&] {
        std::optional<TerminalProgress> display;
        if (platform::standardErrorIsTerminal())
            display.emplace(progress);
        return compareFolders(left.value(), right.value(), std::move(compareOptions), progress);
    }();
    g_end.watch(nullptr, nullptr);

    // A request that came as the comparison ended is kept too: the user asked the program to end.
    if ((!outcome && outcome.error().kind == CompareErrorKind::Cancelled) || g_end.requested()) {
        reportError(messages::COMPARISON_STOPPED);
        return g_end.status();
    }
    if (!outcome) {
        reportError(describeCompareError(outcome.error()));
        return EXIT_TROUBLE;
    }
    if (!checkOrHint(outcome.value(), options, progress)) {
        reportError(messages::COMPARISON_STOPPED);
        return g_end.status();
    }
    if (!options.sync)
        endWatch.reset(); // only the report is left to write: a request ends the program at once again
    if (options.sync)
        return synchronize(outcome.release(), options);
    ResultTree const& tree = outcome.value();
    WalkNode const* root = tree.find(0);
    if (options.summary) {
        Summary const& s = root->summary();
        std::cout << messages::fillIn(messages::CLI_SUMMARY, {std::to_string(s.same), std::to_string(s.different),
                         std::to_string(s.onlyLeft), std::to_string(s.onlyRight)})
                  << '\n';
    } else {
        std::string report = buildReport(tree, options.filter);
        std::fwrite(report.data(), 1, report.size(), stdout);
    }
    if (options.html && !writeHtmlReport(tree, options, here))
        return EXIT_TROUBLE;
    std::fflush(stdout);
    if (std::ferror(stdout)) {
        reportError(messages::CLI_CANNOT_WRITE);
        return EXIT_TROUBLE;
    }
    return (root->subtreeMask & options.filter & ~BIT_SAME) ? EXIT_DIFFERENT : EXIT_SAME;
}
