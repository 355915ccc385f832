#include "commands/front_end.h"

namespace foldmatch::commands {

Result<void, platform::ShellError> FrontEnd::setFileClipboard(std::span<std::string const>, ClipboardMode)
{
    return platform::ShellError{std::string(NO_WINDOW_REASON), {}, 0};
}

Result<void, platform::ShellError> FrontEnd::setTextClipboard(std::string_view)
{
    return platform::ShellError{std::string(NO_WINDOW_REASON), {}, 0};
}

Result<std::optional<std::string>, platform::ShellError> FrontEnd::pickFolder(std::string const&,
    std::optional<std::string> const&)
{
    return platform::ShellError{std::string(NO_WINDOW_REASON), {}, 0};
}

}
