/*
 * Appends time-stamped lines to a per-user log and moves a log that has grown too large aside
 * first. Under one mutex, a line passes through folder creation, the lock between processes, the
 * size check, a possible rotation and the append, in that order. File errors go to standard error
 * instead of the caller, and a failed rotation does not stop the append.
 */
#include "platform/log.h"

#include "base/utf8.h"
#include "platform/local_time.h"
#include "platform/log_system.h"
#include "platform/paths.h"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace foldmatch::platform {

namespace {

std::mutex g_logLock;

void toStderr(std::string const& text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::string nowText()
{
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    return localTimeText(now.count());
}

}

std::string logFolder()
{
    std::string base = os::environmentValue("LOCALAPPDATA");
    if (base.empty())
        base = os::userStateFolder();
    if (base.empty())
        base = os::temporaryFolder();
    return joinPath(base, LOG_DIR_NAME);
}

void logLine(std::string_view text) noexcept
{
    try {
        std::lock_guard lock(g_logLock);
        std::string folder = logFolder();
        if (!os::makeLogFolder(folder)) {
            toStderr("[foldmatch] " + std::string(text) + "\n");
            return;
        }
        // The folder has to exist by now, as a backend may keep its lock file there. The lock
        // lives until the try block ends, so it covers the append too.
        os::LogFolderLock processLock(folder);
        // A log of exactly LOG_ROTATE_BYTES stays; one more byte rotates it. A missing log has no
        // size and skips this.
        if (auto size = os::fileSize(folder, LOG_FILE_NAME); size && *size > LOG_ROTATE_BYTES) {
            if (auto moved = os::renameReplacing(folder, LOG_FILE_NAME, LOG_OLD_FILE_NAME); !moved)
                toStderr("[foldmatch] log rotation failed: " + moved.error().message + "\n");
        }
        std::string line = nowText() + " " + std::string(text) + "\n";
        // A failed open wrote nothing, so the text itself goes to standard error; after a failed
        // write only the error does.
        auto written = os::appendToFile(folder, LOG_FILE_NAME, line);
        if (!written && written.error().opening)
            toStderr("[foldmatch] log open failed: " + written.error().error.message + " \u2014 " + std::string(text) + "\n");
        else if (!written)
            toStderr("[foldmatch] log write failed: " + written.error().error.message + "\n");
    } catch (...) {
        // Out of memory while formatting: nothing sensible is left to report it with.
    }
}

std::string logSafe(std::string_view text)
{
    std::string valid = toValidUtf8(text);
    std::string out;
    out.reserve(valid.size());
    constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
    for (std::size_t i = 0; i < valid.size(); ++i) {
        auto c = static_cast<unsigned char>(valid[i]);
        if (c < 0x20 || c == 0x7F) {
            out.append(REPLACEMENT);
        } else if (c == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
            out.append(REPLACEMENT); // U+0080 to U+009F, NEL among them
            // Skips the second byte as well: C2 85 becomes one U+FFFD, while C2 A9 is copied.
            ++i;
        } else if (c == 0xE2 && i + 2 < valid.size() && valid[i + 1] == '\x80'
            && (valid[i + 2] == '\xA8' || valid[i + 2] == '\xA9')) {
            out.append(REPLACEMENT); // U+2028, U+2029
            i += 2;
        } else {
            out.push_back(valid[i]);
        }
    }
    return out;
}

}
