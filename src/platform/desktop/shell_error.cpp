/*
 * Builds the log's text on the user's, so both carry the same trimmed message.
 */
#include "platform/desktop/shell_error.h"

namespace foldmatch::platform {

std::string describeShellError(Error const& error)
{
    std::string text = error.message;
    // The empty test comes first: back() on an empty string is undefined.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t'))
        text.pop_back();
    return text;
}

std::string formatShellError(Error const& error)
{
    std::string text = describeShellError(error);
    if (error.domain.empty())
        return text;
    std::string code = "(" + error.domain + " " + std::to_string(error.code) + ")";
    // A blank message leaves the code alone, without a leading space.
    return text.empty() ? code : text + " " + code;
}

}
