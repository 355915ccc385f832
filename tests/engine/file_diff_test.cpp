/*
 * Checks the line diff of two files by comparing small pairs with exact expected output and by
 * applying the hunks to the left lines to see whether the right lines come out. The in-memory
 * tests go through diffOf, which turns a failed diff into a test failure; render and sideNames
 * then flatten the result into text, while applyHunks replays it against lines split by linesOf.
 * The case table serves both kinds of check, and random edits and a large real header add inputs
 * with no hand-written expectation. The fixture tests at the end write files into a temporary tree
 * and read them by root and relative path, covering refused paths, mounts, the size limit and
 * cancelling.
 */
#include "engine/file_diff.h"

#include "support/mounts.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace foldmatch;
using namespace foldmatch::engine;
using namespace std::string_literals;

namespace {

// The hunks in a compact unified form: "@@ -1,2 +1,2 @@" per hunk, then a line per line: ' ', '-' or
// '+', the text, and the change ranges as "[start,length]" after a '|'.
std::string render(std::vector<DiffHunk> const& hunks)
{
    std::string out;
    for (auto const& h : hunks) {
        out += "@@ -" + std::to_string(h.leftStart) + "," + std::to_string(h.leftCount) + " +"
            + std::to_string(h.rightStart) + "," + std::to_string(h.rightCount) + " @@\n";
        for (auto const& l : h.lines) {
            out += l.kind == DiffLineKind::Same ? ' ' : l.kind == DiffLineKind::Left ? '-' : '+';
            out += l.text;
            // A line without ranges ends bare, so an expected text with no '|' also asserts that
            // no change range was reported for that line.
            if (!l.changes.empty()) {
                out += '|';
                for (auto const& c : l.changes)
                    out += "[" + std::to_string(c.start) + "," + std::to_string(c.length) + "]";
            }
            out += '\n';
        }
    }
    return out;
}

// Joins size, line count, encoding and line end with blanks. A value the diff did not determine
// becomes "-", which keeps it apart from a real zero: an empty file gives "0 0 UTF-8 none", a
// binary one of four bytes "4 - - -".
std::string sideNames(FileSide const& s)
{
    std::string out = std::to_string(s.size);
    out += " " + (s.lines ? std::to_string(*s.lines) : std::string("-"));
    out += " " + std::string(s.encoding ? encodingName(*s.encoding) : "-");
    out += " " + std::string(s.eol ? lineEndsName(*s.eol) : "-");
    return out;
}

// The lines of UTF-8 text, each ending at LF, CR LF or a lone CR.
std::vector<std::string> linesOf(std::string_view text)
{
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            // The LF of a CR LF pair is skipped here, so the pair ends one line and not two. The
            // bound is tested first because a CR may be the last byte of the text.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            lines.push_back(current);
            current.clear();
        } else {
            current += text[i];
        }
    }
    // Text after the last line end counts as a line, but a final line end does not open an empty
    // one: "a\nb" and "a\nb\n" both give two lines.
    if (!current.empty())
        lines.push_back(current);
    return lines;
}

// Applies the hunks to `left` as patch(1) would, checking every context and removed line on the way.
std::vector<std::string> applyHunks(std::vector<std::string> const& left, std::vector<DiffHunk> const& hunks)
{
    // The checks in this function are EXPECTs because it returns a value, which ASSERT does not
    // allow. The code below therefore has to stay within bounds even when a hunk is wrong.
    std::vector<std::string> out;
    std::size_t next = 0; // index into left of the first line not yet copied
    for (auto const& h : hunks) {
        // Start lines count from 1, so a hunk with left lines begins at index leftStart - 1. With
        // no left lines, leftStart names the line the insertion follows, which is already the
        // index to stop at: "-2,0" copies two lines and then inserts.
        std::size_t first = h.leftCount == 0 ? h.leftStart : h.leftStart - 1;
        EXPECT_GE(first, next) << "hunks out of order";
        EXPECT_LE(first, left.size());
        // Copies the unchanged lines between the previous hunk and this one. The second bound
        // keeps a start beyond the file from reading past the end of left.
        while (next < first && next < left.size())
            out.push_back(left[next++]);
        std::uint64_t seenLeft = 0, seenRight = 0;
        for (auto const& l : h.lines) {
            // A Same line passes both this test and the next, so it consumes a left line and is
            // also written out; a Left line is only consumed and a Right line only written.
            if (l.kind != DiffLineKind::Right) {
                EXPECT_LT(next, left.size());
                if (next < left.size()) {
                    EXPECT_EQ(left[next], l.text) << "at left line " << next + 1;
                }
                // Advances even past the end of left, so the counts stay true to the hunk. The
                // later loops compare with '<' and simply copy nothing then.
                ++next;
                ++seenLeft;
            }
            if (l.kind != DiffLineKind::Left) {
                out.push_back(l.text);
                ++seenRight;
            }
        }
        // The header counts must agree with the lines the hunk really carries; the rebuilt text
        // alone would not reveal a wrong header.
        EXPECT_EQ(seenLeft, h.leftCount);
        EXPECT_EQ(seenRight, h.rightCount);
        // The right start follows the same rule as the left one. For "-2,0 +3,1", out holds three
        // lines after the hunk, one of them from the hunk, and 3 - 1 equals the start index 3 - 1.
        std::uint64_t rightFirst = h.rightCount == 0 ? h.rightStart : h.rightStart - 1;
        EXPECT_EQ(out.size() - seenRight, rightFirst) << "right start of a hunk";
    }
    while (next < left.size())
        out.push_back(left[next++]);
    return out;
}

// Counts removed plus added lines. Context lines are in both leftCount and rightCount, so each is
// taken off twice: "-2,7 +2,7" with six context lines gives 14 - 12 = 2.
std::size_t changedLines(std::vector<DiffHunk> const& hunks)
{
    std::size_t n = 0;
    for (auto const& h : hunks)
        n += h.leftCount + h.rightCount - 2 * std::count_if(h.lines.begin(), h.lines.end(), [](DiffLine const& l) {
            return l.kind == DiffLineKind::Same;
        });
    return n;
}

// Encodes code units as bytes behind a byte-order mark. U+00E9 becomes 00 E9 in big-endian order
// and E9 00 in little-endian; a character beyond U+FFFF arrives as two units and takes four bytes.
std::string utf16(std::u16string_view text, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

// A failed diff is recorded as a test failure and an empty FileDiff is returned, so the caller's
// comparisons still run and its loop goes on to the next case.
FileDiff diffOf(std::string_view left, std::string_view right, std::uint32_t context)
{
    auto d = diffContents(left, right, context);
    if (!d)
        ADD_FAILURE() << d.error().message;
    return d ? std::move(d).value() : FileDiff{};
}

struct Case {
    std::string name;
    std::string left, right;
    // Zero-based offset in the raw bytes, byte-order mark included, and empty when the files are
    // equal. When one file is a prefix of the other it is the shorter size: 4 for "a\nb\n" against
    // "a\nb\nc\n".
    std::optional<std::uint64_t> firstDifference;
    bool binary;
    std::string leftSide, rightSide; // size lines encoding eol
    // Empty does not mean equal bytes: files that differ only in line ends, byte-order mark or
    // encoding have a first difference but no hunks, and neither do binary files.
    std::string hunks;               // rendered
    std::uint32_t context = DEFAULT_DIFF_CONTEXT;
};

// Shared by the exact comparison and the rebuild test, so a row added here is checked by both
// unless the rebuild test's filter skips it.
std::vector<Case> const& cases()
{
    // Change ranges count UTF-16 code units from the start of the line: in "keep foo bar" the
    // range [5,7] is "foo bar", and the emoji before " a" counts as two, which puts the 'a' at 3.
    // Rows containing a NUL need the s suffix, since a plain literal would end at it.
    static std::vector<Case> const all = {
        {"equal", "a\nb\n", "a\nb\n", std::nullopt, false, "4 2 UTF-8 LF", "4 2 UTF-8 LF", ""},
        {"prefix", "a\nb\n", "a\nb\nc\n", 4, false, "4 2 UTF-8 LF", "6 3 UTF-8 LF", "@@ -2,0 +3,1 @@\n+c\n", 0},
        {"prefix with context", "a\nb\n", "a\nb\nc\n", 4, false, "4 2 UTF-8 LF", "6 3 UTF-8 LF",
            "@@ -1,2 +1,3 @@\n a\n b\n+c\n"},
        {"one line changed", "l1\nl2\nl3\nl4\nthe old word\nl6\nl7\nl8\nl9\n",
            "l1\nl2\nl3\nl4\nthe new red word\nl6\nl7\nl8\nl9\n", 16, false, "37 9 UTF-8 LF", "41 9 UTF-8 LF",
            "@@ -2,7 +2,7 @@\n l2\n l3\n l4\n-the old word|[4,3]\n+the new red word|[4,7]\n l6\n l7\n l8\n"},
        {"changed words joined across a blank", "keep foo bar\n", "keep baz qux\n", 5, false, "13 1 UTF-8 LF",
            "13 1 UTF-8 LF", "@@ -1,1 +1,1 @@\n-keep foo bar|[5,7]\n+keep baz qux|[5,7]\n"},
        {"separate words, unpaired line bare", "x = f(a, b);\n", "x = g(c, d);\ny = 0;\n", 4, false,
            "13 1 UTF-8 LF", "20 2 UTF-8 LF",
            "@@ -1,1 +1,2 @@\n-x = f(a, b);|[4,1][6,1][9,1]\n+x = g(c, d);|[4,1][6,1][9,1]\n+y = 0;\n"},
        {"insertion at the top", "b\n", "a\nb\n", 0, false, "2 1 UTF-8 LF", "4 2 UTF-8 LF", "@@ -0,0 +1,1 @@\n+a\n", 0},
        {"moved block", "int a()\n{\n    return 1;\n}\nint b()\n{\n    return 2;\n}\nint c()\n{\n    return 3;\n}\n",
            "int b()\n{\n    return 2;\n}\nint c()\n{\n    return 3;\n}\nint a()\n{\n    return 1;\n}\n", 4, false,
            "78 12 UTF-8 LF", "78 12 UTF-8 LF",
            "@@ -1,4 +0,0 @@\n-int a()\n-{\n-    return 1;\n-}\n@@ -12,0 +9,4 @@\n+int a()\n+{\n+    return 1;\n+}\n", 0},
        {"CRLF against LF", "a\r\nb\r\n", "a\nb\n", 1, false, "6 2 UTF-8 CRLF", "4 2 UTF-8 LF", ""},
        {"CR line ends", "a\rb\rc\r", "a\rB\rc\r", 2, false, "6 3 UTF-8 CR", "6 3 UTF-8 CR",
            "@@ -1,3 +1,3 @@\n a\n-b|[0,1]\n+B|[0,1]\n c\n"},
        {"mixed line ends", "a\nb\r\nc\rd", "a\nb\r\nc\rd", std::nullopt, false, "8 4 UTF-8 mixed", "8 4 UTF-8 mixed", ""},
        {"no final line end", "a\nb", "a\nb\n", 3, false, "3 2 UTF-8 LF", "4 2 UTF-8 LF", ""},
        {"no final line end, last line changed", "a\nb", "a\nc", 2, false, "3 2 UTF-8 LF", "3 2 UTF-8 LF",
            "@@ -1,2 +1,2 @@\n a\n-b|[0,1]\n+c|[0,1]\n"},
        {"single line without end", "abc", "abc", std::nullopt, false, "3 1 UTF-8 none", "3 1 UTF-8 none", ""},
        {"UTF-8 byte-order mark is not text", "\xEF\xBB\xBFon\n", "on\n", 0, false, "6 1 UTF-8 LF", "3 1 UTF-8 LF", ""},
        {"UTF-16LE against UTF-8", utf16(u"\U0001F600 a\r\n", false), "\xF0\x9F\x98\x80 b\r\n", 0, false,
            "14 1 UTF-16LE CRLF", "8 1 UTF-8 CRLF",
            "@@ -1,1 +1,1 @@\n-\xF0\x9F\x98\x80 a|[3,1]\n+\xF0\x9F\x98\x80 b|[3,1]\n"},
        {"UTF-16BE", utf16(u"caf\u00E9\nx\n", true), utf16(u"caf\u00E9\ny\n", true), 13, false,
            "16 2 UTF-16BE LF", "16 2 UTF-16BE LF", "@@ -1,2 +1,2 @@\n caf\xC3\xA9\n-x|[0,1]\n+y|[0,1]\n"},
        {"UTF-16 of odd length is binary", utf16(u"ab", false) + "x", utf16(u"ab", false), 6, true, "7 - - -",
            "6 1 UTF-16LE none", ""},
        {"Latin-1", "caf\xE9 1\n", "caf\xE9 2\n", 5, false, "7 1 Latin-1 LF", "7 1 Latin-1 LF",
            "@@ -1,1 +1,1 @@\n-caf\xC3\xA9 1|[5,1]\n+caf\xC3\xA9 2|[5,1]\n"},
        {"Latin-1 against UTF-8 of the same text", "caf\xE9\n", "caf\xC3\xA9\n", 3, false, "5 1 Latin-1 LF",
            "6 1 UTF-8 LF", ""},
        {"binary by a NUL byte", "a\0b\n"s, "a\0c\n"s, 2, true, "4 - - -", "4 - - -", ""},
        {"binary by control bytes in a non-UTF-8 file", "\x01\x02\xFF\n", "text\n", 0, true, "4 - - -",
            "5 1 UTF-8 LF", ""},
        {"empty against non-empty", "", "x\n", 0, false, "0 0 UTF-8 none", "2 1 UTF-8 LF", "@@ -0,0 +1,1 @@\n+x\n"},
        {"whole files", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "1\n2\n3\n4\n5\n6\n7\n8\n9\nten\n", 18, false,
            "21 10 UTF-8 LF", "22 10 UTF-8 LF",
            "@@ -1,10 +1,10 @@\n 1\n 2\n 3\n 4\n 5\n 6\n 7\n 8\n 9\n-10|[0,2]\n+ten|[0,3]\n", MAX_DIFF_CONTEXT},
        {"one hunk when the gap is twice the context", "a\n1\n2\nb\n", "A\n1\n2\nB\n", 0, false, "8 4 UTF-8 LF",
            "8 4 UTF-8 LF", "@@ -1,4 +1,4 @@\n-a|[0,1]\n+A|[0,1]\n 1\n 2\n-b|[0,1]\n+B|[0,1]\n", 1},
        {"two hunks when the gap is one more", "a\n1\n2\n3\nb\n", "A\n1\n2\n3\nB\n", 0, false, "10 5 UTF-8 LF",
            "10 5 UTF-8 LF", "@@ -1,2 +1,2 @@\n-a|[0,1]\n+A|[0,1]\n 1\n@@ -4,2 +4,2 @@\n 3\n-b|[0,1]\n+B|[0,1]\n", 1},
        {"removal at the end", "a\nb\nc\n", "a\nb\n", 4, false, "6 3 UTF-8 LF", "4 2 UTF-8 LF",
            "@@ -3,1 +2,0 @@\n-c\n", 0},
        {"two hunks when far apart", "a\n1\n2\n3\n4\n5\n6\n7\nb\n", "A\n1\n2\n3\n4\n5\n6\n7\nB\n", 0, false,
            "18 9 UTF-8 LF", "18 9 UTF-8 LF",
            "@@ -1,2 +1,2 @@\n-a|[0,1]\n+A|[0,1]\n 1\n@@ -8,2 +8,2 @@\n 7\n-b|[0,1]\n+B|[0,1]\n", 1},
    };
    return all;
}

}

// Compares every field with the table. These are EXPECTs, so one wrong case still shows all its
// mismatches and does not hide the cases after it.
TEST(FileDiff, SmallPairs)
{
    for (auto const& c : cases()) {
        SCOPED_TRACE(c.name);
        FileDiff d = diffOf(c.left, c.right, c.context);
        EXPECT_EQ(d.firstDifference, c.firstDifference);
        EXPECT_EQ(d.binary, c.binary);
        EXPECT_FALSE(d.truncated);
        EXPECT_EQ(sideNames(d.left), c.leftSide);
        EXPECT_EQ(sideNames(d.right), c.rightSide);
        EXPECT_EQ(render(d.hunks), c.hunks);
    }
}

// Lines of minified files are not cut into tokens: one range between the common start and end, on whole
// characters, in UTF-16 code units.
TEST(FileDiff, LongLinesShowOneRange)
{
    struct Long {
        std::string name, leftMiddle, rightMiddle;
        std::uint32_t leftLength, rightLength;
    };
    // The first two pairs share their leading bytes, so a byte-wise common start would run into
    // the character. Taking C3 A9 against C3 BC, the bytes agree up to 200001, yet the range has
    // to start at 200000 and cover the whole character.
    std::vector<Long> const longs = {
        {"two-byte characters differing in their last byte", "\xC3\xA9", "\xC3\xBC", 1, 1},
        {"four-byte characters: two units each", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", 2, 2},
        {"an insertion", "", "xyz", 0, 3},
    };
    std::string const head(200000, 'a'), tail(100000, 'b');
    for (auto const& c : longs) {
        SCOPED_TRACE(c.name);
        FileDiff d = diffOf("x\n" + head + c.leftMiddle + tail + "\n", "x\n" + head + c.rightMiddle + tail + "\n", 0);
        ASSERT_EQ(d.hunks.size(), 1u);
        ASSERT_EQ(d.hunks[0].lines.size(), 2u);
        // An empty middle means nothing of that side changed, which is expressed by no range at
        // all, not by one of length 0.
        auto expected = [&](std::uint32_t length) {
            return length ? std::vector<ChangeRange>{{200000, length}} : std::vector<ChangeRange>{};
        };
        EXPECT_EQ(d.hunks[0].lines[0].changes, expected(c.leftLength));
        EXPECT_EQ(d.hunks[0].lines[1].changes, expected(c.rightLength));
    }
}

// Every text case, both ways round and with several contexts: the hunks turn the left lines into the
// right ones.
TEST(FileDiff, HunksRebuildTheRightLines)
{
    for (auto const& c : cases()) {
        // The hunks hold UTF-8 text whatever the files' encoding, so raw UTF-16 or Latin-1 lines
        // would not match them. Latin-1 has no mark in its bytes, so those cases are recognised by
        // their name, and new ones have to begin the same way.
        if (c.binary || c.left.starts_with("\xFF\xFE") || c.left.starts_with("\xFE\xFF") || c.name.starts_with("Latin-1"))
            continue; // linesOf reads UTF-8 only
        for (std::uint32_t context : {0u, 1u, 3u, MAX_DIFF_CONTEXT}) {
            for (bool swap : {false, true}) {
                SCOPED_TRACE(c.name + " context " + std::to_string(context) + (swap ? " swapped" : ""));
                std::string const& l = swap ? c.right : c.left;
                std::string const& r = swap ? c.left : c.right;
                std::string_view lv = l, rv = r;
                // The diff is given the file with its mark but leaves the mark out of the line
                // text; linesOf would keep it in the first line, so it is removed from the
                // expected side only.
                if (lv.starts_with("\xEF\xBB\xBF")) lv.remove_prefix(3);
                if (rv.starts_with("\xEF\xBB\xBF")) rv.remove_prefix(3);
                FileDiff d = diffOf(l, r, context);
                EXPECT_EQ(applyHunks(linesOf(lv), d.hunks), linesOf(rv));
            }
        }
    }
}

// Random files over a few distinct lines (so that most lines repeat, the hard case for anchoring on
// unique lines), edited at random: the hunks rebuild the edited file at every context.
TEST(FileDiff, RandomEditsRebuild)
{
    // A fixed seed makes each run produce the same files, so a round named in a failure can be
    // repeated.
    std::uint64_t seed = 12345;
    // A linear congruential step that relies on unsigned wrap-around. The result comes from the
    // high bits, because the low ones repeat after short periods. The bound must not be zero.
    auto next = [&](std::uint64_t bound) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % bound;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> left;
        // From 0 to 59 lines, so an empty left file can occur as well. Three lines in four come
        // from just five texts.
        std::size_t n = next(60);
        for (std::size_t i = 0; i < n; ++i)
            left.push_back(next(4) == 0 ? "unique " + std::to_string(next(1000)) : "line " + std::to_string(next(5)));
        std::vector<std::string> right = left;
        for (std::size_t e = next(6); e > 0; --e) {
            // May equal the size, which means the end: an insertion then appends, while a removal
            // or replacement does nothing.
            std::size_t at = right.empty() ? 0 : next(right.size() + 1);
            switch (next(3)) {
            case 0: right.insert(right.begin() + static_cast<std::ptrdiff_t>(at), "new " + std::to_string(next(3))); break;
            case 1: if (at < right.size()) right.erase(right.begin() + static_cast<std::ptrdiff_t>(at)); break;
            default: if (at < right.size()) right[at] = "line " + std::to_string(next(5)); break;
            }
        }
        std::string l, r;
        // Every line gets an LF, so the two texts can differ only in their lines and never in a
        // missing final line end.
        for (auto const& x : left) l += x + "\n";
        for (auto const& x : right) r += x + "\n";
        for (std::uint32_t context : {0u, 1u, 2u, 5u}) {
            SCOPED_TRACE("round " + std::to_string(round) + " context " + std::to_string(context));
            FileDiff d = diffOf(l, r, context);
            // Stops at the first failing round and prints its hunks; the trace gives the round and
            // context.
            ASSERT_EQ(applyHunks(left, d.hunks), right) << render(d.hunks);
            // Edits can be absent or cancel each other out, for instance when a line is replaced
            // by the same text, so emptiness is tied to the texts being equal and not to the
            // number of edits.
            EXPECT_EQ(d.hunks.empty(), l == r);
        }
    }
}

namespace {

// Gives an empty string when the file cannot be opened, which the caller takes as the sign to
// skip. Binary mode keeps the line ends as they are on disk.
std::string readWhole(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string joinLines(std::vector<std::string> const& lines)
{
    std::string out;
    for (auto const& l : lines)
        out += l + "\n";
    return out;
}

}

// A real source file, edited the way releases differ: a function moved from the middle to the end, a few
// lines changed, a block inserted and one removed. The hunks must rebuild the edited file, and the diff
// must not smear the moved block: at most 1.1 times the lines the edits touched.
TEST(FileDiff, RealFileEditsRebuildAndStayTight)
{
    std::string const source = "/usr/include/c++/12/bits/stl_algo.h";
    std::string original = readWhole(source);
    if (original.empty())
        GTEST_SKIP() << source << " is not on this machine (g++-12 installs it)";
    std::vector<std::string> left = linesOf(original);
    ASSERT_GT(left.size(), 4000u);

    std::vector<std::string> right = left;
    // Counts removed plus added lines, as changedLines does. The edits must not overlap, or the
    // sum would no longer describe them: 240 for the move, 6 for the changes, 8 inserted and 5
    // removed make 259.
    std::size_t touched = 0;
    // Move 120 lines from the middle to just before the last 10 lines.
    std::vector<std::string> moved(right.begin() + 2000, right.begin() + 2120);
    right.erase(right.begin() + 2000, right.begin() + 2120);
    // Both steps use the list as already shortened by the erase, so the block lands before the
    // original last ten lines.
    right.insert(right.end() - 10, moved.begin(), moved.end());
    touched += 2 * moved.size();
    // Change three lines far apart.
    for (std::size_t at : {100u, 1500u, 3000u}) {
        right[at] += " // edited";
        touched += 2;
    }
    // Insert eight lines, remove five.
    right.insert(right.begin() + 800, 8, "    // a note added in this release");
    touched += 8;
    // The insertion at 800 has shifted everything after it by eight, so the line edited at 3000 is
    // now at 3008 and is not among those removed.
    right.erase(right.begin() + 3500, right.begin() + 3505);
    touched += 5;

    std::string edited = joinLines(right);
    for (std::uint32_t context : {0u, 3u}) {
        SCOPED_TRACE("context " + std::to_string(context));
        FileDiff d = diffOf(original, edited, context);
        ASSERT_FALSE(d.binary);
        EXPECT_EQ(applyHunks(left, d.hunks), right);
        // Integer division rounds the limit down: 259 * 11 / 10 is 284 lines. Context lines do not
        // count towards it, so the same limit holds for both contexts.
        EXPECT_LE(changedLines(d.hunks), touched * 11 / 10);
    }
    // The reverse direction turns the insertions into removals and moves the block backwards; here
    // only the rebuilding is checked, not the size.
    FileDiff back = diffOf(edited, original, 3);
    EXPECT_EQ(applyHunks(right, back.hunks), left);
}

// --------------------------------------------------------------------------------------------------
// Reading through the folder chain.

class FileDiffFiles : public ::testing::Test {
protected:
    // The test framework builds a new fixture object for each test, so no test finds files left by
    // another.
    test::TempTree tree;
};

TEST_F(FileDiffFiles, ReadsBelowTheRootsAsInMemory)
{
    tree.write("L/sub/f.txt", "one\ntwo\n");
    tree.write("R/sub/f.txt", "one\nthree\n");
    auto d = diffFilesBelow(tree.path("L"), "sub/f.txt", tree.path("R"), "sub/f.txt");
    ASSERT_TRUE(d) << d.error().message;
    // "one\n" takes four bytes and the 't' of the second line is equal too, so the offset is 5.
    // The hunk still marks the whole word, from 0.
    EXPECT_EQ(d.value().firstDifference, 5u);
    EXPECT_EQ(render(d.value().hunks), "@@ -1,2 +1,2 @@\n one\n-two|[0,3]\n+three|[0,5]\n");
}

TEST_F(FileDiffFiles, RejectsWithTheSideThatFailed)
{
    tree.write("L/f", "x\n");
    tree.mkdir("R/f");
    tree.write("R/g", "x\n");
    // The link's target is a readable file, so it is the link itself that gets refused. The same
    // holds for "through/h" and "../L/f", whose files also exist.
    tree.symlink("g", "R/link");
    tree.write("outside/h", "x\n");
    tree.symlink(tree.path("outside"), "R/through");
    struct Reject {
        std::string rightRel;
        std::string message;
        int code;
    };
    std::vector<Reject> const rejects = {
        {"f", tree.path("R/f") + ": is a folder, not a file", EISDIR},
        {"missing", tree.path("R/missing") + ": cannot be read: ", ENOENT},
        {"link", tree.path("R/link") + ": cannot be read: ", ELOOP},
        {"through/h", tree.path("R") + "/through: ", ENOTDIR},
        {"../L/f", tree.path("R/../L/f") + ": not a path below the compared folder", EINVAL},
    };
    for (auto const& r : rejects) {
        SCOPED_TRACE(r.rightRel);
        auto d = diffFilesBelow(tree.path("L"), "f", tree.path("R"), r.rightRel);
        ASSERT_FALSE(d);
        // Only the beginning is compared, as some messages go on with the system's own text after
        // the colon.
        EXPECT_TRUE(d.error().message.starts_with(r.message)) << d.error().message;
        // For a link standing where a folder is needed on the way, either code is accepted; the
        // message has to name that component, not the file below it.
        if (r.code == ENOTDIR)
            EXPECT_TRUE(d.error().code == ENOTDIR || d.error().code == ELOOP) << d.error().code;
        else
            EXPECT_EQ(d.error().code, r.code);
    }
    // The same failure with the roots exchanged, to see that the left path is named when the left
    // side fails. No system text follows here, so the whole message is compared.
    auto left = diffFilesBelow(tree.path("R"), "f", tree.path("L"), "f");
    ASSERT_FALSE(left);
    EXPECT_EQ(left.error().message, tree.path("R/f") + ": is a folder, not a file");
}

TEST_F(FileDiffFiles, DoesNotCrossAMountPoint)
{
    FOLDMATCH_REQUIRE_MOUNTS();
    tree.write("L/m/f", "a\n");
    tree.write("R/m/f", "b\n");
    tree.write("elsewhere/f", "a\n");
    // The mounted file has the same content as the left one, so crossing the mount would yield a
    // successful diff without differences instead of the expected EXDEV.
    auto mount = test::ScopedMount::bind(tree.path("elsewhere"), tree.path("R/m"));
    ASSERT_TRUE(mount.ok()) << mount.error();
    auto d = diffFilesBelow(tree.path("L"), "m/f", tree.path("R"), "m/f");
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().code, EXDEV);
    // A mounted folder as the item itself is a folder to the user, and still not entered.
    auto item = diffFilesBelow(tree.path("L"), "m/f", tree.path("R"), "m");
    ASSERT_FALSE(item);
    EXPECT_EQ(item.error().message, tree.path("R/m") + ": is a folder, not a file");
}

TEST_F(FileDiffFiles, OverTheLimitGivesOnlyTheFirstDifferenceAndSizes)
{
    // Sparse files: the limit is 64 MiB and the test should not write that much.
    auto sized = [&](std::string const& rel, std::uint64_t size, std::uint64_t markAt, char mark) {
        // Starting from an empty file, truncate extends it with a hole that reads as zero bytes.
        // An ASSERT in this lambda leaves only the lambda, not the test.
        tree.write(rel, "");
        ASSERT_EQ(::truncate(tree.path(rel).c_str(), static_cast<off_t>(size)), 0);
        // A mark at or beyond the size means no mark, since writing it would make the file longer.
        // Opening for both reading and writing keeps the contents, where writing alone would empty
        // the file.
        if (markAt < size) {
            std::fstream f(tree.path(rel), std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(static_cast<std::streamoff>(markAt));
            f.put(mark);
        }
    };
    // Used as a size and also as the "no mark" position for files no larger than this. The prefix
    // case has a file of over + 3 bytes, so it needs over + 10 for that.
    std::uint64_t const over = FILE_DIFF_LIMIT + 5000000;
    struct Large {
        std::string name;
        std::uint64_t leftSize, leftMark, rightSize, rightMark;
        std::optional<std::uint64_t> first;
    };
    std::vector<Large> const larges = {
        {"early difference", over, 100, over, over, 100},
        {"difference past the limit", over, over - 1, over, over, over - 1},
        {"equal", over, 7, over, 7, std::nullopt},
        {"prefix, both over", over, over, over + 3, over + 10, over},
        {"small against large", 10, over, over, over, 10},
        {"exactly at the limit against one byte more", FILE_DIFF_LIMIT, over, FILE_DIFF_LIMIT + 1, over, FILE_DIFF_LIMIT},
    };
    for (auto const& c : larges) {
        SCOPED_TRACE(c.name);
        sized("L/f", c.leftSize, c.leftMark, 'x');
        sized("R/f", c.rightSize, c.rightMark, 'x');
        auto d = diffFilesBelow(tree.path("L"), "f", tree.path("R"), "f");
        ASSERT_TRUE(d) << d.error().message;
        // One side above the limit is enough: in the last row the left file is exactly at the
        // limit and the right one a single byte above it.
        EXPECT_TRUE(d.value().truncated);
        EXPECT_FALSE(d.value().binary);
        EXPECT_EQ(d.value().firstDifference, c.first);
        EXPECT_EQ(d.value().left.size, c.leftSize);
        EXPECT_EQ(d.value().right.size, c.rightSize);
        // Lines, encoding and the binary flag come from content that is not examined here, so they
        // stay unset even though these files are full of zero bytes.
        EXPECT_FALSE(d.value().left.lines);
        EXPECT_FALSE(d.value().right.encoding);
        EXPECT_TRUE(d.value().hunks.empty());
    }
    // At the limit both sides are read whole.
    sized("L/f", FILE_DIFF_LIMIT, 5, 'a');
    sized("R/f", FILE_DIFF_LIMIT, 5, 'b');
    auto d = diffFilesBelow(tree.path("L"), "f", tree.path("R"), "f");
    ASSERT_TRUE(d) << d.error().message;
    EXPECT_FALSE(d.value().truncated);
    // The zero bytes make both files binary, which shows that the content was examined this time,
    // in contrast to the cases above.
    EXPECT_TRUE(d.value().binary);
    EXPECT_EQ(d.value().firstDifference, 5u);
}

TEST_F(FileDiffFiles, StopsWhenAsked)
{
    tree.write("L/f", "a\n");
    tree.write("R/f", "b\n");
    // Set before the call, so the result does not depend on timing: the files differ, yet the
    // answer must be the cancel error and not a diff.
    std::atomic<bool> stop{true};
    auto d = diffFilesBelow(tree.path("L"), "f", tree.path("R"), "f", DEFAULT_DIFF_CONTEXT, &stop);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().code, ECANCELED);
}
