// foldmatch: the window program.

#include "base/app_info.h"
#include "base/messages.h"
#include "base/utf8.h"
#include "commands/app_state.h"
#include "commands/program_end.h"
#include "commands/recent_pairs.h"
#include "platform/fs/journal.h"
#include "platform/paths.h"
#include "shell/webview_shell.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    // Without the locale, GTK refuses non-ASCII arguments and file names.
    std::setlocale(LC_ALL, "");
    // A write past the file-size limit then fails with EFBIG, which a copy reports as its failure,
    // instead of ending the program (and the window) by the signal.
    std::signal(SIGXFSZ, SIG_IGN);
    // The web view's DMA-BUF renderer starts about 30 times slower under a virtual display and buys
    // nothing for a page like this one.
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);

    foldmatch::shell::ShellOptions options;
    std::vector<char const*> arguments;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Answered before the window system is asked for, so they work without a display too.
        if (arg == "-h" || arg == "--help") {
            std::fwrite(foldmatch::messages::WINDOW_USAGE.data(), 1, foldmatch::messages::WINDOW_USAGE.size(), stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("foldmatch (%.*s) %.*s\n%.*s\n", int(foldmatch::APP_NAME.size()), foldmatch::APP_NAME.data(),
                int(foldmatch::APP_VERSION.size()), foldmatch::APP_VERSION.data(), int(foldmatch::COPYRIGHT_LINE.size()),
                foldmatch::COPYRIGHT_LINE.data());
            return 0;
        }
        if (arg == "--recent") {
            std::string text = foldmatch::commands::recentPairsText(foldmatch::commands::readRecentPairs());
            std::fwrite(text.data(), 1, text.size(), stdout);
            if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
                std::fprintf(stderr, "foldmatch: %.*s\n", int(foldmatch::messages::RECENT_CANNOT_WRITE.size()),
                    foldmatch::messages::RECENT_CANNOT_WRITE.data());
                return 2;
            }
            return 0;
        }
        if (arg == "--automation")
            options.automation = true;
        else
            arguments.push_back(argv[i]);
    }

    // Without a working folder only absolute folders can be named; relative ones are then skipped.
    auto working = foldmatch::platform::workingFolder();
    auto launch = foldmatch::commands::readLaunchPair(arguments, working ? working.value() : std::string());
    // The window shows no message for these: a terminal user would otherwise never learn why the page
    // shows other folders than the ones typed.
    for (auto const& skipped : launch.skipped)
        std::fprintf(stderr, "%s\n", foldmatch::commands::describeSkippedArgument("foldmatch", skipped).c_str());

    auto* state = new foldmatch::commands::AppState;
    state->launchPair = std::move(launch.pair);
    state->rememberPairs = foldmatch::commands::RememberPairs::Yes;
    // What an action cut off before left half done is finished before the window opens, and the page
    // tells what was repaired.
    foldmatch::platform::Recovery recovery = foldmatch::platform::recoverInterruptedActions();
    for (std::string& repaired : recovery.repaired) {
        std::fprintf(stderr, "foldmatch: %s\n",
            foldmatch::messages::fillIn(foldmatch::messages::REPAIRED_AFTER_CUT, foldmatch::toValidUtf8(repaired)).c_str());
        state->repaired.push_back(std::move(repaired));
    }
    state->interrupted = std::move(recovery.interrupted);
    int status = foldmatch::shell::runWindowProgram(*state, options);
    // A file action still running stops at its next safe point and finishes its bookkeeping first; a
    // comparison still running is abandoned with the process (it writes nothing), and nothing is saved.
    foldmatch::commands::stopActionsAndWait(*state);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}
