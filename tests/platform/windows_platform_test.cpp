// The Windows platform rules where they differ from the Linux ones: folder arguments with drive letters
// and UNC paths, the log folder's fallback, and the system's own words.
#include "platform/desktop/words.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "support/environment.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace foldmatch::test {

namespace {

// True for a folder as well as a file; any failure of the query counts as not existing.
bool exists(std::string const& path)
{
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}

TEST(WindowsFolderArguments, DriveLettersAndUncPaths)
{
    struct Case {
        std::string_view text;
        std::optional<std::string> accepted;
    };
    Case const cases[] = {
        {"D:\\Data", "D:\\Data"},
        {"  \"D:\\My Data\"  ", "D:\\My Data"},
        {"e:", "e:\\"},
        {"E:", "E:\\"},
        {"C:/Data", "C:/Data"},
        {"\\\\server\\share\\x", "\\\\server\\share\\x"},
        {"Data", std::nullopt},
        {"C:Data", std::nullopt},
        {"\\Data", std::nullopt},
        {"1:", std::nullopt},
        {"-C:\\x", std::nullopt},
        {"", std::nullopt},
        {"\"\"", std::nullopt},
        {"/usr", std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        auto result = platform::validateFolderArgument(c.text, "left");
        // The ASSERT in each branch guards the access after it: value() is read only on success,
        // error() only on failure. A failed one ends the whole test, so later rows do not run.
        if (c.accepted) {
            ASSERT_TRUE(result.ok()) << result.error().message;
            EXPECT_EQ(result.value(), *c.accepted);
        } else {
            ASSERT_FALSE(result.ok()) << result.value();
            EXPECT_EQ(result.error().message, "Enter a full left folder path, for example D:\\Data.");
        }
    }
    std::string longest = "C:\\" + std::string(platform::MAX_PATH_CHARS - 3, 'a');
    EXPECT_TRUE(platform::validateFolderArgument(longest, "right").ok());
    EXPECT_FALSE(platform::validateFolderArgument(longest + "a", "right").ok());
}

TEST(WindowsFolderArguments, CommandLineFoldersRelativeToTheWorkingFolder)
{
    struct Case {
        std::string_view text;
        std::string_view working;
        std::optional<std::string> accepted;
    };
    // Relative text is joined to the working folder and normalised: ..\R in C:\home\L gives
    // C:\home\R, and the slash in sub/dir becomes a backslash. With an empty working folder, Data
    // has nothing to resolve against and is refused.
    Case const cases[] = {
        {"Data", "C:\\w", "C:\\w\\Data"},
        {".", "C:\\w\\x", "C:\\w\\x"},
        {"..\\R", "C:\\home\\L", "C:\\home\\R"},
        {"sub/dir", "C:\\w", "C:\\w\\sub\\dir"},
        {"D:\\abs", "C:\\w", "D:\\abs"},
        {"C:Data", "C:\\w", std::nullopt},
        {"\\Data", "C:\\w", std::nullopt},
        {"Data", "", std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::string(c.working));
        auto result = platform::validateCommandLineFolder(c.text, "left", c.working);
        if (c.accepted) {
            ASSERT_TRUE(result.ok()) << result.error().message;
            EXPECT_EQ(result.value(), *c.accepted);
        } else {
            EXPECT_FALSE(result.ok());
        }
    }
}

TEST(WindowsLog, FolderFromLocalAppDataElseTheTemporaryFolder)
{
    TempTree tree;
    char const* savedLocal = std::getenv("LOCALAPPDATA");
    // Copied before the first change, which may invalidate the pointer from getenv. The checks
    // below are EXPECT, not ASSERT, so a failed one still reaches the restore at the end.
    std::string local = savedLocal ? savedLocal : "";
    char const* savedTmp = std::getenv("TMP");
    std::string tmp = savedTmp ? savedTmp : "";

    setEnvironment("LOCALAPPDATA", tree.path("local"));
    EXPECT_EQ(platform::logFolder(), tree.path("local\\Foldmatch"));
    unsetEnvironment("LOCALAPPDATA");
    setEnvironment("TMP", tree.root());
    EXPECT_EQ(platform::logFolder(), tree.path("Foldmatch"));
    // The test creates neither the folder nor the file itself, so the next check shows that they
    // get made on demand.
    platform::logLine("in the temporary folder");
    EXPECT_TRUE(exists(tree.path("Foldmatch\\foldmatch.log")));

    if (local.empty())
        unsetEnvironment("LOCALAPPDATA");
    else
        setEnvironment("LOCALAPPDATA", local);
    if (tmp.empty())
        unsetEnvironment("TMP");
    else
        setEnvironment("TMP", tmp);
}

TEST(WindowsWords, TheSystemsOwnWords)
{
    // The {} is compared literally: the text is a template, not yet filled in.
    EXPECT_EQ(platform::WORDS.fileManagerNotStarted, "Explorer could not be started: {}");
    EXPECT_EQ(platform::PATH_SEPARATOR, '\\');
}

}
