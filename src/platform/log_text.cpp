/*
 * Makes text fit to stand inside one log line by repairing its UTF-8 first and then replacing
 * control characters and line separators in a single pass over the bytes.
 */
#include "platform/log.h"

#include "base/utf8.h"

namespace foldmatch::platform {

std::string logSafe(std::string_view text)
{
    std::string valid = toValidUtf8(text);
    std::string out;
    // Only a starting size: a replaced control byte grows from one byte to three.
    out.reserve(valid.size());
    constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
    for (std::size_t i = 0; i < valid.size(); ++i) {
        auto c = static_cast<unsigned char>(valid[i]);
        if (c < 0x20 || c == 0x7F) {
            out.append(REPLACEMENT);
        } else if (c == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
            out.append(REPLACEMENT); // U+0080 to U+009F, NEL among them
            ++i;
        } else if (c == 0xE2 && i + 2 < valid.size() && valid[i + 1] == '\x80'
            && (valid[i + 2] == '\xA8' || valid[i + 2] == '\xA9')) {
            out.append(REPLACEMENT); // U+2028, U+2029
            // With the loop's own step this passes all three bytes of the separator.
            i += 2;
        } else {
            out.push_back(valid[i]);
        }
    }
    return out;
}

}
