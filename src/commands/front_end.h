#pragma once

#include "base/result.h"
#include "commands/json_forms.h"
#include "engine/model.h"
#include "platform/desktop/shell_error.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace foldmatch::commands {

enum class ClipboardMode { Copy, Cut };

// One kind of file a save dialog offers: its name and the pattern of its files ("*.html").
struct SaveKind {
    std::string name;
    std::string pattern;
};

// What the person chose in a save dialog: the path (raw bytes) and the index of the kind shown when
// they chose it.
struct SaveChoice {
    std::string path;
    std::size_t kind = 0;
};

// What the commands may ask of the program that hosts them. The window implements every call on the GTK
// main thread and waits for it; the stdio mode keeps the defaults, which fail saying that there is no
// window. Every member may be called from any thread.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    // Sends a named event to the page (or the stdio mode's output). Fails with the reason when it cannot
    // be delivered.
    virtual Result<void> emit(std::string_view event, Json const& payload) = 0;

    // Puts `paths` (absolute, raw bytes) on the desktop's clipboard as files to paste, cut or copied.
    virtual Result<void> setFileClipboard(std::span<std::string const> paths, ClipboardMode);

    // Puts `text` (UTF-8) on the desktop's clipboard as plain text.
    virtual Result<void> setTextClipboard(std::string_view text);

    // Asks the user for a folder, modal to the window, titled `title`, starting in `start` (an existing
    // folder) when given. Nothing when the user cancels.
    virtual Result<std::optional<std::string>> pickFolder(std::string const& title,
        std::optional<std::string> const& start);

    // Asks the user where to save a file, modal to the window, titled `title`, the name field holding
    // `suggestedName`, offering `kinds` (the first shown first). The dialog asks before replacing a file.
    // Nothing when the user cancels.
    virtual Result<std::optional<SaveChoice>> chooseSaveFile(std::string const& title, std::string const& suggestedName,
        std::span<SaveKind const> kinds);
};

}
