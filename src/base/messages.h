#pragma once

#include <string>
#include <string_view>

// The texts the native side shows a person, in one place. "{}" marks where a value goes; fillIn puts it
// there. The words each platform spells its own way (a file manager's name, its trash) are in
// platform/desktop/words.h.
namespace foldmatch::messages {

// `text` with its first "{}" replaced by `value` (unchanged when it has none).
inline std::string fillIn(std::string_view text, std::string_view value)
{
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on std::string::replace once inlined.
    std::size_t at = text.find("{}");
    if (at == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size() - 2 + value.size());
    out.append(text.substr(0, at)).append(value).append(text.substr(at + 2));
    return out;
}

// ---- the comparison (engine) ----------------------------------------------------------------------

// A root that is not a folder; the value is the path as given.
inline constexpr std::string_view NOT_A_FOLDER = "{} is not a folder or cannot be opened.";
inline constexpr std::string_view SAME_FOLDER = "Left and right are the same folder.";
inline constexpr std::string_view NESTED_FOLDERS = "One folder lies inside the other. Pick two separate folders.";

// The report's header line and its words for a status.
inline constexpr std::string_view REPORT_HEADER = "Status\tPath\tLeft size\tLeft modified\tRight size\tRight modified\n";
inline constexpr std::string_view REPORT_SAME = "same";
inline constexpr std::string_view REPORT_DIFFERENT = "different";
inline constexpr std::string_view REPORT_UNREADABLE = "unreadable";
inline constexpr std::string_view REPORT_ONLY_LEFT = "only left";
inline constexpr std::string_view REPORT_ONLY_RIGHT = "only right";
inline constexpr std::string_view REPORT_TYPE_MISMATCH = "file vs folder";

}
