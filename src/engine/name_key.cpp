#include "engine/name_key.h"

#include "base/utf8.h"
#include "platform/unicode_name_key.h"

namespace foldmatch::engine {

void appendNameKey(std::string& out, std::string_view name)
{
    // Most names are ASCII: lower-case them as they are copied, without a branch per byte, and take
    // the Unicode path only when a byte of the name says so.
    std::size_t start = out.size();
    out.resize(start + name.size());
    unsigned char high = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        high |= c;
        out[start + i] = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 'a' - 'A' : 0));
    }
    if (high < 0x80)
        return;
    out.resize(start);
    out.reserve(out.size() + name.size());
    std::size_t i = 0;
    while (i < name.size()) {
        std::size_t valid = validUtf8Prefix(name.substr(i));
        platform::appendUnicodeNameKey(out, name.substr(i, valid));
        i += valid;
        if (i < name.size())
            out.push_back(name[i++]);
    }
}

std::string nameKey(std::string_view name)
{
    std::string out;
    appendNameKey(out, name);
    return out;
}

}
