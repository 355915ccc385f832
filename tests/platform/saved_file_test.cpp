/*
 * Checks that a small file is replaced either completely or not at all, and that reading and
 * folder making report their failures. Each test works in a temporary tree of its own and
 * afterwards looks at both the contents and the full list of names, so a forgotten temporary file
 * fails the test as surely as a damaged old one. Failures are provoked with real conditions: a
 * lowered file size limit, a name held by something else, a missing folder.
 */
#include "platform/fs/saved_file.h"

#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

namespace foldmatch::test {

namespace {

// Sorted because a directory iterator gives no fixed order, and the tests compare the whole list.
std::vector<std::string> namesIn(std::string const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A failed read comes back as its message in angle brackets, so a comparison fails with the reason
// shown.
std::string contentOf(std::string const& path)
{
    auto text = platform::readSmallFile(path);
    return text ? text.value() : "<" + text.error().message + ">";
}

// Lowers the largest file this process may write, for one scope; a write past it fails with EFBIG.
class FileSizeLimit {
public:
    // Going past the limit also raises SIGXFSZ, which by default ends the process, so it is
    // ignored before the limit drops. Only the soft limit is lowered: the hard one stays, and so
    // the old value can be set again without privileges.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // The limit goes back first, so the signal is still ignored for as long as the low limit
    // holds.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
};

}

TEST(SavedFile, ReplacesTheFileWholeAndLeavesNothingBeside)
{
    TempTree tree;
    tree.write("list.json", "old");
    ASSERT_TRUE(platform::writeFileReplacing(tree.path("list.json"), "new content"));
    EXPECT_EQ(contentOf(tree.path("list.json")), "new content");
    ASSERT_TRUE(platform::writeFileReplacing(tree.path("made.html"), ""));
    EXPECT_EQ(contentOf(tree.path("made.html")), "");
    EXPECT_EQ(namesIn(tree.root()), (std::vector<std::string>{"list.json", "made.html"}));
}

// A failure at each step: the old file is as it was and no temporary file is left.
TEST(SavedFile, AFailureLeavesTheOldFileAndNoTemporaryOne)
{
    TempTree tree;
    tree.write("list.json", "old");
    {
        // The text has 22 bytes, so it cannot be written whole under a limit of 4. The limit
        // covers the entire process, hence the inner scope: files written later in this test are
        // not held to it.
        FileSizeLimit limit(4);
        auto written = platform::writeFileReplacing(tree.path("list.json"), "longer than four bytes");
        ASSERT_FALSE(written);
        EXPECT_NE(written.error().message.find(tree.path("list.json")), std::string::npos) << written.error().message;
    }
    EXPECT_EQ(contentOf(tree.path("list.json")), "old");
    EXPECT_EQ(namesIn(tree.root()), std::vector<std::string>{"list.json"});

    // The rename fails: a folder with something in it holds the name.
    tree.write("taken/inside", "x");
    EXPECT_FALSE(platform::writeFileReplacing(tree.path("taken"), "new"));
    EXPECT_EQ(contentOf(tree.path("taken/inside")), "x");
    EXPECT_EQ(namesIn(tree.root()), (std::vector<std::string>{"list.json", "taken"}));

    // The folder is missing: nothing to write into.
    auto missing = platform::writeFileReplacing(tree.path("gone/list.json"), "new");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, platform::FILE_MISSING_CODE);
}

// A rename would put a file in place of whatever holds the name: only a regular file is replaced, and
// it keeps its permission bits.
TEST(SavedFile, OnlyARegularFileIsReplacedAndKeepsItsMode)
{
    TempTree tree;
    tree.write("target.txt", "the link's target");
    tree.mkfifo("pipe");
    tree.symlink("target.txt", "link");
    tree.symlink("nowhere", "dangling");
    tree.mkdir("empty-folder");
    for (char const* name : {"pipe", "link", "dangling", "empty-folder"}) {
        SCOPED_TRACE(name);
        std::string path = tree.path(name);
        // symlink_status does not follow links, so "link" and "dangling" count as links here
        // whatever they point to. Comparing types also avoids opening the pipe, which would wait
        // for a writer.
        auto type = std::filesystem::symlink_status(path).type();
        auto written = platform::writeFileReplacing(path, "report");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().message, path + ": not a regular file; choose another name");
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), type);
    }
    // The refusal must also hold for the far side of the link: nothing was written through it.
    EXPECT_EQ(contentOf(tree.path("target.txt")), "the link's target");
    EXPECT_EQ(namesIn(tree.root()), (std::vector<std::string>{"dangling", "empty-folder", "link", "pipe", "target.txt"}));

    // Under the common umask 022 a new file would get 0644, so 0640 shows that the old file's bits
    // were carried over.
    tree.write("private.tsv", "old");
    ::chmod(tree.path("private.tsv").c_str(), 0640);
    ASSERT_TRUE(platform::writeFileReplacing(tree.path("private.tsv"), "new"));
    struct stat st;
    ASSERT_EQ(::stat(tree.path("private.tsv").c_str(), &st), 0);
    // st_mode holds the file type as well; the mask leaves the permission bits and the three
    // special ones.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(contentOf(tree.path("private.tsv")), "new");
}

TEST(SavedFile, MakesItsFolderAndTheFoldersAbove)
{
    TempTree tree;
    ASSERT_TRUE(platform::makeOwnFolder(tree.path("a/b/c")));
    ASSERT_TRUE(platform::makeOwnFolder(tree.path("a/b/c"))) << "an existing folder is fine";
    EXPECT_TRUE(std::filesystem::is_directory(tree.path("a/b/c")));
    tree.write("file", "x");
    EXPECT_FALSE(platform::makeOwnFolder(tree.path("file"))) << "a file holding the name is no folder";
}

// The code must be the one for a missing file, so that a caller can tell "not there yet" from a
// file that cannot be read.
TEST(SavedFile, ReadingAMissingFileSaysSo)
{
    TempTree tree;
    auto text = platform::readSmallFile(tree.path("none"));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().code, platform::FILE_MISSING_CODE);
}

}
