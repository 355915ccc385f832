#pragma once

#include "base/result.h"
#include "platform/fs/folder.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foldmatch::engine {

// Files larger than this (either side) are not read whole: only the first difference and the sizes are
// worked out, streaming.
inline constexpr std::uint64_t FILE_DIFF_LIMIT = 64ull * 1024 * 1024;
// A NUL byte this far into a file (without a UTF-16 byte-order mark) makes it binary.
inline constexpr std::size_t BINARY_PROBE_BYTES = 8192;
inline constexpr std::uint32_t DEFAULT_DIFF_CONTEXT = 3;
// Context lines at or above this show both files whole.
inline constexpr std::uint32_t MAX_DIFF_CONTEXT = 1'000'000;

enum class TextEncoding { Utf8, Utf16Le, Utf16Be, Latin1 };
// The line ends a file uses: one kind throughout, several kinds, or no line end at all (empty, or a
// single unterminated line).
enum class LineEnds { Lf, CrLf, Cr, Mixed, None };
enum class DiffLineKind { Same, Left, Right };

char const* encodingName(TextEncoding);
char const* lineEndsName(LineEnds);
char const* lineKindName(DiffLineKind);

// A run of a line's text that differs from the line it is paired with, in UTF-16 code units from the start
// of the line's text (the unit the page's strings index).
struct ChangeRange {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    bool operator==(ChangeRange const&) const = default;
};

struct DiffLine {
    DiffLineKind kind = DiffLineKind::Same;
    // The line's text without its end, as UTF-8 whatever the file's encoding.
    std::string text;
    // Only on a changed line paired with one of the other side; empty otherwise.
    std::vector<ChangeRange> changes;
};

// Starts are 1-based as in unified diffs; when a side's count is 0 its start is the line before the hunk.
struct DiffHunk {
    std::uint64_t leftStart = 0;
    std::uint64_t leftCount = 0;
    std::uint64_t rightStart = 0;
    std::uint64_t rightCount = 0;
    std::vector<DiffLine> lines;
};

// One file. `lines`, `encoding` and `eol` are empty when the file is binary or was not read whole.
struct FileSide {
    std::uint64_t size = 0;
    std::optional<std::uint64_t> lines;
    std::optional<TextEncoding> encoding;
    std::optional<LineEnds> eol;
};

// The differences of two files. A line is what ends at LF, CR LF or a lone CR, or the text after the last
// such end; lines are compared by their text alone (a change of line ends shows in `eol`, not as changed
// lines). Applying the hunks to the left file's lines gives the right file's lines.
struct FileDiff {
    bool binary = false;
    // The byte offset of the first differing byte, the shorter file's length when one is a prefix of the
    // other, nothing when the files are equal.
    std::optional<std::uint64_t> firstDifference;
    FileSide left;
    FileSide right;
    // Empty for binary files, equal files and files over the limit.
    std::vector<DiffHunk> hunks;
    // Either file is larger than FILE_DIFF_LIMIT: only firstDifference and the sizes are filled.
    bool truncated = false;
};

// The differences of two files already in memory (each at most FILE_DIFF_LIMIT bytes). `context` is
// clamped to MAX_DIFF_CONTEXT. Fails only when the line diff cannot allocate its memory. Thread-safe.
Result<FileDiff> diffContents(std::string_view left, std::string_view right, std::uint32_t context = DEFAULT_DIFF_CONTEXT);

// The differences of the regular files `leftName` in `leftFolder` and `rightName` in `rightFolder`,
// opened without following a link. Fails with "{spelledAs}: is a folder, not a file" or
// "{spelledAs}: cannot be read: {the system's text}" naming the side that failed (`leftSpelledAs` or
// `rightSpelledAs`, the paths shown to the user), and with ECANCELED ("cancelled") once `stop` is set;
// the stop is seen between reads and while the hunks are built. Thread-safe.
Result<FileDiff> diffFiles(platform::Folder const& leftFolder, std::string_view leftName,
    std::string const& leftSpelledAs, platform::Folder const& rightFolder, std::string_view rightName,
    std::string const& rightSpelledAs, std::uint32_t context = DEFAULT_DIFF_CONTEXT,
    std::atomic<bool> const* stop = nullptr);

// The same for the item at `leftRel` below the compared root `leftRoot` and at `rightRel` below `rightRoot`
// ('/'-separated, not empty), each reached from its root one folder at a time as the file actions reach
// it: no link is followed and no mount point crossed on the way. A folder on the way that cannot be
// opened fails with "{its path}: {the system's text}" (ELOOP or ENOTDIR for a link, EXDEV for a mount
// point), a root with "{root}: {the system's text}", and a path with an empty, "." or ".." step with
// EINVAL.
Result<FileDiff> diffFilesBelow(std::string const& leftRoot, std::string const& leftRel, std::string const& rightRoot,
    std::string const& rightRel, std::uint32_t context = DEFAULT_DIFF_CONTEXT, std::atomic<bool> const* stop = nullptr);

}
