/*
 * Runs folder comparisons over real files and checks the resulting tree: how names pair, which
 * status each item gets, how folders sum up their contents, which roots are refused and what
 * happens to entries that cannot be read. Most tests write both sides, call compare() and look
 * nodes up by path. The counters in ProgressShared show what was really listed and read. Other
 * tests run the walk with several worker counts, over very deep and very wide trees, from folders
 * opened by hand, and again after a refresh. Tests that lock files do so after writing them.
 */
#include "engine/parallel.h"
#include "engine/walk.h"

#include "engine/refresh.h"

#include "platform/fs/folder.h"
#include "platform/paths.h"
#include "support/compare_sides.h"
#include "support/temp_tree.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>


#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace foldmatch;
using namespace foldmatch::engine;
using foldmatch::test::childNames;
using foldmatch::test::CompareSides;
using foldmatch::test::compareOrThrow;
using foldmatch::test::itemAt;
using foldmatch::test::T0;
using foldmatch::test::TempTree;

namespace {

using Names = std::vector<std::string>;

// ---- pairing ------------------------------------------------------------------------------------

class WalkPairing : public CompareSides {};

// Names that differ only in case make one item. It goes by its left name, and the right spelling
// is kept beside it so that paths on the right side can be built.
TEST_F(WalkPairing, CaseInsensitiveKeepsBothNames)
{
    files.write("left/Readme.TXT", "hello", T0);
    files.write("right/readme.txt", "hello", T0);
    files.write("left/Docs/Notes.md", "notes", T0);
    files.write("right/docs/NOTES.MD", "notes", T0);

    for (CompareMode mode : {CompareMode::Quick, CompareMode::Content}) {
        SCOPED_TRACE(std::string(modeName(mode)));
        ResultTree tree = compare(mode);
        WalkNode const* root = tree.find(0);
        // Folders come before files. This check also has to stop the test, since children[1] is
        // used next.
        ASSERT_EQ(childNames(*root), (Names{"Docs", "Readme.TXT"}));

        WalkNode const& readme = root->children[1];
        EXPECT_EQ(readme.status, Status::Same);
        EXPECT_FALSE(readme.error);
        EXPECT_EQ(readme.rightName(), "readme.txt");
        auto view = tree.nodeView(readme.id, FILTER_ALL);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->name, "Readme.TXT");
        EXPECT_EQ(view->rightName, "readme.txt");
        EXPECT_EQ(view->relPath, "Readme.TXT");
        EXPECT_EQ(tree.sidePath(readme.id, Side::Left), files.path("left/Readme.TXT"));
        EXPECT_EQ(tree.sidePath(readme.id, Side::Right), files.path("right/readme.txt"));

        // Inside a folder paired across case the right path uses the right names at every level.
        WalkNode const* notes = itemAt(tree, "Docs/Notes.md");
        ASSERT_NE(notes, nullptr);
        EXPECT_EQ(notes->status, Status::Same);
        EXPECT_FALSE(notes->error);
        EXPECT_EQ(tree.nodeView(notes->id, FILTER_ALL)->relPath, platform::joinPath("Docs", "Notes.md"));
        EXPECT_EQ(tree.nodeView(notes->id, FILTER_ALL)->rightName, "NOTES.MD");
        EXPECT_EQ(tree.nodeView(notes->parent, FILTER_ALL)->rightName, "docs");
        EXPECT_EQ(tree.sidePath(notes->id, Side::Right), files.path("right/docs/NOTES.MD"));
        // The four numbers are same, different, only left and only right. They count files, so the
        // folder pair Docs adds nothing: the two files give 2.
        EXPECT_EQ(root->summary(), (Summary{2, 0, 0, 0}));
    }
    // Counts the bytes of both sides: 5 for each of the two files, twice. Quick mode adds nothing
    // to it, as it reads no contents.
    EXPECT_EQ(progress.bytesCompared.load(), 2u * (5 + 5));
}

TEST_F(WalkPairing, ByteTwinsPairFirst)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows folders never hold two names that differ only in case";
#endif
    struct Case {
        Names left, right;
        std::string twin, leftOver;
        Status leftOverStatus;
    };
    // In each case two names differ only in case and just one of them exists on both sides. That
    // exact pair must be joined, and the other name stays one-sided, on whichever side it lies.
    Case const cases[] = {
        {{"a.txt", "A.TXT"}, {"A.TXT"}, "A.TXT", "a.txt", Status::OnlyLeft},
        {{"A.TXT"}, {"a.txt", "A.TXT"}, "A.TXT", "a.txt", Status::OnlyRight},
        {{"a.txt", "A.TXT"}, {"a.txt"}, "a.txt", "A.TXT", Status::OnlyLeft},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Case const& c = cases[i];
        SCOPED_TRACE(i);
        std::string const dir = "case" + std::to_string(i);
        // The twins hold the same bytes; the left-over one differs, so a wrong pairing shows as
        // "different".
        for (std::string const& name : c.left)
            files.write(dir + "/left/" + name, name == c.twin ? "twin" : "other!", T0);
        for (std::string const& name : c.right)
            files.write(dir + "/right/" + name, name == c.twin ? "twin" : "other!", T0);
        // Each case has its own pair of roots, so the fixture's left and right folders stay out of
        // it.
        ResultTree tree = compareOrThrow(files.path(dir + "/left"), files.path(dir + "/right"), CompareMode::Quick, {}, progress);
        WalkNode const* root = tree.find(0);
        ASSERT_EQ(root->children.size(), 2u);
        WalkNode const* twin = itemAt(tree, c.twin);
        WalkNode const* leftOver = itemAt(tree, c.leftOver);
        ASSERT_NE(twin, nullptr);
        ASSERT_NE(leftOver, nullptr);
        EXPECT_EQ(twin->status, Status::Same);
        // A right name is reported only when it differs from the left one, so a pair with equal
        // bytes in its names has none.
        EXPECT_EQ(twin->rightName(), std::nullopt);
        EXPECT_EQ(leftOver->status, c.leftOverStatus);
    }
}

TEST_F(WalkPairing, HiddenEntriesAreComparedLikeOthers)
{
    files.write("left/.env", "KEY=1", T0);
    // Same size, but 10 seconds later, well past the tolerance of 2 seconds. Quick mode therefore
    // sees a difference, with the right side newer.
    files.write("right/.env", "KEY=2", T0 + 10000);
    files.write("left/.config/app.ini", "x", T0);
    files.write("right/.config/app.ini", "x", T0);
    files.write("left/.only", "", T0);
    ResultTree tree = compare();
    // The folder .config leads, and the two files follow by name. A leading dot changes neither
    // the order nor the treatment.
    EXPECT_EQ(childNames(*tree.find(0)), (Names{".config", ".env", ".only"}));
    EXPECT_EQ(itemAt(tree, ".env")->status, Status::Different);
    EXPECT_EQ(itemAt(tree, ".env")->newer, Side::Right);
    EXPECT_EQ(itemAt(tree, ".config")->status, Status::Same);
    EXPECT_EQ(itemAt(tree, ".config/app.ini")->status, Status::Same);
    EXPECT_EQ(itemAt(tree, ".only")->status, Status::OnlyLeft);
    EXPECT_EQ(tree.find(0)->summary(), (Summary{1, 1, 1, 0}));
}

TEST_F(WalkPairing, IllFormedNamesPairByBytesAndShowReplacementCharacters)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows names are UTF-16 text and cannot hold bytes that are not UTF-8";
#endif
    // The bytes FF, FE and FD never occur in valid UTF-8, so these names cannot be read as text.
    // The contents "left" and "rght" are equally long, so only reading them shows the difference.
    files.write("left/dir\xFF/bad\xFF.txt", "left", T0);
    files.write("right/dir\xFF/bad\xFF.txt", "rght", T0);
    files.write("left/dir\xFF/ok\xFE.txt", "same", T0);
    files.write("right/dir\xFF/ok\xFE.txt", "same", T0);
    // Letters around an invalid byte still pair across case: "Up" meets "up" because the odd byte
    // is the same on both sides.
    files.write("left/dir\xFF/Up\xFF.TXT", "case", T0);
    files.write("right/dir\xFF/up\xFF.txt", "case", T0);
    // Shown alike, but different names on disk: they must not pair.
    files.write("left/dir\xFF/twin\xFE", "x", T0);
    files.write("right/dir\xFF/twin\xFD", "x", T0);

    ResultTree tree = compare(CompareMode::Content);
    // Lookup goes by the bytes on disk. The replacement character shows up only in the view's name
    // and relative path, while sidePath keeps the raw bytes, without which the file could not be
    // opened.
    WalkNode const* bad = itemAt(tree, "dir\xFF/bad\xFF.txt");
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->status, Status::Different);
    EXPECT_FALSE(bad->error);
    auto view = tree.nodeView(bad->id, FILTER_ALL);
    EXPECT_EQ(view->name, "bad\xEF\xBF\xBD.txt");
    EXPECT_EQ(view->relPath, "dir\xEF\xBF\xBD/bad\xEF\xBF\xBD.txt");
    EXPECT_EQ(tree.sidePath(bad->id, Side::Right), files.path("right/dir\xFF/bad\xFF.txt"));

    WalkNode const* ok = itemAt(tree, "dir\xFF/ok\xFE.txt");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->status, Status::Same);
    EXPECT_FALSE(ok->error);

    WalkNode const* up = itemAt(tree, "dir\xFF/Up\xFF.TXT");
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->status, Status::Same);
    EXPECT_FALSE(up->error);
    EXPECT_EQ(up->rightName(), "up\xFF.txt");

    ASSERT_NE(itemAt(tree, "dir\xFF/twin\xFE"), nullptr);
    ASSERT_NE(itemAt(tree, "dir\xFF/twin\xFD"), nullptr);
    EXPECT_EQ(itemAt(tree, "dir\xFF/twin\xFE")->status, Status::OnlyLeft);
    EXPECT_EQ(itemAt(tree, "dir\xFF/twin\xFD")->status, Status::OnlyRight);
    // Same are ok and up, different is bad, and the two twins stand alone on their own sides. If
    // names were paired by their shown text, the twins would become a single item.
    EXPECT_EQ(itemAt(tree, "dir\xFF")->summary(), (Summary{2, 1, 1, 1}));
    // Three pairs are read, each with 4 bytes a side. The twins have no partner and are not read.
    EXPECT_EQ(progress.bytesCompared.load(), 2u * (4 + 4 + 4));
}

// The same name as one program writes it (precomposed) and as another stores it (decomposed).
TEST_F(WalkPairing, CanonicallyEquivalentNamesPairAtEveryDepth)
{
    struct Case {
        std::string_view what, left, right;
    };
    // Some literals are split because a hex escape takes in every hex digit that follows: "\x88"
    // followed directly by "bersicht" would swallow the b and the e. The last case needs case
    // folding before composing, since J with a caron has no single code point but the small letter
    // has one. Composing first would leave a letter and a mark on one side and one character on
    // the other.
    Case const cases[] = {
        {"precomposed against decomposed", "Caf\xC3\xA9.txt", "Cafe\xCC\x81.txt"},
        {"decomposed against precomposed", "Cafe\xCC\x81.txt", "Caf\xC3\xA9.txt"},
        {"Hangul syllables against jamo", "\xED\x95\x9C\xEA\xB8\x80.txt",
            "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB\xE1\x84\x80\xE1\x85\xB3\xE1\x86\xAF.txt"},
        {"combining mark on a capital", "U\xCC\x88" "bersicht", "\xC3\x9C" "bersicht"},
        {"mixed case and form", "R\xC3\x89SUM\xC3\x89.doc", "re\xCC\x81sume\xCC\x81.DOC"},
        {"capital whose lower case composes", "J\xCC\x8C.md", "\xC7\xB0.md"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Case const& c = cases[i];
        SCOPED_TRACE(c.what);
        std::string const dir = "case" + std::to_string(i);
        // The same names as a folder one level up, holding the file: pairing must hold below it too.
        std::string const left = std::string(c.left), right = std::string(c.right);
        files.write(dir + "/left/" + left, "same bytes", T0);
        // One second apart is within the tolerance, so the pair is the same in quick mode too.
        files.write(dir + "/right/" + right, "same bytes", T0 + 1000);
        files.write(dir + "/left/" + left + ".d/" + left, "inner", T0);
        files.write(dir + "/right/" + right + ".d/" + right, "inner", T0);
        for (CompareMode mode : {CompareMode::Quick, CompareMode::Content}) {
            SCOPED_TRACE(std::string(modeName(mode)));
            ResultTree tree =
                compareOrThrow(files.path(dir + "/left"), files.path(dir + "/right"), mode, {}, progress);
            WalkNode const* root = tree.find(0);
            // The folder comes first and both items carry the left spelling. Two children, not
            // four, show that both the folder and the file were paired.
            ASSERT_EQ(childNames(*root), (Names{left + ".d", left}));
            EXPECT_EQ(root->summary(), (Summary{2, 0, 0, 0}));

            WalkNode const* file = itemAt(tree, left);
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(file->status, Status::Same);
            EXPECT_FALSE(file->error);
            EXPECT_EQ(file->rightName(), right);
            EXPECT_EQ(tree.sidePath(file->id, Side::Left), files.path(dir + "/left/" + left));
            EXPECT_EQ(tree.sidePath(file->id, Side::Right), files.path(dir + "/right/" + right));

            WalkNode const* inner = itemAt(tree, left + ".d/" + left);
            ASSERT_NE(inner, nullptr);
            EXPECT_EQ(inner->status, Status::Same);
            EXPECT_FALSE(inner->error);
            EXPECT_EQ(tree.nodeView(inner->id, FILTER_ALL)->relPath, platform::joinPath(left + ".d", left));
            // Every part of the right path needs the right spelling. Using the left folder name
            // here would lead to a path that does not exist on the right.
            EXPECT_EQ(tree.sidePath(inner->id, Side::Right), files.path(dir + "/right/" + right + ".d/" + right));
        }
    }
}

// A folder may hold both spellings of one name; each meets its own byte-for-byte twin first, and only
// a name left over pairs by its key.
TEST_F(WalkPairing, BothSpellingsInOneFolderMeetTheirExactTwins)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows folders never hold two names that differ only in case";
#endif
    // The same visible name as two different byte strings: one with a single accented letter, the
    // other with a plain e and a combining mark.
    std::string const nfc = "caf\xC3\xA9", nfd = "cafe\xCC\x81";
    struct Case {
        std::string_view what;
        Names left, right;
        std::vector<std::pair<std::string, Status>> items; // by left name, else right name
    };
    // In the first case the right side is written in the opposite order, so pairing by position
    // would join the wrong spellings. In the other two, one spelling finds its twin and the other
    // is left alone, although by its key it would also match the item already taken.
    Case const cases[] = {
        {"both forms on both sides", {nfc, nfd}, {nfd, nfc}, {{nfc, Status::Same}, {nfd, Status::Same}}},
        {"both on the left", {nfc, nfd}, {nfd}, {{nfc, Status::OnlyLeft}, {nfd, Status::Same}}},
        {"both on the right", {nfc}, {nfd, nfc}, {{nfc, Status::Same}, {nfd, Status::OnlyRight}}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Case const& c = cases[i];
        SCOPED_TRACE(c.what);
        std::string const dir = "case" + std::to_string(i);
        // Each spelling holds bytes of its own length, so meeting the other spelling shows as "different"
        // even in quick mode.
        auto bytesOf = [&](std::string const& name) { return name == nfc ? std::string("nfc") : std::string("nfd!!"); };
        for (std::string const& name : c.left)
            files.write(dir + "/left/" + name, bytesOf(name), T0);
        for (std::string const& name : c.right)
            files.write(dir + "/right/" + name, bytesOf(name), T0);
        ResultTree tree = compareOrThrow(files.path(dir + "/left"), files.path(dir + "/right"), CompareMode::Quick, {}, progress);
        // Two items in each case. Three would mean that a twin was not found, one that names were
        // merged or lost.
        ASSERT_EQ(tree.find(0)->children.size(), c.items.size());
        for (auto const& [name, status] : c.items) {
            SCOPED_TRACE(testing::PrintToString(name));
            WalkNode const* item = itemAt(tree, name);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->status, status);
            EXPECT_EQ(item->rightName(), std::nullopt);
        }
    }
}

// ---- classification -----------------------------------------------------------------------------

class WalkClassify : public CompareSides {};

TEST_F(WalkClassify, TimeToleranceAtTheBoundary)
{
    struct Case {
        std::int64_t rightMinusLeft;
        Status status;
        std::optional<Side> newer;
    };
    // The limit itself still counts as equal: 2000 ms is the same and 2001 ms is different, in
    // both directions. A positive value means that the right side is later and therefore newer.
    Case const cases[] = {
        {0, Status::Same, std::nullopt},
        {1999, Status::Same, std::nullopt},
        {2000, Status::Same, std::nullopt},
        {-2000, Status::Same, std::nullopt},
        {2001, Status::Different, Side::Right},
        {-2001, Status::Different, Side::Left},
        {86'400'000, Status::Different, Side::Right},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Each pair gets its own folder, so the folder's status can be checked against one single
        // file.
        files.write("left/c" + std::to_string(i) + "/f.txt", "12345", T0);
        files.write("right/c" + std::to_string(i) + "/f.txt", "12345", T0 + cases[i].rightMinusLeft);
    }
    ResultTree tree = compare();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].rightMinusLeft);
        std::string folder = "c" + std::to_string(i);
        WalkNode const* f = itemAt(tree, folder + "/f.txt");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->status, cases[i].status);
        EXPECT_EQ(f->newer, cases[i].newer);
        // The folder takes its status from what is inside it.
        EXPECT_EQ(itemAt(tree, folder)->status, cases[i].status);
        // Even when the file inside has a newer side, the folder gets none.
        EXPECT_EQ(itemAt(tree, folder)->newer, std::nullopt);
    }
    // Four offsets lie within the limit and three beyond it. The 0 bytes below show that times and
    // sizes alone decided.
    EXPECT_EQ(tree.find(0)->summary(), (Summary{4, 3, 0, 0}));
    EXPECT_EQ(progress.bytesCompared.load(), 0u);
}

TEST_F(WalkClassify, QuickComparesMetadataAndContentComparesBytes)
{
    struct Case {
        std::string name, left, right;
        std::int64_t rightMinusLeft;
        Status quick, content;
    };
    // Pairs where the modes disagree are the point of the table: equal size and time with other
    // bytes is the same for quick mode and different for content mode, and equal bytes 10 seconds
    // apart the reverse. The large pair differs only in its last byte, so the whole file has to be
    // read.
    std::vector<Case> const cases = {
        {"equal_size_other_bytes", "abc", "abd", 0, Status::Same, Status::Different},
        {"same_bytes_other_time", "abc", "abc", 10000, Status::Different, Status::Same},
        {"other_size", "abc", "abcd", 0, Status::Different, Status::Different},
        {"both_empty", "", "", 0, Status::Same, Status::Same},
        {"big_last_byte", std::string(300000, 'q'), std::string(299999, 'q') + "r", 0, Status::Same, Status::Different},
    };
    std::uint64_t equalSizeBytes = 0;
    for (Case const& c : cases) {
        files.write("left/" + c.name, c.left, T0);
        files.write("right/" + c.name, c.right, T0 + c.rightMinusLeft);
        // Only pairs of equal size are expected to be read, on both sides: 2 * (3 + 3 + 0 +
        // 300000) = 600012 bytes. The pair of 3 and 4 bytes adds nothing.
        if (c.left.size() == c.right.size())
            equalSizeBytes += 2 * c.left.size();
    }
    ResultTree quick = compare(CompareMode::Quick);
    EXPECT_EQ(progress.bytesCompared.load(), 0u) << "quick mode read file contents";
    ResultTree content = compare(CompareMode::Content);
    // Every equal-size pair is read to its end or first differing chunk (all of it here); a pair of
    // different sizes is never opened.
    EXPECT_EQ(progress.bytesCompared.load(), equalSizeBytes);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(itemAt(quick, c.name), nullptr);
        ASSERT_NE(itemAt(content, c.name), nullptr);
        EXPECT_EQ(itemAt(quick, c.name)->status, c.quick);
        EXPECT_EQ(itemAt(content, c.name)->status, c.content);
        EXPECT_FALSE(itemAt(content, c.name)->error);
        // The newer side comes from the times in both modes. same_bytes_other_time is thus the
        // same by content and still has the right side as newer.
        std::optional<Side> newer = c.rightMinusLeft > 2000 ? std::optional(Side::Right) : std::nullopt;
        EXPECT_EQ(itemAt(quick, c.name)->newer, newer);
        EXPECT_EQ(itemAt(content, c.name)->newer, newer);
    }
}

TEST_F(WalkClassify, DifferentSizesAreNeverRead)
{
    // The sizes differ by a single byte after a long equal beginning. The pair is settled by size,
    // so the counter stays at 0 even in content mode.
    files.write("left/a.bin", std::string(1 << 20, 'a'), T0);
    files.write("right/a.bin", std::string((1 << 20) + 1, 'a'), T0);
    files.write("left/sub/b.bin", "1", T0);
    files.write("right/sub/b.bin", "", T0);
    ResultTree tree = compare(CompareMode::Content);
    EXPECT_EQ(itemAt(tree, "a.bin")->status, Status::Different);
    EXPECT_EQ(itemAt(tree, "sub/b.bin")->status, Status::Different);
    EXPECT_EQ(progress.bytesCompared.load(), 0u);
}

TEST_F(WalkClassify, FileAgainstFolder)
{
    files.mkdir("left/m");
    files.mkdir("right/m");
    files.write("left/a.txt", "a", T0);
    files.write("right/a.txt", "a", T0);
    files.write("left/z.txt", "z", T0);
    files.write("right/z.txt", "z", T0);
    files.write("left/x/inner.txt", "12345", T0); // folder on the left ...
    files.write("right/X", "123", T0);            // ... file on the right
    files.write("left/y", "1234", T0);            // file on the left ...
    files.write("right/Y/inner.txt", "1", T0);    // ... folder on the right

    ResultTree tree = compare();
    WalkNode const* root = tree.find(0);
    // A file-versus-folder item sorts by its left side: x among the folders, y among the files.
    EXPECT_EQ(childNames(*root), (Names{"m", "x", "a.txt", "y", "z.txt"}));

    WalkNode const* x = itemAt(tree, "x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->status, Status::TypeMismatch);
    EXPECT_EQ(x->rightName(), "X");
    EXPECT_TRUE(x->children.empty());
    ASSERT_TRUE(x->left());
    EXPECT_TRUE(x->left()->isDir);
    // The folder holds a file of 5 bytes, but it is never listed in such an item, so its size
    // stays 0 and the item has no children.
    EXPECT_EQ(x->left()->size, 0u);
    // EntryMeta takes time, size and whether it is a folder, in that order.
    EXPECT_EQ(x->right(), (EntryMeta{T0, 3, false}));
    // The item counts once as different, and what the folder holds is not counted on top.
    EXPECT_EQ(x->summary(), (Summary{0, 1, 0, 0}));
    EXPECT_EQ(x->subtreeMask, BIT_DIFFERENT);

    WalkNode const* y = itemAt(tree, "y");
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->status, Status::TypeMismatch);
    EXPECT_TRUE(y->children.empty());
    EXPECT_EQ(y->left(), (EntryMeta{T0, 4, false}));
    ASSERT_TRUE(y->right());
    EXPECT_TRUE(y->right()->isDir);
    EXPECT_EQ(y->right()->size, 0u);
    EXPECT_FALSE(tree.nodeView(y->id, FILTER_ALL)->hasChildren);

    // a.txt and z.txt are the same, x and y different. The pair of empty folders m adds nothing to
    // the sum.
    EXPECT_EQ(root->summary(), (Summary{2, 2, 0, 0}));
    EXPECT_EQ(root->status, Status::Different);
    // Neither side of a file-versus-folder item is listed.
    EXPECT_EQ(progress.entries.load(), 10u);
}

TEST_F(WalkClassify, ChildrenInDisplayOrder)
{
    files.mkdir("left/b");
    files.mkdir("right/b");
    files.mkdir("right/Z");
    files.write("left/B.txt", "1", T0);
    files.write("right/B.txt", "1", T0);
    files.write("left/a.txt", "1", T0);
    files.write("right/\xC3\x89t\xC3\xA9.txt", "1", T0); // "Été.txt": after every ASCII name
    ResultTree tree = compare();
    // Within the folders and within the files, order ignores case: b before Z, a.txt before B.txt.
    // By plain byte order the capitals would come first.
    EXPECT_EQ(childNames(*tree.find(0)), (Names{"b", "Z", "a.txt", "B.txt", "\xC3\x89t\xC3\xA9.txt"}));
    // Ids follow the display order.
    WalkNode const* root = tree.find(0);
    // The root has id 0, and the folders here are empty, so the children take the ids from 1 on
    // without a gap.
    for (std::size_t i = 0; i < root->children.size(); ++i)
        EXPECT_EQ(root->children[i].id, i + 1);
}

TEST_F(WalkClassify, OneSidedFolderCountsAsOneItem)
{
    std::uint64_t leftSum = 0;
    for (int i = 0; i < 10; ++i) {
        files.write("left/only/f" + std::to_string(i), std::string(i + 1, 'x'), T0);
        // Sizes run from 1 to 10 bytes, which makes 55 in all.
        leftSum += i + 1;
    }
    files.write("right/lonely/a", "abc", T0);
    files.write("right/lonely/deeper/b", "de", T0);

    ResultTree tree = compare();
    WalkNode const* only = itemAt(tree, "only");
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(only->status, Status::OnlyLeft);
    // Ten files inside, yet the folder counts as one left-only item. The children still exist as
    // nodes with their own status, so they can be looked at one by one.
    EXPECT_EQ(only->summary(), (Summary{0, 0, 1, 0}));
    EXPECT_EQ(only->subtreeMask, BIT_ONLY_LEFT);
    EXPECT_EQ(only->left()->size, leftSum);
    EXPECT_TRUE(only->left()->isDir);
    EXPECT_EQ(only->right(), std::nullopt);
    ASSERT_EQ(only->children.size(), 10u);
    for (WalkNode const& child : only->children) {
        SCOPED_TRACE(std::string(child.name()));
        EXPECT_EQ(child.status, Status::OnlyLeft);
        EXPECT_EQ(child.right(), std::nullopt);
    }

    WalkNode const* lonely = itemAt(tree, "lonely");
    ASSERT_NE(lonely, nullptr);
    EXPECT_EQ(lonely->status, Status::OnlyRight);
    EXPECT_EQ(lonely->summary(), (Summary{0, 0, 0, 1}));
    EXPECT_EQ(lonely->subtreeMask, BIT_ONLY_RIGHT);
    // 3 bytes in the folder itself and 2 one level deeper: the size covers all levels.
    EXPECT_EQ(lonely->right()->size, 5u);
    EXPECT_EQ(lonely->left(), std::nullopt);
    EXPECT_EQ(itemAt(tree, "lonely/deeper")->status, Status::OnlyRight);
    EXPECT_EQ(itemAt(tree, "lonely/deeper")->right()->size, 2u);

    WalkNode const* root = tree.find(0);
    // The one-sided count is not multiplied on the way up: one item for each side, while the sizes
    // reach the root in full.
    EXPECT_EQ(root->summary(), (Summary{0, 0, 1, 1}));
    EXPECT_EQ(root->left()->size, leftSum);
    EXPECT_EQ(root->right()->size, 5u);
}

TEST_F(WalkClassify, FolderPairRollsUpItsSubtree)
{
    files.write("left/p/q/r.txt", "1", T0);
    files.write("right/p/q/r.txt", "22", T0);
    files.write("left/p/s.txt", "333", T0);
    files.write("right/p/s.txt", "333", T0);
    files.write("right/p/t.txt", "4444", T0);
    files.mkdir("left/p/empty");
    files.mkdir("right/p/empty");
    files.write("left/calm/u.txt", "u", T0);
    files.write("right/calm/u.txt", "u", T0);

    ResultTree tree = compare();
    WalkNode const* p = itemAt(tree, "p");
    EXPECT_EQ(p->status, Status::Different);
    // s.txt is the same, r.txt two levels down is different, and t.txt is only on the right. The
    // folders q and empty are not counted themselves.
    EXPECT_EQ(p->summary(), (Summary{1, 1, 0, 1}));
    EXPECT_EQ(p->subtreeMask, BIT_SAME | BIT_DIFFERENT | BIT_ONLY_RIGHT);
    // Each side sums its own files, so r.txt adds 1 on the left and 2 on the right, and t.txt adds
    // to the right alone.
    EXPECT_EQ(p->left()->size, 1u + 3u);
    EXPECT_EQ(p->right()->size, 2u + 3u + 4u);
    EXPECT_EQ(itemAt(tree, "p/q")->status, Status::Different);
    EXPECT_EQ(itemAt(tree, "p/q")->summary(), (Summary{0, 1, 0, 0}));
    WalkNode const* empty = itemAt(tree, "p/empty");
    EXPECT_EQ(empty->status, Status::Same);
    // An empty folder pair counts no files but still has the "same" bit, so a filter for same
    // items can find it.
    EXPECT_EQ(empty->subtreeMask, BIT_SAME);
    EXPECT_EQ(empty->summary(), (Summary{}));
    WalkNode const* calm = itemAt(tree, "calm");
    EXPECT_EQ(calm->status, Status::Same);
    EXPECT_EQ(calm->subtreeMask, BIT_SAME);
    EXPECT_EQ(tree.find(0)->summary(), (Summary{2, 1, 0, 1}));
}

// Each folder is entered by its own side's path, which the progress shows (the left one where both
// exist). A chain with one folder per level is walked in order, so the last path shown is the deepest.
TEST_F(WalkClassify, EveryFolderIsEnteredByItsOwnSidesPath)
{
    struct Case {
        std::vector<std::string> paths;
        std::string shownLast;
    };
    // In the last case the folder named only is missing on the left, where the parent is spelled
    // x. It must be entered through the right spelling X, or it would not be found.
    Case const cases[] = {
        {{"right/only/deeper/f"}, "right/only/deeper"},
        {{"left/only/deeper/f"}, "left/only/deeper"},
        {{"left/Both/inner/f", "right/both/INNER/f"}, "left/Both/inner"},
        {{"left/x/f", "right/X/only/f"}, "right/X/only"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.shownLast);
        // A fresh tree for each case leaves just one chain of folders, without which the last path
        // shown would depend on the order of the work.
        TempTree tree;
        // Both roots are made by hand, because the one-sided cases write to one of them only and a
        // root that does not exist is refused.
        tree.mkdir("left");
        tree.mkdir("right");
        for (std::string const& path : c.paths)
            tree.write(path, "f", T0);
        ProgressShared shown;
        compareOrThrow(tree.path("left"), tree.path("right"), CompareMode::Quick, {}, shown);
        EXPECT_EQ(shown.current(), tree.path(c.shownLast));
    }
}

TEST_F(WalkClassify, TwoEmptyRoots)
{
    ResultTree tree = compare();
    // Just the root pair. It is no entry of any folder, so the entry counter at the end stays at
    // 0.
    EXPECT_EQ(tree.arenaSize(), 1u);
    WalkNode const* root = tree.find(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->status, Status::Same);
    EXPECT_EQ(root->subtreeMask, BIT_SAME);
    EXPECT_EQ(root->summary(), (Summary{}));
    EXPECT_FALSE(root->error);
    EXPECT_TRUE(root->left()->isDir);
    EXPECT_TRUE(root->right()->isDir);
    // Goes through every filter value, from nothing to everything: an empty root never claims to
    // have children.
    for (FilterMask filter = 0; filter <= FILTER_ALL; ++filter) {
        SCOPED_TRACE(int(filter));
        EXPECT_FALSE(tree.nodeView(0, filter)->hasChildren);
    }
    EXPECT_EQ(progress.entries.load(), 0u);
}

TEST_F(WalkClassify, LinksAndFifosAreNeitherListedNorCounted)
{
#ifdef _WIN32
    GTEST_SKIP() << "FIFOs have no Windows counterpart, and symbolic links made by the test do not resolve under Wine";
#endif
    files.write("left/real.txt", "r", T0);
    files.write("right/real.txt", "r", T0);
    files.write("left/sub/inner.txt", "i", T0);
    files.write("right/sub/inner.txt", "i", T0);
    files.symlink("real.txt", "left/file-link");
    files.symlink("sub", "right/folder-link");
    // One link leads by an absolute path into the other root, and another leads nowhere. Neither
    // may be followed or reported, whatever it points to.
    files.symlink(files.path("right/sub"), "left/sub/outside-link");
    files.symlink("nowhere", "right/sub/dangling");
    files.mkfifo("left/pipe");
    files.mkfifo("right/sub/pipe");
    // A link on one side with a real file of the same name on the other: the file stands alone.
    files.symlink("real.txt", "left/shared.txt");
    files.write("right/shared.txt", "r", T0);

    for (CompareMode mode : {CompareMode::Quick, CompareMode::Content}) {
        SCOPED_TRACE(std::string(modeName(mode)));
        // A counter for each mode, so that the 7 entries below are those of one comparison.
        ProgressShared counted;
        ResultTree tree = compareOrThrow(files.path("left"), files.path("right"), mode, {}, counted);
        EXPECT_EQ(childNames(*tree.find(0)), (Names{"sub", "real.txt", "shared.txt"}));
        EXPECT_EQ(childNames(*itemAt(tree, "sub")), (Names{"inner.txt"}));
        // The link on the left is passed over as if the name were not there, so the right file has
        // no partner instead of being compared with the link's target.
        EXPECT_EQ(itemAt(tree, "shared.txt")->status, Status::OnlyRight);
        EXPECT_EQ(tree.find(0)->summary(), (Summary{2, 0, 0, 1}));
        // The root, sub, sub/inner.txt, real.txt and shared.txt.
        EXPECT_EQ(tree.arenaSize(), 5u);
        // Left: real.txt, sub, sub/inner.txt; right: real.txt, sub, shared.txt, sub/inner.txt.
        EXPECT_EQ(counted.entries.load(), 7u);
    }
}

// ---- ignore rules in the walk ------------------------------------------------------------------

class WalkIgnore : public CompareSides {};

TEST_F(WalkIgnore, IgnoredEntriesAreSkippedAtEveryDepth)
{
    for (char const* side : {"left", "right"}) {
        std::string s = side;
        files.write(s + "/Node_Modules/pkg/index.js", "x", T0);
        files.write(s + "/src/node_modules/dep/a.js", "x", T0);
        files.write(s + "/src/deep/er/NODE_MODULES", "a file is ignored too", T0);
        files.write(s + "/src/Main.c", "int main;", T0);
        // The contents are the side's own name, 4 bytes against 5. If a pattern failed, the pair
        // would show up as different and not slip by as the same.
        files.write(s + "/src/build.TMP", s, T0);
        files.write(s + "/Thumbs.DB", s, T0);
    }
    files.write("left/src/only-left.tmp", "t", T0);
    files.write("right/src/deep/er/x.tmp", "t", T0);

    // Mixes separators on purpose: semicolon, comma, line break and spaces. The letter case of the
    // patterns differs from that of the names as well.
    ResultTree tree = compare(CompareMode::Quick, "*.TMP; Thumbs.db,\r\n node_modules");
    EXPECT_EQ(childNames(*tree.find(0)), (Names{"src"}));
    EXPECT_EQ(childNames(*itemAt(tree, "src")), (Names{"deep", "Main.c"}));
    EXPECT_EQ(childNames(*itemAt(tree, "src/deep")), (Names{"er"}));
    // All that er holds is ignored, but the folder itself remains as an empty pair.
    EXPECT_TRUE(itemAt(tree, "src/deep/er")->children.empty());
    EXPECT_EQ(tree.find(0)->status, Status::Same);
    EXPECT_EQ(tree.find(0)->summary(), (Summary{1, 0, 0, 0}));
    // Per side: src; deep, Main.c; er.
    EXPECT_EQ(progress.entries.load(), 2u * 4u);
}

// A pattern typed in one spelling drops names stored in the other, on both sides and at every depth.
TEST_F(WalkIgnore, PatternsMatchEitherSpellingOfAName)
{
    files.write("left/R\xC3\xA9sum\xC3\xA9.doc", "l", T0);
    files.write("right/Re\xCC\x81sume\xCC\x81.doc", "r", T0);
    files.write("left/sub/\xED\x95\x9C\xEA\xB8\x80", "l", T0);
    files.write("right/sub/\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB\xE1\x84\x80\xE1\x85\xB3\xE1\x86\xAF", "r", T0);
    // The plain spelling without accents must survive. Matching joins two encodings of the same
    // letter, but does not treat an accented letter as a bare one.
    files.write("left/sub/resume.doc", "kept", T0);
    files.write("right/sub/resume.doc", "kept", T0);
    // Decomposed pattern for the first pair, precomposed Hangul for the second.
    ResultTree tree = compare(CompareMode::Quick, "re\xCC\x81sume\xCC\x81.*; \xED\x95\x9C*");
    EXPECT_EQ(childNames(*tree.find(0)), (Names{"sub"}));
    EXPECT_EQ(childNames(*itemAt(tree, "sub")), (Names{"resume.doc"}));
    EXPECT_EQ(tree.find(0)->summary(), (Summary{1, 0, 0, 0}));
    // Two entries a side, sub and resume.doc. Ignored names are not counted.
    EXPECT_EQ(progress.entries.load(), 2u * 2u);
}

TEST_F(WalkIgnore, StarIgnoresEverything)
{
    files.write("left/a.txt", "left", T0);
    files.write("right/b/c.txt", "right", T0);
    // A star matches a leading dot too, unlike in a shell, so the hidden file goes as well.
    files.write("right/.hidden", "", T0);
    ResultTree tree = compare(CompareMode::Quick, "*");
    EXPECT_EQ(tree.arenaSize(), 1u);
    EXPECT_EQ(tree.find(0)->status, Status::Same);
    // With everything ignored, the result looks the same as for two empty folders: one node,
    // status same and no counts.
    EXPECT_EQ(tree.find(0)->subtreeMask, BIT_SAME);
    EXPECT_EQ(tree.find(0)->summary(), (Summary{}));
    EXPECT_EQ(progress.entries.load(), 0u);
}

TEST_F(WalkIgnore, PatternsWithSeparatorsNeverMatch)
{
#ifdef _WIN32
    GTEST_SKIP() << "A name holding \"\\\" is a path on Windows";
#endif
    // On Linux a backslash is an ordinary character, so this is one file name and not a path.
    files.write("left/a\\b.txt", "l", T0);
    files.write("right/a\\b.txt", "r", T0);
    files.write("left/sub/keep.txt", "k", T0);
    ResultTree tree = compare(CompareMode::Quick, "a\\b.txt, *\\*, sub/keep.txt, sub/*");
    EXPECT_EQ(childNames(*tree.find(0)), (Names{"sub", "a\\b.txt"}));
    EXPECT_EQ(childNames(*itemAt(tree, "sub")), (Names{"keep.txt"}));
}

// ---- roots --------------------------------------------------------------------------------------

class WalkRoots : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifdef _WIN32
        GTEST_SKIP() << "Symbolic links made by the test do not resolve under Wine; CommandTest.StartCompareMessagesInOrder checks the roots without links";
#endif
        files.mkdir("a/b");
        files.mkdir("ab");
        files.write("plain.txt", "x");
        // A second way to reach the folder a, by which the tests see whether roots are compared by
        // their text or by the folder they lead to.
        files.symlink(files.path("a"), "link-to-a");
    }

    // Hands back the outcome as it is, error included, so that refusals can be checked.
    Result<ResultTree, CompareError> run(std::string const& left, std::string const& right)
    {
        ProgressShared progress;
        return compareFolders(left, right, {}, progress);
    }

    TempTree files;
};

TEST_F(WalkRoots, RejectedPairs)
{
    struct Case {
        std::string left, right;
        CompareErrorKind kind;
        std::string path;
        std::string message;
    };
    std::string const a = files.path("a"), ab = files.path("ab"), missing = files.path("missing"),
                      plain = files.path("plain.txt"), link = files.path("link-to-a");
    // When both roots do not exist, the left one is named. A link, or a path that goes down and up
    // again, is still the same folder as its target, and nesting is refused in either direction,
    // also when it shows only after the link is followed.
    std::vector<Case> const cases = {
        {missing, ab, CompareErrorKind::NotAFolder, missing, missing + " is not a folder or cannot be opened."},
        {missing, files.path("missing-too"), CompareErrorKind::NotAFolder, missing,
            missing + " is not a folder or cannot be opened."},
        {ab, missing, CompareErrorKind::NotAFolder, missing, missing + " is not a folder or cannot be opened."},
        {plain, ab, CompareErrorKind::NotAFolder, plain, plain + " is not a folder or cannot be opened."},
        {a, link, CompareErrorKind::SameFolder, "", "Left and right are the same folder."},
        {a + "/b/..", a, CompareErrorKind::SameFolder, "", "Left and right are the same folder."},
        {a, a + "/b", CompareErrorKind::Nested, "", "One folder lies inside the other. Pick two separate folders."},
        {a + "/b", a, CompareErrorKind::Nested, "", "One folder lies inside the other. Pick two separate folders."},
        {link + "/b", a, CompareErrorKind::Nested, "", "One folder lies inside the other. Pick two separate folders."},
        {files.root(), ab, CompareErrorKind::Nested, "", "One folder lies inside the other. Pick two separate folders."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.left + " | " + c.right);
        auto outcome = run(c.left, c.right);
        ASSERT_FALSE(outcome);
        CompareError const& error = outcome.error();
        EXPECT_EQ(error.kind, c.kind);
        // A path belongs to this kind of error alone. The other kinds concern both folders and
        // name neither in their message.
        if (c.kind == CompareErrorKind::NotAFolder) {
            EXPECT_EQ(error.path, c.path);
        }
        EXPECT_EQ(describeCompareError(error), c.message);
    }
}

TEST_F(WalkRoots, AcceptedPairs)
{
    // "ab" begins with the text "a" but is not inside it; a linked spelling of a root is kept as given.
    for (auto const& [left, right] : {std::pair{files.path("a"), files.path("ab")}, std::pair{files.path("ab"), files.path("a")},
             std::pair{files.path("link-to-a"), files.path("ab")}, std::pair{files.path("a") + "/", files.path("ab")}}) {
        SCOPED_TRACE(left + " | " + right);
        auto outcome = run(left, right);
        ASSERT_TRUE(outcome);
        // The root keeps the text it was given, with the link or the closing slash, although the
        // checks look through both.
        EXPECT_EQ(outcome.value().leftRoot(), left);
        EXPECT_EQ(outcome.value().rightRoot(), right);
    }
    auto outcome = run(files.path("link-to-a"), files.path("ab"));
    ASSERT_TRUE(outcome);
    ResultTree const& tree = outcome.value();
    EXPECT_EQ(childNames(*tree.find(0)), (Names{"b"}));
    // Id 1 is the only child, b. Its path goes on through the link as the user gave it and is not
    // replaced by the link's target.
    EXPECT_EQ(tree.sidePath(1, Side::Left), files.path("link-to-a/b"));
}

TEST(WalkCancel, StopBeforeStartCancels)
{
    // Both roots exist and are separate, so the stop request is the only reason for the walk to
    // fail.
    TempTree files;
    files.write("left/a/b.txt", "1");
    files.write("right/a/b.txt", "2");
    ProgressShared progress;
    progress.requestStop();
    auto outcome = compareFolders(files.path("left"), files.path("right"), {}, progress);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, CompareErrorKind::Cancelled);
    EXPECT_EQ(describeCompareError(outcome.error()), "Comparison stopped.");
    // No entry was counted, so the stop is seen before any folder is listed.
    EXPECT_EQ(progress.entries.load(), 0u);
}

// ---- parallelism, depth and width ----------------------------------------------------------------

// A deterministic mixed tree: same, different by size, by time and by bytes, one-sided files and
// folders, case-only name differences and file-versus-folder items, three levels deep.
void writeMixedTree(TempTree& files)
{
    // A small generator with a fixed start makes the same tree on every run and platform. Unsigned
    // arithmetic wraps by definition, and the result lies between 0 and 32767. The order of the
    // calls is part of the tree: one more or one fewer changes every file after it.
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    };
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            for (int f = 0; f < 12; ++f) {
                std::string dir = "d" + std::to_string(a) + "/e" + std::to_string(b) + "/";
                std::string name = "f" + std::to_string(f) + ".dat";
                // Between 1 and 300 bytes, never empty, so the case that changes other[0] always
                // has a byte to change.
                std::string bytes(1 + next() % 300, static_cast<char>('a' + f));
                switch (next() % 9) {
                case 0:
                case 1:
                case 2:
                    files.write("left/" + dir + name, bytes, T0);
                    files.write("right/" + dir + name, bytes, T0 + 1000);
                    break;
                case 3:
                    files.write("left/" + dir + name, bytes, T0);
                    files.write("right/" + dir + name, bytes + "+", T0);
                    break;
                case 4:
                    files.write("left/" + dir + name, bytes, T0);
                    // A minute apart with equal bytes: different in quick mode, the same in
                    // content mode.
                    files.write("right/" + dir + name, bytes, T0 + 60000);
                    break;
                case 5: {
                    files.write("left/" + dir + name, bytes, T0);
                    std::string other = bytes;
                    other[0] = 'Z';
                    // f3.dat on the left faces F3.DAT on the right, with the same size and time
                    // but another first byte. Quick mode calls this the same and content mode
                    // different, the reverse of the case above.
                    files.write("right/" + dir + "F" + std::to_string(f) + ".DAT", other, T0);
                    break;
                }
                case 6:
                    files.write((next() % 2 ? "left/" : "right/") + dir + name, bytes, T0);
                    break;
                case 7:
                    files.write("left/" + dir + name, bytes, T0);
                    // Here the file's name is a folder on the right, which makes a
                    // file-versus-folder item.
                    files.write("right/" + dir + name + "/inside", bytes, T0);
                    break;
                case 8: // precomposed capital against decomposed small letter
                    files.write("left/" + dir + "\xC3\x89" + name, bytes, T0);
                    files.write("right/" + dir + "e\xCC\x81" + name, bytes, T0);
                    break;
                }
            }
    files.write("left/d1/gone/x/y.txt", "y", T0);
    files.write("right/d2/new/z.txt", "z", T0);
    // Folders named in both spellings: one pair across spellings, and one folder holding both.
    files.write("left/d3/\xC3\x9C" "bersicht/a.txt", "a", T0);
    files.write("right/d3/U\xCC\x88" "BERSICHT/a.txt", "a", T0);
    // Both sides hold both spellings, with 3 bytes in one and 5 in the other. Joining the wrong
    // folders would turn the files x into differences.
    for (char const* side : {"left/", "right/"}) {
        files.write(std::string(side) + "d0/caf\xC3\xA9/x", "nfc", T0);
        files.write(std::string(side) + "d0/cafe\xCC\x81/x", "nfd!!", T0);
    }
}

// Goes through the nodes by id, so the two trees must agree in numbering and order as well as in
// content. A different size ends the check at once, since ids past the end could not be compared.
void expectSameTree(ResultTree const& expected, ResultTree const& actual)
{
    ASSERT_EQ(actual.arenaSize(), expected.arenaSize());
    for (NodeId id = 0; id < expected.arenaSize(); ++id) {
        SCOPED_TRACE(expected.relPathOf(id));
        WalkNode const* e = expected.find(id);
        WalkNode const* a = actual.find(id);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->id, e->id);
        EXPECT_EQ(a->parent, e->parent);
        EXPECT_EQ(a->name(), e->name());
        EXPECT_EQ(a->rightName(), e->rightName());
        EXPECT_EQ(a->status, e->status);
        EXPECT_EQ(a->summary(), e->summary());
        EXPECT_EQ(a->subtreeMask, e->subtreeMask);
        EXPECT_EQ(a->left(), e->left());
        EXPECT_EQ(a->right(), e->right());
        EXPECT_EQ(a->newer, e->newer);
        EXPECT_EQ(a->error, e->error);
        EXPECT_EQ(a->children.size(), e->children.size());
    }
}

// The walk with one worker is the reference. Every other run must give the same tree with the same
// ids, whatever order the folders were finished in.
TEST(WalkParallel, OneWorkerAndManyWorkersAgree)
{
    // More workers than cores (16 below), so that a small machine interleaves the walk as a large one would.
    TempTree files;
    writeMixedTree(files);
    for (CompareMode mode : {CompareMode::Quick, CompareMode::Content}) {
        SCOPED_TRACE(std::string(modeName(mode)));
        ProgressShared serialProgress;
        // An optional, because the tree is assigned inside the function handed to withWorkers and
        // exists only after that has run.
        std::optional<ResultTree> serial;
        withWorkers(1, [&] {
            serial = compareOrThrow(files.path("left"), files.path("right"), mode, {}, serialProgress);
        });
        ASSERT_TRUE(serial);
        // The tree must be a real mix, or the comparison below proves little.
        Summary const& s = serial->find(0)->summary();
        EXPECT_GT(s.same, 20u);
        EXPECT_GT(s.different, 20u);
        EXPECT_GT(s.onlyLeft, 5u);
        EXPECT_GT(s.onlyRight, 5u);
        EXPECT_GT(serial->arenaSize(), 200u);
        WalkNode const* folder = itemAt(*serial, "d3/\xC3\x9C" "bersicht");
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(folder->status, Status::Same);
        EXPECT_EQ(folder->rightName(), "U\xCC\x88" "BERSICHT");
        for (char const* path : {"d0/caf\xC3\xA9/x", "d0/cafe\xCC\x81/x"}) {
            WalkNode const* x = itemAt(*serial, path);
            ASSERT_NE(x, nullptr);
            EXPECT_EQ(x->status, Status::Same);
        }

        // 0 means no call to withWorkers, so the walk uses its usual number of workers.
        for (int workers : {0, 4, 16}) {
            SCOPED_TRACE(workers);
            ProgressShared progress;
            std::optional<ResultTree> parallel;
            auto run = [&] { parallel = compareOrThrow(files.path("left"), files.path("right"), mode, {}, progress); };
            if (workers == 0)
                run();
            else
                withWorkers(workers, run);
            expectSameTree(*serial, *parallel);
            // The counters are shared by all workers. Equal totals show that no folder was listed
            // twice and no count was lost.
            EXPECT_EQ(progress.entries.load(), serialProgress.entries.load());
            EXPECT_EQ(progress.bytesCompared.load(), serialProgress.bytesCompared.load());
        }
    }
}

class WalkShape : public CompareSides {
protected:
    void SetUp() override
    {
#ifdef _WIN32
        GTEST_SKIP() << "Under Wine every file created scans its folder (case-insensitive lookup), so these fixtures alone take many minutes";
#endif
    }
};

TEST_F(WalkShape, VeryDeepTree)
{
    // 3000 levels of "d/" make 6000 characters, more than the 4096 that Linux accepts for one
    // path. The deepest files cannot be reached by their full path in one call, only step by step
    // from folder to folder.
    constexpr int DEPTH = 3000;
    std::string chain;
    for (int i = 0; i < DEPTH; ++i)
        chain += "d/";
    files.write("left/" + chain + "f", "1", T0);
    files.write("right/" + chain + "f", "2", T0);
    files.write("left/" + chain + "same", "equal", T0);
    files.write("right/" + chain + "same", "equal", T0);
    files.write("left/" + chain + "lonely", "", T0);
    ASSERT_GT(files.path("left/" + chain + "f").size(), 4096u);

    // "1" and "2" have the same size and time, so only content mode finds the difference, and it
    // has to open the files at the very bottom for that.
    ResultTree tree = compare(CompareMode::Content);
    EXPECT_EQ(tree.arenaSize(), 1u + DEPTH + 3u);
    EXPECT_EQ(tree.find(0)->summary(), (Summary{1, 1, 1, 0}));
    EXPECT_EQ(tree.find(0)->status, Status::Different);

    WalkNode const* node = tree.find(0);
    // Goes down one level at a time. The checks stop the test at the first bad level, since the
    // next step relies on there being a child. One different file at the bottom marks all 3000
    // folders as different.
    for (int depth = 0; depth < DEPTH; ++depth) {
        ASSERT_EQ(node->children.size(), 1u) << "at depth " << depth;
        node = &node->children.front();
        ASSERT_EQ(node->name(), "d");
        ASSERT_EQ(node->status, Status::Different);
        ASSERT_FALSE(node->error) << "at depth " << depth;
    }
    EXPECT_EQ(childNames(*node), (Names{"f", "lonely", "same"}));
    WalkNode const& f = node->children[0];
    EXPECT_EQ(f.status, Status::Different);
    EXPECT_FALSE(f.error);
    EXPECT_EQ(node->children[1].status, Status::OnlyLeft);
    EXPECT_EQ(node->children[2].status, Status::Same);
    EXPECT_FALSE(node->children[2].error);
    EXPECT_EQ(tree.relPathOf(f.id), chain + "f");
    EXPECT_EQ(tree.sidePath(f.id, Side::Right), files.path("right/" + chain + "f"));
    // f has 1 byte and same has 5, on both sides. lonely has no partner and is not read.
    EXPECT_EQ(progress.bytesCompared.load(), 2u * (1 + 5));
}

TEST_F(WalkShape, VeryWideFolder)
{
    constexpr int WIDTH = 100000;
    std::vector<std::string> names;
    names.reserve(WIDTH);
    for (int i = 0; i < WIDTH; ++i) {
        char name[16];
        // Zeros in front make the text order equal to the number order, so the names in the order
        // written can be compared with the sorted children. Seven characters and the closing zero
        // fit in the 16.
        std::snprintf(name, sizeof name, "f%06d", i);
        names.emplace_back(name);
        // Written in pairs, so that twins are far closer in time than the tolerance.
        files.write("left/" + names.back(), "");
        files.write("right/" + names.back(), "");
    }
    ResultTree tree = compare(CompareMode::Quick);
    WalkNode const* root = tree.find(0);
    EXPECT_EQ(tree.arenaSize(), 1u + WIDTH);
    EXPECT_EQ(root->status, Status::Same);
    EXPECT_EQ(root->summary(), (Summary{WIDTH, 0, 0, 0}));
    EXPECT_EQ(childNames(*root), names);
    // One entry a side for each name, 200000 in all.
    EXPECT_EQ(progress.entries.load(), 2u * WIDTH);
}

// ---- unreadable entries (run without privileges) ---------------------------------------------------

class WalkUnreadable : public CompareSides {
protected:
    void SetUp() override
    {
#ifdef _WIN32
        GTEST_SKIP() << "POSIX modes (unreadable files and folders) have no Windows counterpart";
#endif
    }
};

TEST_F(WalkUnreadable, FolderUnreadableOnOneSide)
{
    if (test::delegatedToUnprivilegedRun())
        return;
    files.write("left/locked/hidden.txt", "h", T0);
    files.write("right/locked/r1.txt", "one", T0);
    files.write("right/locked/sub/r2.txt", "two", T0);
    files.write("left/open.txt", "o", T0);
    files.write("right/open.txt", "o", T0);
    files.chmod("left/locked", 0);

    ResultTree tree = compare(CompareMode::Quick);
    WalkNode const* locked = itemAt(tree, "locked");
    ASSERT_NE(locked, nullptr);
    EXPECT_TRUE(locked->error);
    EXPECT_EQ(locked->error, ItemError::on(Side::Left, EACCES));
    EXPECT_EQ(locked->status, Status::Different);
    // The unreadable folder itself counts as one difference. The two right-only items are r1.txt
    // and sub, the latter one item with all it holds.
    EXPECT_EQ(locked->summary(), (Summary{0, 1, 0, 2}));
    EXPECT_EQ(childNames(*locked), (Names{"sub", "r1.txt"}));
    for (WalkNode const& child : locked->children)
        EXPECT_EQ(child.status, Status::OnlyRight);
    EXPECT_EQ(itemAt(tree, "locked/sub")->summary(), (Summary{0, 0, 0, 1}));
    // Nothing could be listed on the left, so its size is 0, not unknown. hidden.txt appears
    // nowhere in the tree.
    EXPECT_EQ(locked->left()->size, 0u);
    EXPECT_EQ(locked->right()->size, 6u);
    EXPECT_EQ(itemAt(tree, "open.txt")->status, Status::Same);
    // The error stays with the folder it belongs to. The root shows only its effect, in the
    // counts.
    EXPECT_FALSE(tree.find(0)->error);
    EXPECT_EQ(tree.find(0)->summary(), (Summary{1, 1, 0, 2}));
}

// A folder that could not be opened from its parent (here a link put in its place) lists nothing on
// that side, and the item keeps the open's reason.
TEST_F(WalkUnreadable, FolderThatCouldNotBeOpenedKeepsWhy)
{
    files.mkdir("elsewhere");
    files.write("elsewhere/planted.txt", "p", T0);
    files.symlink(files.path("elsewhere"), "left/sub");
    files.write("right/sub/r.txt", "r", T0);
    auto leftParent = platform::Folder::openRoot(files.path("left"));
    auto rightSub = platform::Folder::openRoot(files.path("right/sub"));
    ASSERT_TRUE(leftParent && rightSub);
    // The link leads to a folder that could be read, but opening a child from its parent does not
    // follow it. The failure and its code are what the walk is given below.
    auto opened = leftParent.value().openChild("sub");
    ASSERT_FALSE(opened);
    ASSERT_NE(opened.error().code, 0);

    // A node set up by hand as a pair of folders, because this test enters the walk below the
    // point where a parent would have made it.
    WalkNode node;
    node.setSide(Side::Left, EntryMeta{T0, 0, true});
    node.setSide(Side::Right, EntryMeta{T0, 0, true});
    // The left side has no open folder, only the code of the failure. The right folder is moved
    // into a shared pointer, so rightSub must not be used after this.
    walkOpenFolders(OpenSide{files.path("left/sub"), nullptr, opened.error().code},
        OpenSide{files.path("right/sub"), std::make_shared<platform::Folder const>(std::move(rightSub.value())), 0}, node,
        {}, progress);
    EXPECT_TRUE(node.error);
    EXPECT_EQ(node.error, ItemError::on(Side::Left, opened.error().code));
    // planted.txt is not listed: with no open folder the walk does not try the path again, which
    // would lead through the link.
    EXPECT_EQ(childNames(node), (Names{"r.txt"}));
    EXPECT_EQ(node.children[0].status, Status::OnlyRight);
    EXPECT_EQ(node.status, Status::Different);
    EXPECT_EQ(node.summary(), (Summary{0, 1, 0, 1}));
}

// Every way an item can be unreadable keeps which side failed and why, and says so in its view.
TEST_F(WalkUnreadable, EachSideKeepsItsReason)
{
    if (test::delegatedToUnprivilegedRun())
        return;
    // Folders on both sides hold one file each, so what the readable side holds shows as one-sided.
    for (char const* name : {"lockedLeft", "lockedRight", "lockedBoth"}) {
        files.write(std::string("left/") + name + "/l.txt", "l", T0);
        files.write(std::string("right/") + name + "/r.txt", "rr", T0);
    }
    files.write("left/lonelyLeft/x.txt", "x", T0);
    files.write("right/lonelyRight/x.txt", "x", T0);
    for (char const* name : {"fileLeft.bin", "fileRight.bin", "fileBoth.bin"}) {
        files.write(std::string("left/") + name, "same bytes", T0);
        files.write(std::string("right/") + name, "same bytes", T0);
    }
    // Runs after all the writes, because locked folders take no new files. The list covers folders
    // and files, on one side, on both, and without a partner.
    for (char const* path : {"left/lockedLeft", "right/lockedRight", "left/lockedBoth", "right/lockedBoth",
             "left/lonelyLeft", "right/lonelyRight", "left/fileLeft.bin", "right/fileRight.bin", "left/fileBoth.bin",
             "right/fileBoth.bin"})
        files.chmod(path, 0);

    struct Case {
        char const* path;
        ItemError error;
        Status status;
        Summary summary;
        Names children;
        char const* text;
    };
    ItemError const left = ItemError::on(Side::Left, EACCES);
    ItemError const right = ItemError::on(Side::Right, EACCES);
    // A locked pair is one difference plus whatever the readable side holds: for lockedLeft that
    // is r.txt, only on the right. With both sides locked nothing can be listed. A folder without
    // a partner keeps its one-sided status and count, and only its error tells that it could not
    // be read.
    Case const cases[] = {
        {"lockedLeft", left, Status::Different, {0, 1, 0, 1}, {"r.txt"}, "The left folder could not be read: Permission denied"},
        {"lockedRight", right, Status::Different, {0, 1, 1, 0}, {"l.txt"}, "The right folder could not be read: Permission denied"},
        {"lockedBoth", left | right, Status::Different, {0, 1, 0, 0}, {}, "Neither folder could be read: Permission denied"},
        {"lonelyLeft", left, Status::OnlyLeft, {0, 0, 1, 0}, {}, "The left folder could not be read: Permission denied"},
        {"lonelyRight", right, Status::OnlyRight, {0, 0, 0, 1}, {}, "The right folder could not be read: Permission denied"},
        {"fileLeft.bin", left, Status::Different, {0, 1, 0, 0}, {}, "The left file could not be read: Permission denied"},
        {"fileRight.bin", right, Status::Different, {0, 1, 0, 0}, {}, "The right file could not be read: Permission denied"},
        {"fileBoth.bin", left | right, Status::Different, {0, 1, 0, 0}, {}, "Neither file could be read: Permission denied"},
    };
    ResultTree tree = compare(CompareMode::Content);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        WalkNode const* item = itemAt(tree, c.path);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->error, c.error);
        EXPECT_EQ(item->status, c.status);
        EXPECT_EQ(item->summary(), c.summary);
        EXPECT_EQ(childNames(*item), c.children);
        auto view = tree.nodeView(item->id, FILTER_ALL);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->error, c.error);
        EXPECT_EQ(view->errorText, c.text);
    }
    EXPECT_FALSE(tree.find(0)->error);
    EXPECT_EQ(tree.nodeView(0, FILTER_ALL)->errorText, "");
    // A file found inside a folder with an error has none of its own.
    EXPECT_EQ(tree.nodeView(itemAt(tree, "lockedLeft/r.txt")->id, FILTER_ALL)->errorText, "");
}

// A refresh learns again which sides can be read: a side that became unreadable is named, one that
// became readable again is cleared, and the other side's reason is not carried over.
TEST_F(WalkUnreadable, RefreshKeepsEachSidesReason)
{
    if (test::delegatedToUnprivilegedRun())
        return;
    files.write("left/box/a.txt", "a", T0);
    files.write("right/box/a.txt", "a", T0);
    files.write("left/box/f.bin", "same bytes", T0);
    files.write("right/box/f.bin", "same bytes", T0);
    ResultTree tree = compare(CompareMode::Content);
    ASSERT_FALSE(itemAt(tree, "box")->error);

    struct Step {
        char const* name;
        std::vector<std::pair<char const*, unsigned>> modes;
        bool fromRoot; // the root above the box is refreshed, else the box itself
        ItemError boxError;
        ItemError fileError; // f.bin's, when it is still an item of the box
        Summary rootSummary;
    };
    ItemError const left = ItemError::on(Side::Left, EACCES);
    ItemError const right = ItemError::on(Side::Right, EACCES);
    // The modes add up from step to step. In the third step the left folder opens again but the
    // right one is still locked, so both files show as left-only and only the right side's reason
    // remains. In the fourth the folders agree again, and the failure moves from the box to f.bin.
    Step const steps[] = {
        {"left folder locked", {{"left/box", 0}}, false, left, {}, {0, 1, 0, 2}},
        {"both folders locked", {{"right/box", 0}}, false, left | right, {}, {0, 1, 0, 0}},
        {"left folder open again, from the root", {{"left/box", 0755}}, true, right, {}, {0, 1, 2, 0}},
        {"right folder open, right file locked", {{"right/box", 0755}, {"right/box/f.bin", 0}}, false, {}, right, {1, 1, 0, 0}},
        {"both files locked", {{"left/box/f.bin", 0}}, true, {}, left | right, {1, 1, 0, 0}},
        {"all open", {{"left/box/f.bin", 0644}, {"right/box/f.bin", 0644}}, false, {}, {}, {2, 0, 0, 0}},
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.name);
        for (auto const& [path, mode] : step.modes)
            files.chmod(path, mode);
        // The id is looked up anew for each step, as a refresh changes the tree that the last id
        // came from.
        auto root = refreshSubtrees(tree, {step.fromRoot ? NodeId(0) : itemAt(tree, "box")->id});
        ASSERT_TRUE(root);
        EXPECT_EQ(root->summary, step.rootSummary);
        WalkNode const* item = itemAt(tree, "box");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->error, step.boxError);
        EXPECT_EQ(item->status, step.boxError || step.fileError ? Status::Different : Status::Same);
        // While a folder is locked, f.bin has one side or does not exist at all, so there is no
        // pair to check. That is allowed only in steps that expect the box itself to have failed.
        if (WalkNode const* file = itemAt(tree, "box/f.bin"); file && file->sides.has(Side::Left) && file->sides.has(Side::Right))
            EXPECT_EQ(file->error, step.fileError);
        else
            EXPECT_TRUE(step.boxError) << "f.bin lost a side though both folders could be read";
    }
}

TEST_F(WalkUnreadable, UnreadableFileInContentMode)
{
    if (test::delegatedToUnprivilegedRun())
        return;
    files.write("left/a/locked.bin", "same bytes", T0);
    files.write("right/a/locked.bin", "same bytes", T0);
    files.write("left/a/after.bin", "equal", T0);
    files.write("right/a/after.bin", "equal", T0);
    files.write("left/z/later.bin", "12", T0);
    files.write("right/z/later.bin", "13", T0);
    // Only the left file is locked. The others, one in the same folder and one in a later folder,
    // must still be compared as usual.
    files.chmod("left/a/locked.bin", 0);

    ResultTree tree = compare(CompareMode::Content);
    WalkNode const* locked = itemAt(tree, "a/locked.bin");
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked->status, Status::Different);
    EXPECT_TRUE(locked->error);
    EXPECT_EQ(locked->error, ItemError::on(Side::Left, EACCES));
    // The size comes from listing the folder, which works without the right to read the file.
    EXPECT_EQ(locked->left()->size, 10u);
    EXPECT_EQ(itemAt(tree, "a/after.bin")->status, Status::Same);
    EXPECT_FALSE(itemAt(tree, "a/after.bin")->error);
    EXPECT_EQ(itemAt(tree, "z/later.bin")->status, Status::Different);
    EXPECT_FALSE(itemAt(tree, "z/later.bin")->error);
    EXPECT_FALSE(itemAt(tree, "a")->error);
    EXPECT_EQ(itemAt(tree, "a")->summary(), (Summary{1, 1, 0, 0}));
    EXPECT_EQ(tree.find(0)->summary(), (Summary{1, 2, 0, 0}));
    // after.bin has 5 bytes and later.bin 2, on both sides. The locked pair adds nothing, not even
    // for the side that could be read.
    EXPECT_EQ(progress.bytesCompared.load(), 2u * (5 + 2));
}

}
