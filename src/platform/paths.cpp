#include "platform/paths.h"

#include "base/messages.h"
#include "platform/argument_text.h"
#include "platform/desktop/words.h"
#include "platform/paths_system.h"

namespace foldmatch::platform {

namespace {

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Relative to the working folder as a whole: "Data", "./Data", "..". In the Windows style a drive
// without a root ("C:Data") and a root without a drive ("\Data") depend on more than the working folder
// and are not taken; in the Posix style "~" is the home folder's, not the working folder's.
bool isFolderRelative(std::string_view s, PathStyle style)
{
    if (s.empty() || isPathSeparator(s[0], style) || s[0] == '-')
        return false;
    if (style == PathStyle::Posix)
        return s != "~" && !s.starts_with("~/");
    return !(s.size() >= 2 && isDriveLetter(s[0]) && s[1] == ':');
}

// `relative` appended to the absolute Posix-style `base` step by step.
std::string joinRelative(std::string_view base, std::string_view relative)
{
    std::string out(base);
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    bool named = false; // a step of `relative` itself is in `out`: ".." can no longer be taken lexically
    while (!relative.empty()) {
        std::size_t slash = relative.find('/');
        std::string_view step = relative.substr(0, slash);
        relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        if (step.empty() || step == ".")
            continue;
        if (step == ".." && !named) {
            // `base` holds no links (getcwd), so dropping its last step is exactly its parent.
            std::size_t last = out.find_last_of('/');
            out.resize(last == 0 ? 1 : last);
            continue;
        }
        if (out.back() != '/')
            out.push_back('/');
        out.append(step);
        named = named || step != "..";
    }
    return out;
}

}

bool isPathSeparator(char c, PathStyle style)
{
    return c == '/' || (style == PathStyle::Windows && c == '\\');
}

bool isAbsolutePath(std::string_view s, PathStyle style)
{
    if (style == PathStyle::Posix)
        return !s.empty() && s.front() == '/';
    if (s.size() >= 3 && isDriveLetter(s[0]) && s[1] == ':' && isPathSeparator(s[2], style))
        return true;
    return s.size() >= 3 && isPathSeparator(s[0], style) && isPathSeparator(s[1], style) && !isPathSeparator(s[2], style);
}

std::string joinPath(std::string_view parent, std::string_view name, PathStyle style)
{
    std::string out;
    out.reserve(parent.size() + 1 + name.size());
    out.append(parent);
    if (out.empty() || !isPathSeparator(out.back(), style))
        out.push_back(style == PathStyle::Windows ? '\\' : '/');
    out.append(name);
    return out;
}

std::optional<std::vector<std::string>> namesBelow(std::string const& root, std::string const& path, PathStyle style)
{
    if (root.empty() || !path.starts_with(root))
        return std::nullopt;
    std::string_view rest = std::string_view(path).substr(root.size());
    if (!rest.empty() && !isPathSeparator(rest.front(), style) && !isPathSeparator(root.back(), style))
        return std::nullopt; // "/a/bc" is not below "/a/b"
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < rest.size()) {
        std::size_t end = at;
        while (end < rest.size() && !isPathSeparator(rest[end], style))
            ++end;
        if (end > at)
            names.emplace_back(rest.substr(at, end - at));
        at = end + 1;
    }
    for (std::string const& name : names)
        if (name == "." || name == "..")
            return std::nullopt;
    return names;
}

Result<std::string> validateFolderArgument(std::string_view text, std::string_view sideName, PathStyle style)
{
    auto reject = [&] {
        return Error{0, messages::fillIn(WORDS.enterFullFolderPath, sideName)};
    };
    std::string_view s = unwrapArgument(text);
    // A NUL byte would end the path early wherever the system reads it: a different folder.
    if (s.empty() || s.front() == '-' || countCharacters(s) > MAX_PATH_CHARS || s.find('\0') != std::string_view::npos)
        return reject();
    if (style == PathStyle::Posix && (s == "~" || s.starts_with("~/"))) {
        auto home = os::homeFolder();
        if (!home)
            return reject();
        return *home + std::string(s.substr(1));
    }
    if (style == PathStyle::Windows && s.size() == 2 && isDriveLetter(s[0]) && s[1] == ':')
        return std::string(s) + "\\";
    if (!isAbsolutePath(s, style))
        return reject();
    return std::string(s);
}

Result<std::string> validateCommandLineFolder(std::string_view text, std::string_view sideName, std::string_view workingFolder,
    PathStyle style)
{
    std::string_view s = unwrapArgument(text);
    if (!isFolderRelative(s, style) || !isAbsolutePath(workingFolder, style))
        return validateFolderArgument(text, sideName, style);
    if (style == PathStyle::Posix)
        return validateFolderArgument(joinRelative(workingFolder, s), sideName, style);
    // "." and ".." are steps of the path's text on Windows, taken before any link is followed.
    auto full = os::windowsFullPath(joinPath(workingFolder, s, style));
    if (!full)
        return validateFolderArgument(text, sideName, style);
    return validateFolderArgument(*full, sideName, style);
}

}
