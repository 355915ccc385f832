// foldmatch: the window program.

#include "base/app_info.h"
#include "commands/app_state.h"
#include "platform/paths.h"
#include "shell/webview_shell.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// The manual page is made from this text (help2man), so it is written for both.
constexpr char const* USAGE = R"(Usage: foldmatch [LEFT [RIGHT]]

Opens the Foldmatch window, which compares two folder trees and shows what
differs between them: by size and date (quick) or by every byte (content),
with optional name patterns to leave out. Entries are paired by name without
regard to letter case or Unicode normalization; symbolic links, mount points,
FIFOs, sockets and devices are never followed or listed. From the window the
selection can be copied to the other side, moved to the Trash or deleted,
put on the clipboard, or opened in the file manager.

LEFT and RIGHT are the first two arguments that name folders: the window
fills them in and compares them at once when both are given; one folder
fills the left field. They may be relative to the working folder; "~" and
"~/..." stand for the home folder. Every other argument is skipped, with a
line on standard error that names it.

Options:
  --automation           let WebKitWebDriver drive the window (for tests)
  -h, --help             show this help and exit
  --version              show the version and exit

Ctrl+Q and Ctrl+W close the window; SIGTERM, SIGINT and SIGHUP end the
program at once, abandoning a comparison or file action that still runs.

Exit status: 0 when the window was closed or the program ended on one of
these signals, 1 when no window could be opened.
)";

}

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
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("foldmatch (%.*s) %.*s\n%.*s\n", int(foldmatch::APP_NAME.size()), foldmatch::APP_NAME.data(),
                int(foldmatch::APP_VERSION.size()), foldmatch::APP_VERSION.data(), int(foldmatch::COPYRIGHT_LINE.size()),
                foldmatch::COPYRIGHT_LINE.data());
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
    int status = foldmatch::shell::runWindowProgram(*state, options);
    // Work still running (a comparison, a copy) is abandoned with the process; nothing is saved.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}
