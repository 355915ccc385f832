/*
 * Keeps the short list of recent comparisons in a JSON file and formats it as text lines. A save
 * reads the kept list, puts the new pair first, encodes the whole list and replaces the file; a
 * read decodes the file and checks its entries. One lock covers both halves of a save, so that two
 * threads cannot start from the same old list and lose one of the new pairs. The functions that
 * work on a list or a text alone touch neither the file nor the lock.
 */
#include "commands/recent_pairs.h"

#include "base/utf8.h"
#include "platform/fs/saved_file.h"
#include "platform/local_time.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <algorithm>
#include <mutex>

namespace foldmatch::commands {

namespace {

constexpr std::string_view FORMAT_KEY = "foldmatchRecent";
// A file with another number is read as no list, so changing this drops the lists already saved:
// the next save replaces such a file with its one new pair.
constexpr int FORMAT_VERSION = 1;

std::mutex g_fileLock;

constexpr char HEX[] = "0123456789ABCDEF";

// The high four bits give the first digit, the low four the second: byte 0xE9 becomes "%E9", and
// '%' itself (0x25) becomes "%25".
void appendEscaped(std::string& out, unsigned char byte)
{
    out.push_back('%');
    out.push_back(HEX[byte >> 4]);
    out.push_back(HEX[byte & 15]);
}

// Well-formed UTF-8 passes as it is; '%' and the bytes of ill-formed sequences are escaped.
std::string encodePath(std::string_view bytes)
{
    std::string out;
    // Each round copies the well-formed run at the front and then escapes one byte behind it, so
    // the loop moves on even when that run is empty. The bytes 'a', 0xFF, 'b' become "a%FFb".
    while (!bytes.empty()) {
        std::size_t valid = validUtf8Prefix(bytes);
        for (char c : bytes.substr(0, valid)) {
            if (c == '%')
                appendEscaped(out, '%');
            else
                out.push_back(c);
        }
        bytes.remove_prefix(valid);
        if (!bytes.empty()) {
            appendEscaped(out, static_cast<unsigned char>(bytes.front()));
            bytes.remove_prefix(1);
        }
    }
    return out;
}

// Takes only the capital digits that appendEscaped writes; "%e9" makes decodePath refuse the whole
// path.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> decodePath(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: "%4" is refused (0 + 2 >= 2), while "%41" passes
        // and gives 4 * 16 + 1 = 65, the letter A.
        if (i + 2 >= text.size())
            return std::nullopt;
        int high = hexValue(text[i + 1]);
        int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

// A missing field, a wrong type, a bad escape or an unknown mode refuses the entry, and
// readRecentFileText then refuses the whole file.
std::optional<RecentPair> readEntry(Json const& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    auto text = [&](char const* key) -> std::optional<std::string> {
        auto it = entry.find(key);
        if (it == entry.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    auto left = text("left");
    auto right = text("right");
    auto mode = text("mode");
    auto ignore = text("ignore");
    auto time = entry.find("time");
    if (!left || !right || !mode || !ignore || time == entry.end() || !time->is_number_integer())
        return std::nullopt;
    auto leftBytes = decodePath(*left);
    auto rightBytes = decodePath(*right);
    if (!leftBytes || !rightBytes || (*mode != "quick" && *mode != "content"))
        return std::nullopt;
    return RecentPair{std::move(*leftBytes), std::move(*rightBytes),
        *mode == "content" ? engine::CompareMode::Content : engine::CompareMode::Quick, std::move(*ignore), time->get<std::int64_t>()};
}

// The time is left out, so that a comparison run again replaces its older entry.
bool samePair(RecentPair const& a, RecentPair const& b)
{
    return a.left == b.left && a.right == b.right && a.mode == b.mode && a.ignore == b.ignore;
}

}

std::vector<RecentPair> withRecentPair(std::vector<RecentPair> list, RecentPair pair)
{
    // The old entry goes before the list is cut: repeating one of ten pairs gives 9 + 1 and loses
    // no other, while a new pair makes eleven and the last one drops out.
    std::erase_if(list, [&](RecentPair const& old) { return samePair(old, pair); });
    list.insert(list.begin(), std::move(pair));
    if (list.size() > RECENT_PAIRS_LIMIT)
        list.resize(RECENT_PAIRS_LIMIT);
    return list;
}

std::string recentFileText(std::vector<RecentPair> const& list)
{
    // Unlike the paths, the ignore text is made valid rather than escaped, so ill-formed bytes in
    // it do not come back on reading.
    Json pairs = Json::array();
    for (RecentPair const& pair : list)
        pairs.push_back(Json{{"left", encodePath(pair.left)}, {"right", encodePath(pair.right)},
            {"mode", engine::modeName(pair.mode)}, {"ignore", toValidUtf8(pair.ignore)}, {"time", pair.timeMs}});
    Json file = Json{{FORMAT_KEY, FORMAT_VERSION}, {"pairs", std::move(pairs)}};
    return file.dump(2) + "\n";
}

std::optional<std::vector<RecentPair>> readRecentFileText(std::string_view text)
{
    Json file = Json::parse(text, nullptr, false);
    // The object test has to come before value(), which throws on other kinds of JSON. A missing
    // key counts as 0, which is not the version.
    if (file.is_discarded() || !file.is_object() || file.value(FORMAT_KEY, 0) != FORMAT_VERSION)
        return std::nullopt;
    auto pairs = file.find("pairs");
    if (pairs == file.end() || !pairs->is_array())
        return std::nullopt;
    std::vector<RecentPair> list;
    for (Json const& entry : *pairs) {
        auto pair = readEntry(entry);
        if (!pair)
            return std::nullopt;
        // Entries past the limit are still checked above, so a bad one there refuses the file too.
        if (list.size() < RECENT_PAIRS_LIMIT)
            list.push_back(std::move(*pair));
    }
    return list;
}

std::string recentPairsText(std::vector<RecentPair> const& list)
{
    // A field holding a tab or line break would forge another field or line.
    auto field = [](std::string_view text) {
        std::string out;
        for (char c : toValidUtf8(text)) {
            if (c == '\t' || c == '\r' || c == '\n')
                out.append("\xEF\xBF\xBD");
            else
                out.push_back(c);
        }
        return out;
    };
    std::string out;
    for (RecentPair const& pair : list)
        out += platform::localTimeText(pair.timeMs) + "\t" + std::string(engine::modeName(pair.mode)) + "\t" + field(pair.ignore) + "\t"
            + field(pair.left) + "\t" + field(pair.right) + "\n";
    return out;
}

std::string recentFilePath() { return platform::joinPath(platform::logFolder(), RECENT_FILE_NAME); }

namespace {

// Callers hold g_fileLock.
std::vector<RecentPair> readKept()
{
    std::string path = recentFilePath();
    auto text = platform::readSmallFile(path);
    if (!text) {
        // A missing file is the normal state before the first save and is not worth a warning.
        if (text.error().code != platform::FILE_MISSING_CODE)
            platform::logLine("WARN: recent comparisons could not be read: " + platform::logSafe(text.error().message));
        return {};
    }
    auto list = readRecentFileText(text.value());
    if (!list) {
        platform::logLine("WARN: recent comparisons could not be read: " + platform::logSafe(path) + " is not a list of them");
        return {};
    }
    return std::move(*list);
}

}

std::vector<RecentPair> readRecentPairs()
{
    std::lock_guard lock(g_fileLock);
    return readKept();
}

Result<void> rememberRecentPair(RecentPair pair)
{
    std::lock_guard lock(g_fileLock);
    // The folder has to exist before the file can be written into it; a failure here ends the save
    // with that error.
    TRY(platform::makeOwnFolder(platform::logFolder()));
    return platform::writeFileReplacing(recentFilePath(), recentFileText(withRecentPair(readKept(), std::move(pair))));
}

}
