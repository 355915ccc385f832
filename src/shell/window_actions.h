#pragma once

#include "base/result.h"
#include "commands/front_end.h"
#include "platform/desktop/shell_error.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace foldmatch::shell {

// The clipboard text of each format Linux file managers paste, for `paths` (absolute, raw bytes).
struct FileClipboardTexts {
    std::string gnomeCopiedFiles; // "copy" or "cut", then one file URI per line
    std::string uriList;          // one URI per line, CRLF-terminated
    std::string kdeCutSelection;  // "1" for cut, "0" for copy
    std::string plainText;        // the paths, one per line
};
FileClipboardTexts fileClipboardTexts(std::span<std::string const> paths, bool cut);

// GTK main thread only. Replaces the display's clipboard content with the file list.
Result<void> setWindowFileClipboard(GtkWindow* window, std::span<std::string const> paths, bool cut);

// GTK main thread only. Replaces the display's clipboard content with `text` (UTF-8; invalid sequences
// are replaced) as plain text. Readers of any size are served without blocking the main loop.
Result<void> setWindowTextClipboard(GtkWindow* window, std::string_view text);

// GTK main thread only. Opens the native folder chooser modal to `window` and calls `done` on the main
// thread with the chosen folder, nothing when cancelled, or the failure.
void openFolderChooser(GtkWindow* window, std::string const& title, std::optional<std::string> const& start,
    std::function<void(Result<std::optional<std::string>>)> done);

// GTK main thread only. Opens the native save dialog modal to `window`, its name field holding
// `suggestedName` and its filters the `kinds`, and calls `done` on the main thread with the chosen path
// and kind, nothing when cancelled, or the failure.
void openSaveChooser(GtkWindow* window, std::string const& title, std::string const& suggestedName,
    std::vector<commands::SaveKind> const& kinds, std::function<void(Result<std::optional<commands::SaveChoice>>)> done);

}
