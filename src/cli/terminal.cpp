/*
 * Formats sizes, paths and errors for the terminal and keeps one status line on standard error,
 * which each progress event overwrites and the front end's destructor erases.
 */
#include "cli/terminal.h"

#include "base/messages.h"
#include "commands/action_run.h"
#include "platform/console.h"

#include <cstdio>
#include <iostream>

namespace foldmatch::cli {

// The unit is chosen before rounding, so 1536 gives "1.5 KiB" but 1048575 gives "1024.0 KiB". GiB
// is the largest unit.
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

void drawProgressLine(std::string line)
{
    std::size_t width = platform::terminalColumns();
    if (line.size() >= width) {
        std::size_t cut = width - 1;
        // line[cut] is the first byte to be dropped. With 80 columns cut starts at 79, and if byte
        // 79 continues a UTF-8 character the loop steps back to its lead byte, so the whole
        // character goes.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        line.resize(cut);
    }
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
}

void reportError(std::string_view message)
{
    std::cerr << PROGRAM << ": " << message << '\n';
}

std::string lineSafe(std::string_view text)
{
    std::string out;
    for (char c : text) {
        // In UTF-8 these three bytes cannot occur inside a longer character, so a scan byte by
        // byte is enough.
        if (c == '\t' || c == '\r' || c == '\n')
            out.append("\xEF\xBF\xBD");
        else
            out.push_back(c);
    }
    return out;
}

ActionFrontEnd::~ActionFrontEnd()
{
    if (m_drawn) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
}

Result<void> ActionFrontEnd::emit(std::string_view event, commands::Json const& payload)
{
    // An event that is not drawn still counts as sent.
    if (!m_terminal || event != commands::ACTION_PROGRESS_EVENT)
        return {};
    std::string line = messages::fillIn(messages::CLI_SYNC_PROGRESS,
        {std::to_string(payload.value("itemsDone", 0ull)), std::to_string(payload.value("itemsTotal", 0ull)),
            byteText(payload.value("bytesDone", 0ull)), byteText(payload.value("bytesTotal", 0ull)),
            payload.value("current", std::string())});
    drawProgressLine(std::move(line));
    m_drawn = true;
    return {};
}

}
