#pragma once

// What foldmatch-cli's modes share on the terminal: its name on every error line, sizes and one-line
// paths as it prints them, and the progress line of a running action.

#include "commands/front_end.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace foldmatch::cli {

inline constexpr std::string_view PROGRAM = "foldmatch-cli";

std::string byteText(std::uint64_t bytes);

// Draws `line` over the terminal's last line, cut to its width at a character boundary so that the
// terminal never sees half a character.
void drawProgressLine(std::string line);

// Every line this program writes to standard error about a failure starts with its name.
void reportError(std::string_view message);

// One line for one path: a tab or line break inside a name would forge another line.
std::string lineSafe(std::string_view text);

// An action's front end (a synchronization's, an undo's): action-progress drawn as one status line on a
// terminal, cleared at the end.
class ActionFrontEnd : public commands::FrontEnd {
public:
    explicit ActionFrontEnd(bool terminal) : m_terminal(terminal) {}
    ~ActionFrontEnd() override;
    Result<void> emit(std::string_view event, commands::Json const& payload) override;

private:
    bool m_terminal;
    bool m_drawn = false;
};

}
