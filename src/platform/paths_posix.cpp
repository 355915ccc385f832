#include "platform/paths.h"

#include "base/messages.h"
#include "platform/argument_text.h"
#include "platform/desktop/words.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace foldmatch::platform {

namespace {

// `relative` appended to the absolute `base` step by step.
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
        return Error{0, messages::fillIn(WORDS.enterFullFolderPath, sideWord)};
    };
    std::string_view s = unwrapArgument(text);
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

Result<std::string> validateCommandLineFolder(std::string_view text, std::string_view sideWord, std::string_view workingFolder)
{
    std::string_view s = unwrapArgument(text);
    bool relative = !s.empty() && s.front() != '/' && s.front() != '-' && s != "~" && !s.starts_with("~/");
    if (!relative || workingFolder.empty() || workingFolder.front() != '/')
        return validateFolderArgument(text, sideWord);
    return validateFolderArgument(joinRelative(workingFolder, s), sideWord);
}

Result<std::string> workingFolder()
{
    std::string buffer(256, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return Error{errno, messages::fillIn(messages::WORKING_FOLDER_UNREADABLE, std::strerror(errno))};
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::strlen(buffer.c_str()));
    // Linux marks a removed working folder so; it cannot anchor a relative path.
    if (buffer.empty() || buffer.front() != '/')
        return Error{ENOENT, std::string(messages::WORKING_FOLDER_REMOVED)};
    return buffer;
}

}
