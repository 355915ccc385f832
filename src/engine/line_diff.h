#pragma once

// The line diff of file_diff. Only the file_diff sources include this.

#include "engine/file_diff.h"

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

namespace foldmatch::engine::diff_detail {

// Lines. Whole releases of large files are diffed in stretches: lines that occur exactly once in each
// file, kept in the longest run that is in the same order on both sides (the patience diff's anchors),
// cut the pair into gaps, and the library (in its patience mode too) diffs each gap that is not equal
// on its own. This is the first level of the patience diff done before calling the library, which on its
// own takes the whole files through a hash map per level of recursion: on two 9 MB releases the library
// alone took longer than reading, anchoring, diffing the gaps and writing the JSON together. The result
// is the same kind of diff.

struct Lines {
    std::string_view text;
    std::vector<std::uint32_t> starts{0}; // one more than the lines
    std::vector<std::uint64_t> hashes;    // of each line's text, for the table of unique lines

    std::size_t count() const { return starts.size() - 1; }
    std::string_view line(std::size_t i) const { return text.substr(starts[i], starts[i + 1] - starts[i] - 1); }
    // Lines [first, end) with their ends, contiguous in the text.
    std::string_view range(std::size_t first, std::size_t end) const
    {
        return text.substr(starts[first], starts[end] - starts[first]);
    }
};

// A change: the left lines [left, left + leftCount) become the right lines [right, right + rightCount),
// 0-based; a count of 0 puts the position before that line.
struct Change {
    std::size_t left, leftCount, right, rightCount;
};

// The line starts of text made of lines that each end with '\n', and its end.
std::vector<std::uint32_t> lineStarts(std::string_view text);

// Fills `lines.hashes`, one hash of each line's text.
void hashLines(Lines& lines);

// The changes that turn `a`'s lines into `b`'s, in order. Fails with ECANCELED once `stop` is set (seen
// between gaps) and with DIFF_FAILED when the library cannot allocate. Needs initLibrary() done.
Result<std::vector<Change>> lineChanges(Lines const& a, Lines const& b, std::atomic<bool> const* stop);

// Unified hunks of the changes with `context` lines around each.
std::vector<DiffHunk> hunksOf(std::vector<Change> const& changes, Lines const& a, Lines const& b, std::size_t context);

}
