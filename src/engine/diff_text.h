#pragma once

// The text side of file_diff: a file's bytes read as lines. Only the file_diff sources include this.

#include "engine/file_diff.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace foldmatch::engine::diff_detail {

// Text: every side is turned into the lines it holds, as UTF-8, each followed by a single '\n' whatever
// its own end was. The line diff compares these, so files in different encodings or with different line
// ends compare by their text.
struct TextSide {
    bool binary = false;
    TextEncoding encoding = TextEncoding::Utf8;
    unsigned endBits = 0;
    std::uint64_t lines = 0;
    // The lines as described above: the file's own bytes when they already have that form (UTF-8 with
    // LF ends and a final LF, the common case), else `owned`. A view is made on demand, as moving the
    // side moves `owned`.
    std::string_view borrowed;
    bool ownsText = false;
    std::string owned;

    std::string_view lineText() const { return ownsText ? std::string_view(owned) : borrowed; }
};

// The file's lines: UTF-16 after its byte-order mark, else UTF-8 (a UTF-8 mark is dropped), else Latin-1;
// binary when a NUL byte comes early, when UTF-16 is malformed, or when bytes that are not UTF-8 hold
// control characters that text does not.
TextSide readText(std::string_view bytes);

// The one kind of line end in `endBits` (TextSide::endBits), Mixed for several, None for none.
LineEnds lineEndsOf(unsigned endBits);

// The offset of the first differing byte, the shorter length when one is a prefix of the other, nothing
// when the two are equal.
std::optional<std::uint64_t> firstDifferenceOf(std::string_view a, std::string_view b);

}
