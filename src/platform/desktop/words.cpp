/*
 * Puts a value into a text's placeholder.
 */
#include "platform/desktop/words.h"

namespace foldmatch::platform {

std::string fillIn(std::string_view text, std::string_view value)
{
    std::string out(text);
    // Only the first {} is replaced; a text without one comes back unchanged.
    if (auto at = out.find("{}"); at != std::string::npos)
        out.replace(at, 2, value);
    return out;
}

}
