/*
 * Tests the log through the files it leaves on disk and, where it cannot write them, through
 * standard error. The fixture points LOCALAPPDATA at a temporary folder, so the log lands in
 * Foldmatch/foldmatch.log below it. This works only because the log follows the environment as it
 * is at the time of the call. The tests cover the line format, rotation, failures, the choice of
 * folder and writing from several threads.
 */
#include "platform/log.h"
#include "support/environment.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace foldmatch::test {

namespace {

// Points the log at a fresh folder for the test and restores the environment afterwards.
class LogTest : public ::testing::Test {
protected:
    // All four variables are saved because the fallback test changes each of them. The values are
    // copied into strings, as the pointer from getenv may not outlive a later change, and nullopt
    // keeps an unset variable apart from an empty one.
    void SetUp() override
    {
        for (char const* name : {"LOCALAPPDATA", "XDG_STATE_HOME", "HOME", "TMPDIR"}) {
            char const* value = std::getenv(name);
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setEnvironment("LOCALAPPDATA", tree.root().c_str());
    }
    void TearDown() override
    {
        for (auto const& [name, value] : saved) {
            if (value)
                setEnvironment(name.c_str(), value->c_str());
            else
                unsetEnvironment(name.c_str());
        }
    }

    // Binary mode keeps line ends as they were written. A file that cannot be opened reads as
    // empty text.
    static std::string read(std::string const& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string logPath() { return tree.path("Foldmatch/foldmatch.log"); }

    TempTree tree;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

}

TEST_F(LogTest, LinesCarryTheLocalTimeAndTheTextAsGiven)
{
    platform::logLine("compare started (quick): /a <> /b");
    platform::logLine("two\nlines\n");
    std::string text = read(logPath());
    // The newline that ends the second text stays and the log adds its own, hence the two at the
    // end. The time stamp with its trailing space is 20 characters, the number the other tests
    // skip.
    std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d compare started \(quick\): /a <> /b\n)"
                    R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d two\nlines\n\n)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST_F(LogTest, RotatesOnlyAboveOneMebibyte)
{
    tree.mkdir("Foldmatch");
    tree.write("Foldmatch/foldmatch.log.old", "older");
    // Exactly at the limit the line is still appended, leaving the file 20 + 13 = 33 bytes above
    // it. The size is checked before writing, so only the next call moves the file to .old,
    // replacing what was there.
    tree.write("Foldmatch/foldmatch.log", std::string(platform::LOG_ROTATE_BYTES, 'x'));
    platform::logLine("at the limit");
    std::string current = read(logPath());
    EXPECT_EQ(current.size(), platform::LOG_ROTATE_BYTES + 20 + std::string("at the limit\n").size());
    EXPECT_EQ(read(tree.path("Foldmatch/foldmatch.log.old")), "older");

    platform::logLine("rotated");
    EXPECT_EQ(read(tree.path("Foldmatch/foldmatch.log.old")), current);
    std::string fresh = read(logPath());
    EXPECT_EQ(fresh.substr(20), "rotated\n");
}

TEST_F(LogTest, FailedRotationStillAppends)
{
    tree.mkdir("Foldmatch/foldmatch.log.old/blocker"); // a non-empty folder cannot be replaced by a rename
    // One byte above the limit makes the log try to rotate. The failure is reported on standard
    // error, but the line must still reach the oversized file.
    tree.write("Foldmatch/foldmatch.log", std::string(platform::LOG_ROTATE_BYTES + 1, 'x'));
    testing::internal::CaptureStderr();
    platform::logLine("still here");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("[foldmatch] log rotation failed: ")) << err;
    EXPECT_TRUE(read(logPath()).ends_with(" still here\n"));
}

TEST_F(LogTest, UnusableFolderGoesToStandardError)
{
    tree.write("Foldmatch", "a file where the folder should be");
    testing::internal::CaptureStderr();
    platform::logLine("ERROR: copy left -> right failed: x");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[foldmatch] ERROR: copy left -> right failed: x\n");

    // The plain file has to go before a folder can take its name. This time the folder is usable
    // and only opening the log fails, so the message carries a reason as well as the text.
    std::remove(tree.path("Foldmatch").c_str());
    tree.mkdir("Foldmatch/foldmatch.log"); // cannot be opened for appending
    testing::internal::CaptureStderr();
    platform::logLine("text");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("[foldmatch] log open failed: ")) << err;
    EXPECT_TRUE(err.ends_with(" \u2014 text\n")) << err;
}

// The Linux fallbacks; the Windows ones are in windows_commands_test.cpp.
#ifndef _WIN32
TEST_F(LogTest, FolderFallbacks)
{
    // Each variable is unset before the next is tried, because the earlier one would win. Nothing
    // is logged until TMPDIR points into the temporary tree, so /state and /home/u are only named,
    // never written.
    unsetEnvironment("LOCALAPPDATA");
    setEnvironment("XDG_STATE_HOME", "/state");
    EXPECT_EQ(platform::logFolder(), "/state/Foldmatch");
    unsetEnvironment("XDG_STATE_HOME");
    setEnvironment("HOME", "/home/u");
    EXPECT_EQ(platform::logFolder(), "/home/u/.local/state/Foldmatch");
    unsetEnvironment("HOME");
    setEnvironment("TMPDIR", tree.root().c_str());
    EXPECT_EQ(platform::logFolder(), tree.path("Foldmatch"));
    platform::logLine("in the temporary folder");
    EXPECT_TRUE(read(logPath()).ends_with(" in the temporary folder\n"));
}
#endif

TEST_F(LogTest, ConcurrentLinesNeverInterleave)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                platform::logLine(std::string(100, static_cast<char>('a' + t)));
        });
    for (auto& th : threads)
        th.join();
    // The 800 lines of 121 bytes come to 96,800 bytes, which must stay within LOG_ROTATE_BYTES, or
    // a rotation would take lines out of the count. A torn line shows up as mixed letters or a
    // wrong length.
    std::istringstream lines(read(logPath()));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        std::string text = line.substr(20);
        EXPECT_EQ(text, std::string(100, text[0]));
    }
    EXPECT_EQ(count, 800);
}

}
