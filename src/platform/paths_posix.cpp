#include "platform/paths.h"
#include "platform/words.h"

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace foldmatch::platform {

namespace {

bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isSpace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

std::size_t countCharacters(std::string_view utf8)
{
    std::size_t n = 0;
    for (unsigned char c : utf8)
        n += (c & 0xC0) != 0x80;
    return n;
}

std::optional<std::string> homeFolder()
{
    if (char const* home = std::getenv("HOME"); home && *home == '/')
        return std::string(home);
    if (passwd const* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir == '/')
        return std::string(pw->pw_dir);
    return std::nullopt;
}

}

std::string joinPath(std::string_view parent, std::string_view name)
{
    std::string out;
    out.reserve(parent.size() + 1 + name.size());
    out.append(parent);
    if (out.empty() || out.back() != PATH_SEPARATOR)
        out.push_back(PATH_SEPARATOR);
    out.append(name);
    return out;
}

Result<std::string> validateFolderArgument(std::string_view text, std::string_view sideWord)
{
    auto reject = [&] {
        return Error{0, fillIn(WORDS.enterFullFolderPath, sideWord)};
    };
    std::string_view s = trim(text);
    while (!s.empty() && s.front() == '"')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == '"')
        s.remove_suffix(1);
    s = trim(s);
    // A NUL byte would end the path early wherever the system reads it: a different folder.
    if (s.empty() || s.front() == '-' || countCharacters(s) > MAX_PATH_CHARS || s.find('\0') != std::string_view::npos)
        return reject();
    if (s == "~" || s.starts_with("~/")) {
        auto home = homeFolder();
        if (!home)
            return reject();
        return *home + std::string(s.substr(1));
    }
    if (s.front() != '/')
        return reject();
    return std::string(s);
}

}
