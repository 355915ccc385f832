/*
 * Gives the calls that need a desktop window a default that fails with NO_WINDOW; emit has no
 * default here, so a concrete front end must supply it.
 */
#include "commands/front_end.h"

#include "base/messages.h"

namespace foldmatch::commands {

Result<void> FrontEnd::setFileClipboard(std::span<std::string const>, ClipboardMode)
{
    return platform::shellError(std::string(messages::NO_WINDOW));
}

Result<void> FrontEnd::setTextClipboard(std::string_view)
{
    return platform::shellError(std::string(messages::NO_WINDOW));
}

// An error, not an empty optional, which would read as the user having cancelled.
Result<std::optional<std::string>> FrontEnd::pickFolder(std::string const&,
    std::optional<std::string> const&)
{
    return platform::shellError(std::string(messages::NO_WINDOW));
}

Result<std::optional<SaveChoice>> FrontEnd::chooseSaveFile(std::string const&, std::string const&, std::span<SaveKind const>)
{
    return platform::shellError(std::string(messages::NO_WINDOW));
}

}
