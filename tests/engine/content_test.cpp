#include "engine/content.h"
#include "engine/unreadable.h"

#include "platform/fs/folder.h"

#include "support/temp_tree.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

using namespace foldmatch;
using namespace foldmatch::engine;
using foldmatch::test::TempTree;

namespace {

// Both files lie directly in the tree's folder, reached by name from it as the walk reaches them.
Result<ContentVerdict, ItemError> compareInTree(TempTree const& tree, std::string_view left, std::string_view right,
    ProgressShared& progress)
{
    auto folder = platform::Folder::openRoot(tree.root());
    if (!folder)
        throw std::runtime_error(folder.error().message);
    return compareContents(folder.value(), left, folder.value(), right, progress);
}

std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return bytes;
}

struct Case {
    std::size_t size;
    std::optional<std::size_t> differAt; // the one byte that differs, if any
};

// Sizes around the chunk length and differences at both ends of a chunk, so that a comparison that
// skips, repeats or misaligns a pass is caught.
Case const CASES[] = {
    {1, std::nullopt},
    {1, 0},
    {CONTENT_CHUNK - 1, std::nullopt},
    {CONTENT_CHUNK - 1, CONTENT_CHUNK - 2},
    {CONTENT_CHUNK, std::nullopt},
    {CONTENT_CHUNK, CONTENT_CHUNK - 1},
    {CONTENT_CHUNK + 1, std::nullopt},
    {CONTENT_CHUNK + 1, CONTENT_CHUNK},
    {300000, std::nullopt},
    {300000, 299999},
    {300000, 0},
    {2 * CONTENT_CHUNK, std::nullopt},
    {2 * CONTENT_CHUNK, CONTENT_CHUNK},
    {3 * CONTENT_CHUNK + 7, 2 * CONTENT_CHUNK + 3},
};

// Reads the whole file in fills of `chunk` bytes, as the comparison does: a fill shorter than the buffer
// is the end.
std::string readAll(platform::FileReader& reader, std::size_t chunk)
{
    std::string out;
    std::vector<std::byte> buffer(chunk);
    for (;;) {
        auto n = reader.fill(buffer);
        if (!n)
            throw std::runtime_error(n.error().message);
        out.append(reinterpret_cast<char const*>(buffer.data()), n.value());
        if (n.value() < chunk)
            return out;
    }
}

// The reader knows the size a file had when it was opened and skips the read that would only confirm
// its end there; a file that grew or shrank since must still be read to its real end.
TEST(FileReader, ReadsAFileChangedSinceOpeningToItsRealEnd)
{
    struct Change {
        std::string name;
        std::size_t before;
        std::size_t after; // the size it is truncated or grown to after opening
    };
    Change const changes[] = {
        {"unchanged", 1000, 1000},
        {"empty, unchanged", 0, 0},
        {"grew from empty", 0, 10},
        {"grew by one byte", 1000, 1001},
        {"grew by a chunk", 1000, 1000 + CONTENT_CHUNK},
        {"a whole chunk grew by one byte", CONTENT_CHUNK, CONTENT_CHUNK + 1},
        {"shrank", 1000, 999},
        {"shrank to nothing", 1000, 0},
        {"large, unchanged", 3 * CONTENT_CHUNK + 5, 3 * CONTENT_CHUNK + 5},
        {"large, grew", 3 * CONTENT_CHUNK + 5, 3 * CONTENT_CHUNK + 6},
        {"large, shrank inside the last chunk", 3 * CONTENT_CHUNK + 5, 3 * CONTENT_CHUNK + 1},
    };
    TempTree tree;
    for (Change const& c : changes) {
        for (std::size_t chunk : {CONTENT_CHUNK, std::size_t(7)}) {
            SCOPED_TRACE(c.name + ", fills of " + std::to_string(chunk));
            std::string bytes = pattern(std::max(c.before, c.after));
            tree.write("f", bytes.substr(0, c.before));
            auto reader = platform::FileReader::open(tree.path("f"));
            ASSERT_TRUE(reader);
            if (c.after > c.before) {
                std::ofstream(tree.path("f"), std::ios::binary | std::ios::app) << bytes.substr(c.before);
            } else if (c.after < c.before) {
                std::filesystem::resize_file(tree.path("f"), c.after);
            }
            EXPECT_EQ(readAll(reader.value(), chunk), bytes.substr(0, c.after));
            std::filesystem::remove(tree.path("f"));
        }
    }
}

TEST(ContentCompare, StopsAtTheFirstDifferingChunk)
{
    TempTree tree;
    for (Case const& c : CASES) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " differing at " + testing::PrintToString(c.differAt));
        std::string left = pattern(c.size);
        std::string right = left;
        if (c.differAt)
            right[*c.differAt] = static_cast<char>(right[*c.differAt] ^ 0x01);
        tree.write("left", left);
        tree.write("right", right);

        ProgressShared progress;
        progress.bytesCompared = 1000; // counts are added to what is there
        auto verdict = compareInTree(tree, "left", "right", progress);
        ASSERT_TRUE(verdict) << unreadableText(verdict.error(), false);
        EXPECT_EQ(verdict.value(), c.differAt ? ContentVerdict::Different : ContentVerdict::Same);
        std::size_t read = c.differAt ? std::min(c.size, (*c.differAt / CONTENT_CHUNK + 1) * CONTENT_CHUNK) : c.size;
        EXPECT_EQ(progress.bytesCompared.load(), 1000 + 2 * read);
    }
}

TEST(ContentCompare, ThreeHundredThousandBytes)
{
    TempTree tree;
    std::string bytes = pattern(300000);
    tree.write("a", bytes);
    tree.write("same", bytes);
    bytes.back() = static_cast<char>(bytes.back() + 1);
    tree.write("lastByte", bytes);

    ProgressShared progress;
    auto same = compareInTree(tree, "a", "same", progress);
    ASSERT_TRUE(same);
    EXPECT_EQ(same.value(), ContentVerdict::Same);
    EXPECT_EQ(progress.bytesCompared.load(), 600000u);

    auto different = compareInTree(tree, "a", "lastByte", progress);
    ASSERT_TRUE(different);
    EXPECT_EQ(different.value(), ContentVerdict::Different);
    EXPECT_EQ(progress.bytesCompared.load(), 1200000u);
}

TEST(ContentCompare, EmptyFilesAreSame)
{
    TempTree tree;
    tree.write("a", "");
    tree.write("b", "");
    ProgressShared progress;
    auto verdict = compareInTree(tree, "a", "b", progress);
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict.value(), ContentVerdict::Same);
    EXPECT_EQ(progress.bytesCompared.load(), 0u);
}

TEST(ContentCompare, StopFlagCancelsBeforeReading)
{
    TempTree tree;
    tree.write("a", "same bytes");
    tree.write("b", "same bytes");
    ProgressShared progress;
    progress.requestStop();
    auto verdict = compareInTree(tree, "a", "b", progress);
    ASSERT_FALSE(verdict);
    EXPECT_EQ(verdict.error().code(Side::Left), ECANCELED);
    EXPECT_EQ(verdict.error().code(Side::Right), ECANCELED);
    EXPECT_EQ(progress.bytesCompared.load(), 0u);
}

// A link or a FIFO put in place of a listed file must fail at once, not be followed or block.
TEST(ContentCompare, OnlyRegularFilesAreRead)
{
#ifdef _WIN32
    GTEST_SKIP() << "FIFOs have no Windows counterpart";
#endif
    TempTree tree;
    tree.write("real", "payload");
    tree.write("twin", "payload");
    tree.symlink(tree.path("twin"), "link");
    tree.mkfifo("fifo");
    tree.mkdir("folder");
    for (char const* other : {"link", "fifo", "folder", "missing"}) {
        SCOPED_TRACE(other);
        ProgressShared progress;
        // The failure is laid at the side that holds the odd entry, with the system's reason.
        auto leftFirst = compareInTree(tree, "real", other, progress);
        ASSERT_FALSE(leftFirst);
        EXPECT_FALSE(leftFirst.error().failed(Side::Left));
        EXPECT_TRUE(leftFirst.error().failed(Side::Right));
        EXPECT_NE(leftFirst.error().code(Side::Right), 0);
        auto rightFirst = compareInTree(tree, other, "real", progress);
        ASSERT_FALSE(rightFirst);
        EXPECT_TRUE(rightFirst.error().failed(Side::Left));
        EXPECT_NE(rightFirst.error().code(Side::Left), 0);
        EXPECT_FALSE(rightFirst.error().failed(Side::Right));
        EXPECT_EQ(progress.bytesCompared.load(), 0u);
    }
}

// A read that fails after the open (the process's own memory file, whose first page is never mapped,
// answers EIO) is laid at the side it happened on.
TEST(ContentCompare, ReadFailureIsLaidAtItsSide)
{
#ifdef _WIN32
    GTEST_SKIP() << "The read failure is made with Linux's /proc/self/mem";
#endif
    TempTree tree;
    tree.write("plain", "bytes");
    auto own = platform::Folder::openRoot("/proc/self");
    auto here = platform::Folder::openRoot(tree.root());
    ASSERT_TRUE(own && here);
    struct Case {
        bool memoryOnLeft;
        int leftCode, rightCode;
    };
    for (Case const c : {Case{true, EIO, 0}, Case{false, 0, EIO}}) {
        SCOPED_TRACE(c.memoryOnLeft ? "left" : "right");
        ProgressShared progress;
        auto verdict = c.memoryOnLeft ? compareContents(own.value(), "mem", here.value(), "plain", progress)
                                      : compareContents(here.value(), "plain", own.value(), "mem", progress);
        ASSERT_FALSE(verdict);
        EXPECT_EQ(verdict.error().code(Side::Left), c.leftCode);
        EXPECT_EQ(verdict.error().failed(Side::Left), c.leftCode != 0);
        EXPECT_EQ(verdict.error().code(Side::Right), c.rightCode);
        EXPECT_EQ(verdict.error().failed(Side::Right), c.rightCode != 0);
    }
}

// Each file is tried, so the failure names every side that could not be opened.
TEST(ContentCompare, UnreadableFileFailsOnItsSide)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX modes (unreadable files and folders) have no Windows counterpart";
#endif
    if (test::delegatedToUnprivilegedRun())
        return;
    TempTree tree;
    tree.write("open", "payload");
    tree.write("locked", "payload");
    tree.write("locked2", "payload");
    tree.chmod("locked", 0);
    tree.chmod("locked2", 0);
    struct Case {
        char const* left;
        char const* right;
        int leftCode, rightCode;
    };
    Case const cases[] = {
        {"locked", "open", EACCES, 0},
        {"open", "locked", 0, EACCES},
        {"locked", "locked2", EACCES, EACCES},
        {"missing", "locked", ENOENT, EACCES},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " / " + c.right);
        ProgressShared progress;
        auto verdict = compareInTree(tree, c.left, c.right, progress);
        ASSERT_FALSE(verdict);
        EXPECT_EQ(verdict.error().failed(Side::Left), c.leftCode != 0);
        EXPECT_EQ(verdict.error().code(Side::Left), c.leftCode);
        EXPECT_EQ(verdict.error().failed(Side::Right), c.rightCode != 0);
        EXPECT_EQ(verdict.error().code(Side::Right), c.rightCode);
        EXPECT_EQ(progress.bytesCompared.load(), 0u);
    }
}

}
