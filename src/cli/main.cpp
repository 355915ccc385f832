// foldmatch-cli: the comparison without a window, for scripts and CI, with diff's exit codes.

#include "base/app_info.h"
#include "base/messages.h"
#include "commands/periodic_emitter.h"
#include "commands/stdio_mode.h"
#include "engine/report.h"
#include "engine/walk.h"
#include "platform/console.h"
#include "platform/paths.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace foldmatch;
using namespace foldmatch::engine;

namespace {

constexpr int EXIT_SAME = 0;
constexpr int EXIT_DIFFERENT = 1;
constexpr int EXIT_TROUBLE = 2;
constexpr int EXIT_INTERRUPTED = 130;

constexpr std::string_view PROGRAM = "foldmatch-cli";

std::atomic<ProgressShared*> g_running{nullptr};

void onInterrupt()
{
    if (ProgressShared* progress = g_running.load())
        progress->stop.store(true);
}

struct Options {
    CompareMode mode = CompareMode::Quick;
    std::string ignore;
    FilterMask filter = BIT_DIFFERENT | BIT_ONLY_LEFT | BIT_ONLY_RIGHT;
    bool summary = false;
    bool commands = false;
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
        if (arg == "--commands") {
            options.commands = true;
            continue;
        }
        if (arg == "--summary") {
            options.summary = true;
            continue;
        }
        std::string_view name = arg, value;
        bool inlineValue = false;
        if (auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        if (name != "--mode" && name != "--ignore" && name != "--filter")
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
        } else {
            auto mask = parseFilter(value);
            if (!mask)
                return Error{0, std::string(messages::CLI_BAD_FILTER)};
            options.filter = *mask;
        }
    }
    if (options.commands ? options.folders.size() > 2 : options.folders.size() != 2)
        return Error{0, std::string(messages::CLI_TWO_FOLDERS)};
    return {};
}

std::string byteText(std::uint64_t bytes)
{
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 1024ull * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
    else if (bytes < 1024ull * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024));
    else
        std::snprintf(text, sizeof text, "%.2f GiB", bytes / (1024.0 * 1024 * 1024));
    return text;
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
        std::size_t width = platform::terminalColumns();
        std::string line = messages::fillIn(messages::CLI_PROGRESS,
            {std::to_string(m_progress.entries.load()), byteText(m_progress.bytesCompared.load()), m_progress.current()});
        // Cut at a character boundary so the terminal never sees half a character.
        if (line.size() >= width) {
            std::size_t cut = width - 1;
            while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
                --cut;
            line.resize(cut);
        }
        std::fprintf(stderr, "\r\033[K%s", line.c_str());
        std::fflush(stderr);
        return true;
    }

    ProgressShared& m_progress;
    commands::PeriodicEmitter m_emitter; // last: it draws from the members above
};

// Every line this program writes to standard error about a failure starts with its name.
void reportError(std::string_view message)
{
    std::cerr << PROGRAM << ": " << message << '\n';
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

    ProgressShared progress;
    g_running.store(&progress);
    platform::onInterrupt(onInterrupt);

    CompareOptions compareOptions{parseIgnoreText(options.ignore), options.mode};
    Result<ResultTree, CompareError> outcome = [&] {
        std::optional<TerminalProgress> display;
        if (platform::standardErrorIsTerminal())
            display.emplace(progress);
        return compareFolders(left.value(), right.value(), std::move(compareOptions), progress);
    }();
    g_running.store(nullptr);

    if (!outcome) {
        if (outcome.error().kind == CompareErrorKind::Cancelled) {
            reportError(messages::COMPARISON_STOPPED);
            return EXIT_INTERRUPTED;
        }
        reportError(describeCompareError(outcome.error()));
        return EXIT_TROUBLE;
    }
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
    std::fflush(stdout);
    if (std::ferror(stdout)) {
        reportError(messages::CLI_CANNOT_WRITE);
        return EXIT_TROUBLE;
    }
    return (root->subtreeMask & options.filter & ~BIT_SAME) ? EXIT_DIFFERENT : EXIT_SAME;
}
