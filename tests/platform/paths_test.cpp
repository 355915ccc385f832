// The path rules of both systems, run on this one: the Windows style's joining, splitting and folder
// arguments are portable code and need no Windows to be checked.

#include "platform/paths.h"

#include "platform/desktop/words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace foldmatch;
using platform::PathStyle;

namespace {

// Both styles share each table, so the trace text has to say which rules a failing row ran under.
std::string styleName(PathStyle style) { return style == PathStyle::Posix ? "posix" : "windows"; }

}

// A separator goes in only when the parent does not already end in one that its own style knows.
// Posix knows only "/", so a parent ending in "\" still gets a slash, while Windows takes either
// sign as an ending and adds "\" itself. An empty Posix parent gives "/b", the same as the root
// does.
TEST(PathRules, JoinAddsTheStylesSeparatorOnlyWhereMissing)
{
    struct Case {
        PathStyle style;
        std::string_view parent, name, joined;
    };
    Case const cases[] = {
        {PathStyle::Posix, "/a", "b", "/a/b"},
        {PathStyle::Posix, "/", "b", "/b"},
        {PathStyle::Posix, "", "b", "/b"},
        {PathStyle::Posix, "a\\", "b", "a\\/b"},
        {PathStyle::Windows, "C:\\a", "b", "C:\\a\\b"},
        {PathStyle::Windows, "C:\\", "b", "C:\\b"},
        {PathStyle::Windows, "C:/a/", "b", "C:/a/b"},
        {PathStyle::Windows, "a", "b c", "a\\b c"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(styleName(c.style) + " " + std::string(c.parent) + " + " + std::string(c.name));
        EXPECT_EQ(platform::joinPath(c.parent, c.name, c.style), c.joined);
    }
}

TEST(PathRules, NamesBelowARootSplitOnTheStylesSeparators)
{
    using Names = std::optional<std::vector<std::string>>;
    // The two empty results differ: no value means the path is not below the root, while an empty
    // list means the path is the root itself.
    struct Case {
        PathStyle style;
        std::string root, path;
        Names names;
    };
    // Comparing leading characters is not enough: "/a/bc" starts with "/a/b" but is a sibling, so
    // the match must end at a separator. A "." or ".." below the root refuses the whole path
    // instead of being resolved. For Windows, "/" and "\" both split and a doubled separator
    // yields no empty name, so C:\a/b\\c gives b and c.
    Case const cases[] = {
        {PathStyle::Posix, "/a/b", "/a/b/c/d", Names{{"c", "d"}}},
        {PathStyle::Posix, "/a/b/", "/a/b/c", Names{{"c"}}},
        {PathStyle::Posix, "/a/b", "/a/b", Names{std::vector<std::string>{}}},
        {PathStyle::Posix, "/a/b", "/a/bc", std::nullopt},
        {PathStyle::Posix, "/a/b", "/a/b/../c", std::nullopt},
        {PathStyle::Posix, "/a", "/a/x\\y", Names{{"x\\y"}}}, // a Linux name may hold "\"
        {PathStyle::Posix, "", "/a", std::nullopt},
        {PathStyle::Windows, "C:\\a", "C:\\a\\b\\c", Names{{"b", "c"}}},
        {PathStyle::Windows, "C:\\a", "C:\\a/b\\\\c", Names{{"b", "c"}}},
        {PathStyle::Windows, "C:\\", "C:\\b", Names{{"b"}}},
        {PathStyle::Windows, "C:\\a\\b", "C:\\a\\bc", std::nullopt},
        {PathStyle::Windows, "C:\\a", "C:\\a\\.\\b", std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(styleName(c.style) + " " + c.root + " ~ " + c.path);
        EXPECT_EQ(platform::namesBelow(c.root, c.path, c.style), c.names);
    }
}

TEST(PathRules, FolderArgumentsOfEachStyle)
{
    // An empty "accepted" means the text must be refused. Otherwise it holds the folder after
    // outer spaces and quotes are taken off.
    struct Case {
        PathStyle style;
        std::string_view text;
        std::optional<std::string> accepted;
    };
    // On Windows "C:Data" depends on the current folder of drive C and "\Data" on the current
    // drive, so neither is a full path; a bare "e:" is completed to the root of that drive. The
    // text with a NUL needs its explicit length of 4, as a view made from the literal alone would
    // end after "/a" and never show the NUL.
    Case const cases[] = {
        {PathStyle::Posix, "/data", "/data"},
        {PathStyle::Posix, "  \"/my data\"  ", "/my data"},
        {PathStyle::Posix, "data", std::nullopt},
        {PathStyle::Posix, "C:\\Data", std::nullopt},
        {PathStyle::Posix, "-/x", std::nullopt},
        {PathStyle::Posix, std::string_view("/a\0b", 4), std::nullopt},
        {PathStyle::Windows, "D:\\Data", "D:\\Data"},
        {PathStyle::Windows, "  \"D:\\My Data\"  ", "D:\\My Data"},
        {PathStyle::Windows, "e:", "e:\\"},
        {PathStyle::Windows, "C:/Data", "C:/Data"},
        {PathStyle::Windows, "\\\\server\\share\\x", "\\\\server\\share\\x"},
        {PathStyle::Windows, "Data", std::nullopt},
        {PathStyle::Windows, "C:Data", std::nullopt},
        {PathStyle::Windows, "\\Data", std::nullopt},
        {PathStyle::Windows, "1:", std::nullopt},
        {PathStyle::Windows, "-C:\\x", std::nullopt},
        {PathStyle::Windows, "\"\"", std::nullopt},
        {PathStyle::Windows, "/usr", std::nullopt},
        {PathStyle::Windows, "~", std::nullopt},
    };
    // One text serves each refused row of both styles; the word "left" in it comes from the side
    // passed to the call below.
    std::string const refusal = "Enter a full left folder path, for example ~/Documents.";
    for (Case const& c : cases) {
        SCOPED_TRACE(styleName(c.style) + " " + std::string(c.text));
        auto result = platform::validateFolderArgument(c.text, "left", c.style);
        if (c.accepted) {
            // ASSERT leaves the whole test, so value() is not read from a failed result, but the
            // rows after a failing one do not run either.
            ASSERT_TRUE(result.ok()) << result.error().message;
            EXPECT_EQ(result.value(), *c.accepted);
        } else {
            ASSERT_FALSE(result.ok()) << result.value();
            EXPECT_EQ(result.error().message, refusal);
        }
    }
    // The length limit counts the root too. For Posix the root takes 1 character and for Windows
    // 3, and the fill makes up the rest, so the path is exactly MAX_PATH_CHARS long and passes;
    // one more "a" must be refused.
    for (PathStyle style : {PathStyle::Posix, PathStyle::Windows}) {
        SCOPED_TRACE(styleName(style));
        std::string root = style == PathStyle::Posix ? "/" : "C:\\";
        std::string longest = root + std::string(platform::MAX_PATH_CHARS - root.size(), 'a');
        EXPECT_TRUE(platform::validateFolderArgument(longest, "right", style).ok());
        EXPECT_FALSE(platform::validateFolderArgument(longest + "a", "right", style).ok());
    }
}

// The Windows style's relative paths need the system's own full-path call, which only a Windows system
// has (its cases run under Wine in windows_commands_test.cpp); what is refused or kept before that call
// is portable.
TEST(PathRules, CommandLineFoldersOfEachStyle)
{
    struct Case {
        PathStyle style;
        std::string_view text, working;
        std::optional<std::string> accepted;
    };
    // Leading ".." steps are taken off the working folder and "." is dropped, so "../r/./s" in
    // /home/l gives /home/r/s, and ".." at "/" stays there. A ".." after a name is kept, as in
    // /w/a/../b: if "a" is a link, cutting both names would lead to another folder. A relative
    // path needs a working folder that is absolute in the same style, so an empty one or one of
    // the other system is refused.
    Case const cases[] = {
        {PathStyle::Posix, "data", "/w", "/w/data"},
        {PathStyle::Posix, "../r/./s", "/home/l", "/home/r/s"},
        {PathStyle::Posix, "a/../b", "/w", "/w/a/../b"},
        {PathStyle::Posix, "..", "/", "/"},
        {PathStyle::Posix, "/abs", "/w", "/abs"},
        {PathStyle::Posix, "data", "", std::nullopt},
        {PathStyle::Posix, "data", "C:\\w", std::nullopt},
        {PathStyle::Windows, "D:\\abs", "C:\\w", "D:\\abs"},
        {PathStyle::Windows, "e:", "C:\\w", "e:\\"},
        {PathStyle::Windows, "C:Data", "C:\\w", std::nullopt},
        {PathStyle::Windows, "\\Data", "C:\\w", std::nullopt},
        {PathStyle::Windows, "Data", "", std::nullopt},
        {PathStyle::Windows, "Data", "/w", std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(styleName(c.style) + " " + std::string(c.text) + " in " + std::string(c.working));
        auto result = platform::validateCommandLineFolder(c.text, "left", c.working, c.style);
        if (c.accepted) {
            ASSERT_TRUE(result.ok()) << result.error().message;
            EXPECT_EQ(result.value(), *c.accepted);
        } else {
            // Only the refusal itself is checked here, not its text.
            EXPECT_FALSE(result.ok());
        }
    }
}

TEST(PathRules, AbsolutePathsOfEachStyle)
{
    struct Case {
        PathStyle style;
        std::string_view path;
        bool absolute;
    };
    // Windows needs a drive with a separator after it or a "\\" start followed by a name, so three
    // backslashes fail. "C:" alone is not absolute here, although the folder argument check
    // accepts a bare drive by adding the separator first.
    Case const cases[] = {
        {PathStyle::Posix, "/", true},
        {PathStyle::Posix, "a/b", false},
        {PathStyle::Posix, "C:\\a", false},
        {PathStyle::Windows, "C:\\a", true},
        {PathStyle::Windows, "c:/a", true},
        {PathStyle::Windows, "\\\\?\\C:\\a", true},
        {PathStyle::Windows, "\\\\\\a", false},
        {PathStyle::Windows, "/a", false},
        {PathStyle::Windows, "C:", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(styleName(c.style) + " " + std::string(c.path));
        EXPECT_EQ(platform::isAbsolutePath(c.path, c.style), c.absolute);
    }
}
