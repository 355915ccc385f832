#include "commands/front_end.h"

namespace foldmatch::commands {

Result<void> FrontEnd::setFileClipboard(std::span<std::string const>, ClipboardMode)
{
    return platform::shellError(std::string(NO_WINDOW_REASON));
}

Result<void> FrontEnd::setTextClipboard(std::string_view)
{
    return platform::shellError(std::string(NO_WINDOW_REASON));
}

Result<std::optional<std::string>> FrontEnd::pickFolder(std::string const&,
    std::optional<std::string> const&)
{
    return platform::shellError(std::string(NO_WINDOW_REASON));
}

}
