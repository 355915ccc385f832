/*
 * Builds message texts by copying the template piecewise, swapping marks for values.
 */
#include "base/messages.h"

namespace foldmatch::messages {

std::string fillIn(std::string_view text, std::string_view value)
{
    // The braces pick the list overload; without them this would call itself endlessly.
    return fillIn(text, {value});
}

std::string fillIn(std::string_view text, std::initializer_list<std::string_view> values)
{
    std::string out;
    out.reserve(text.size());
    auto value = values.begin();
    while (value != values.end()) {
        auto at = text.find("{}");
        // Values left over once the marks run out are dropped.
        if (at == std::string_view::npos)
            break;
        out.append(text.substr(0, at));
        out.append(*value++);
        text.remove_prefix(at + 2);
    }
    out.append(text);
    return out;
}

}
