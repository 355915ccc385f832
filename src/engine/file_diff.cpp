#include "engine/file_diff.h"

#include "base/messages.h"
#include "platform/fs/os_error.h"
#include "platform/paths.h"

#include <git2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

namespace foldmatch::engine {

namespace {

// ---------------------------------------------------------------------------------------------------
// Text: every side is turned into the lines it holds, as UTF-8, each followed by a single '\n' whatever
// its own end was. The line diff compares these, so files in different encodings or with different line
// ends compare by their text.

enum EndBits : unsigned { END_LF = 1, END_CRLF = 2, END_CR = 4 };

LineEnds lineEndsOf(unsigned bits)
{
    switch (bits) {
    case 0: return LineEnds::None;
    case END_LF: return LineEnds::Lf;
    case END_CRLF: return LineEnds::CrLf;
    case END_CR: return LineEnds::Cr;
    default: return LineEnds::Mixed;
    }
}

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

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Closes the lines of `side.owned` once the whole text is in: the text after the last end is a line too.
void finishLines(TextSide& side)
{
    if (!side.owned.empty() && side.owned.back() != '\n')
        side.owned.push_back('\n');
    side.ownsText = true;
    side.lines = static_cast<std::uint64_t>(std::count(side.owned.begin(), side.owned.end(), '\n'));
}

bool isUtf8(std::string_view bytes)
{
    auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
    std::size_t n = bytes.size(), i = 0;
    while (i < n) {
        // 32 ASCII bytes at a time: source text is mostly ASCII.
        if (i + 32 <= n) {
            std::uint64_t w[4];
            std::memcpy(w, p + i, 32);
            if (((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull) == 0) {
                i += 32;
                continue;
            }
        }
        unsigned char b0 = p[i];
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t need;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (i + need >= n)
            return false;
        for (std::size_t k = 1; k <= need; ++k) {
            unsigned char b = p[i + k];
            if (b < lo || b > hi)
                return false;
            lo = 0x80;
            hi = 0xBF;
        }
        i += need + 1;
    }
    return true;
}

// Control bytes that text in a single-byte encoding does not hold; tab, the line and page ends, SUB (an
// old end-of-file mark) and ESC (terminal colours in logs) are fine.
bool holdsBinaryControls(std::string_view bytes)
{
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && !(b >= 0x09 && b <= 0x0D) && b != 0x1A && b != 0x1B)
            return true;
    }
    return false;
}

// UTF-8 or Latin-1 bytes (without a byte-order mark) into lines.
void splitSingleByte(std::string_view body, TextSide& side)
{
    bool latin1 = side.encoding == TextEncoding::Latin1;
    if (!latin1 && std::memchr(body.data(), '\r', body.size()) == nullptr) {
        // The common case needs no copy unless the last line has no end; its lines are counted when
        // their starts are found.
        side.endBits = std::memchr(body.data(), '\n', body.size()) ? unsigned(END_LF) : 0u;
        if (body.empty() || body.back() == '\n') {
            side.borrowed = body;
            return;
        }
        side.owned.reserve(body.size() + 1);
        side.owned.assign(body);
        finishLines(side);
        return;
    }
    side.owned.reserve(body.size() + body.size() / 8 + 1);
    std::size_t i = 0, n = body.size();
    while (i < n) {
        auto b = static_cast<unsigned char>(body[i]);
        if (b == '\n') {
            side.endBits |= END_LF;
            side.owned.push_back('\n');
            ++i;
        } else if (b == '\r') {
            bool crlf = i + 1 < n && body[i + 1] == '\n';
            side.endBits |= crlf ? END_CRLF : END_CR;
            side.owned.push_back('\n');
            i += crlf ? 2 : 1;
        } else if (latin1 && b >= 0x80) {
            appendUtf8(side.owned, b);
            ++i;
        } else {
            // A run up to the next line end (or, for Latin-1, the next byte above ASCII) in one copy.
            std::size_t j = i + 1;
            while (j < n && body[j] != '\n' && body[j] != '\r' && !(latin1 && static_cast<unsigned char>(body[j]) >= 0x80))
                ++j;
            side.owned.append(body.data() + i, j - i);
            i = j;
        }
    }
    finishLines(side);
}

// UTF-16 after its byte-order mark. Odd lengths, unpaired surrogates and a NUL character early on make the
// file binary, as a NUL byte does in the single-byte encodings.
void splitUtf16(std::string_view body, bool bigEndian, TextSide& side)
{
    if (body.size() % 2 != 0) {
        side.binary = true;
        return;
    }
    auto const* p = reinterpret_cast<unsigned char const*>(body.data());
    std::size_t units = body.size() / 2;
    auto unit = [&](std::size_t k) -> char32_t {
        return bigEndian ? (char32_t(p[2 * k]) << 8) | p[2 * k + 1] : (char32_t(p[2 * k + 1]) << 8) | p[2 * k];
    };
    side.owned.reserve(body.size() / 2 + body.size() / 8 + 1);
    for (std::size_t k = 0; k < units; ++k) {
        char32_t u = unit(k);
        if (u == 0 && k < BINARY_PROBE_BYTES / 2) {
            side.binary = true;
            return;
        }
        if (u == '\n') {
            side.endBits |= END_LF;
            side.owned.push_back('\n');
        } else if (u == '\r') {
            bool crlf = k + 1 < units && unit(k + 1) == '\n';
            side.endBits |= crlf ? END_CRLF : END_CR;
            side.owned.push_back('\n');
            k += crlf ? 1 : 0;
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            char32_t low = k + 1 < units ? unit(k + 1) : 0;
            if (low < 0xDC00 || low > 0xDFFF) {
                side.binary = true;
                return;
            }
            appendUtf8(side.owned, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
            ++k;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            side.binary = true;
            return;
        } else {
            appendUtf8(side.owned, u);
        }
    }
    finishLines(side);
}

TextSide readText(std::string_view bytes)
{
    TextSide side;
    auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
        bool bigEndian = bytes[0] == '\xFE';
        side.encoding = bigEndian ? TextEncoding::Utf16Be : TextEncoding::Utf16Le;
        splitUtf16(bytes.substr(2), bigEndian, side);
        return side;
    }
    std::string_view probe = bytes.substr(0, BINARY_PROBE_BYTES);
    if (std::memchr(probe.data(), '\0', probe.size()) != nullptr) {
        side.binary = true;
        return side;
    }
    // A UTF-8 byte-order mark is not part of the first line.
    std::string_view body = starts("\xEF\xBB\xBF") ? bytes.substr(3) : bytes;
    if (isUtf8(body)) {
        side.encoding = TextEncoding::Utf8;
    } else if (holdsBinaryControls(bytes)) {
        side.binary = true;
        return side;
    } else {
        side.encoding = TextEncoding::Latin1;
        body = bytes;
    }
    splitSingleByte(body, side);
    return side;
}

std::optional<std::uint64_t> firstDifferenceOf(std::string_view a, std::string_view b)
{
    std::size_t n = std::min(a.size(), b.size());
    // Whole blocks by memcmp (vectorised), then the differing block byte by byte.
    constexpr std::size_t BLOCK = 4096;
    std::size_t i = 0;
    while (i + BLOCK <= n && std::memcmp(a.data() + i, b.data() + i, BLOCK) == 0)
        i += BLOCK;
    for (; i < n; ++i) {
        if (a[i] != b[i])
            return i;
    }
    if (a.size() != b.size())
        return n;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------
// The library. libgit2 keeps process-wide state that its init call sets up once.

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { git_libgit2_init(); });
}

git_diff_options diffOptions(std::uint32_t context, std::uint32_t flags)
{
    git_diff_options options;
    git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
    // The text checks are ours; libgit2's own would call a file with a NUL character binary.
    options.flags = GIT_DIFF_FORCE_TEXT | flags;
    options.context_lines = context;
    options.interhunk_lines = 0;
    return options;
}

// ---------------------------------------------------------------------------------------------------
// Words: paired changed lines are cut into tokens (a run of letters, digits, '_' and non-ASCII
// characters; a run of blanks; any other single character), the token lists are diffed with the same
// library, and neighbouring changed tokens (with blanks between them) become one range.

struct Token {
    std::uint32_t byteStart;
    std::uint32_t byteLength;
    std::uint32_t unitStart; // in UTF-16 code units
    std::uint32_t unitLength;
    bool blank;
};

// Beyond this many differing tokens on a side, after the common start and end are set aside, the middle
// is shown as one range: a word diff of whole minified files would cost more than it shows.
constexpr std::size_t WORD_DIFF_TOKEN_LIMIT = 20000;

// Paired lines longer than this together are compared as a whole (see diffLongLines).
constexpr std::size_t WORD_DIFF_BYTE_LIMIT = 1 << 18;

bool isWordByte(unsigned char b)
{
    return b >= 0x80 || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_';
}

bool isBlankByte(unsigned char b)
{
    return b == ' ' || b == '\t' || b == '\v' || b == '\f';
}

// UTF-16 code units of UTF-8 bytes: continuation bytes add none, a four-byte sequence's lead adds two.
std::uint32_t unitsOf(std::string_view utf8)
{
    std::uint32_t units = 0;
    for (char c : utf8) {
        auto b = static_cast<unsigned char>(c);
        units += (b & 0xC0) == 0x80 ? 0 : (b >= 0xF0 ? 2 : 1);
    }
    return units;
}

std::vector<Token> tokenize(std::string_view text)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    std::uint32_t unit = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        std::size_t j = i + 1;
        if (isWordByte(b)) {
            while (j < text.size() && isWordByte(static_cast<unsigned char>(text[j])))
                ++j;
        } else if (isBlankByte(b)) {
            while (j < text.size() && isBlankByte(static_cast<unsigned char>(text[j])))
                ++j;
        }
        std::uint32_t units = unitsOf(text.substr(i, j - i));
        tokens.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j - i), unit, units, isBlankByte(b)});
        unit += units;
        i = j;
    }
    return tokens;
}

bool sameToken(std::string_view a, Token const& x, std::string_view b, Token const& y)
{
    return a.substr(x.byteStart, x.byteLength) == b.substr(y.byteStart, y.byteLength);
}

struct TokenHunks {
    std::vector<std::pair<std::size_t, std::size_t>> left, right; // [first, end) token indices
};

int tokenHunk(git_diff_delta const*, git_diff_hunk const* hunk, void* payload)
{
    auto& out = *static_cast<TokenHunks*>(payload);
    if (hunk->old_lines > 0)
        out.left.emplace_back(hunk->old_start - 1, hunk->old_start - 1 + hunk->old_lines);
    if (hunk->new_lines > 0)
        out.right.emplace_back(hunk->new_start - 1, hunk->new_start - 1 + hunk->new_lines);
    return 0;
}

std::string tokenLines(std::string_view text, std::span<Token const> tokens)
{
    std::string out;
    out.reserve(text.size() + tokens.size());
    for (auto const& t : tokens) {
        out.append(text.substr(t.byteStart, t.byteLength));
        out.push_back('\n');
    }
    return out;
}

// Marked tokens into ranges; a blank token between two marked ones joins them.
std::vector<ChangeRange> rangesOf(std::vector<Token> const& tokens, std::vector<char> const& marked)
{
    std::vector<ChangeRange> ranges;
    std::size_t i = 0;
    while (i < tokens.size()) {
        if (!marked[i]) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        for (;;) {
            if (end < tokens.size() && marked[end]) {
                ++end;
            } else if (end + 1 < tokens.size() && tokens[end].blank && marked[end + 1]) {
                end += 2;
            } else {
                break;
            }
        }
        std::uint32_t start = tokens[i].unitStart;
        std::uint32_t stop = tokens[end - 1].unitStart + tokens[end - 1].unitLength;
        ranges.push_back({start, stop - start});
        i = end;
    }
    return ranges;
}

// The start of the last UTF-8 sequence that begins at or before `i`.
std::size_t sequenceStart(std::string_view text, std::size_t i)
{
    while (i > 0 && i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
        --i;
    return i;
}

// Long lines (minified files) are not cut into words: the range between their common start and end is
// shown, found byte by byte on whole characters.
void diffLongLines(DiffLine& left, DiffLine& right)
{
    std::string_view a = left.text, b = right.text;
    std::size_t n = std::min(a.size(), b.size());
    std::size_t head = firstDifferenceOf(a.substr(0, n), b.substr(0, n)).value_or(n);
    head = std::min(sequenceStart(a, head), sequenceStart(b, head));
    std::size_t tail = 0;
    while (tail < n - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    // Back to the start of a whole character on both sides.
    while (tail > 0 && (static_cast<unsigned char>(a[a.size() - tail]) & 0xC0) == 0x80)
        --tail;
    std::uint32_t start = unitsOf(a.substr(0, head));
    auto rangeOf = [&](std::string_view text) {
        std::uint32_t length = unitsOf(text.substr(head, text.size() - tail - head));
        return length ? std::vector<ChangeRange>{{start, length}} : std::vector<ChangeRange>{};
    };
    left.changes = rangeOf(a);
    right.changes = rangeOf(b);
}

void diffWords(DiffLine& left, DiffLine& right)
{
    if (left.text.size() + right.text.size() > WORD_DIFF_BYTE_LIMIT) {
        diffLongLines(left, right);
        return;
    }
    std::vector<Token> a = tokenize(left.text), b = tokenize(right.text);
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && sameToken(left.text, a[head], right.text, b[head]))
        ++head;
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head
        && sameToken(left.text, a[a.size() - 1 - tail], right.text, b[b.size() - 1 - tail]))
        ++tail;
    std::vector<char> markA(a.size(), 0), markB(b.size(), 0);
    std::size_t aEnd = a.size() - tail, bEnd = b.size() - tail;
    std::size_t aMiddle = aEnd - head, bMiddle = bEnd - head;
    if (aMiddle == 0 || bMiddle == 0 || aMiddle > WORD_DIFF_TOKEN_LIMIT || bMiddle > WORD_DIFF_TOKEN_LIMIT
        || (aMiddle == 1 && bMiddle == 1)) {
        std::fill(markA.begin() + head, markA.begin() + aEnd, 1);
        std::fill(markB.begin() + head, markB.begin() + bEnd, 1);
    } else {
        std::string bufferA = tokenLines(left.text, std::span(a).subspan(head, aMiddle));
        std::string bufferB = tokenLines(right.text, std::span(b).subspan(head, bMiddle));
        git_diff_options options = diffOptions(0, GIT_DIFF_MINIMAL);
        TokenHunks hunks;
        int rc = git_diff_buffers(bufferA.data(), bufferA.size(), nullptr, bufferB.data(), bufferB.size(), nullptr,
            &options, nullptr, nullptr, tokenHunk, nullptr, &hunks);
        if (rc != 0) {
            // Out of memory in the library: the middle as a whole is still a true answer.
            hunks.left = {{0, aMiddle}};
            hunks.right = {{0, bMiddle}};
        }
        for (auto [first, end] : hunks.left)
            std::fill(markA.begin() + head + first, markA.begin() + head + end, 1);
        for (auto [first, end] : hunks.right)
            std::fill(markB.begin() + head + first, markB.begin() + head + end, 1);
    }
    left.changes = rangesOf(a, markA);
    right.changes = rangesOf(b, markB);
}

// In each run of left lines followed by right lines, the first left line is paired with the first right
// line, the second with the second, and so on; the rest have no ranges.
void pairChangedLines(DiffHunk& hunk)
{
    auto& lines = hunk.lines;
    std::size_t i = 0;
    while (i < lines.size()) {
        if (lines[i].kind != DiffLineKind::Left) {
            ++i;
            continue;
        }
        std::size_t leftEnd = i;
        while (leftEnd < lines.size() && lines[leftEnd].kind == DiffLineKind::Left)
            ++leftEnd;
        std::size_t rightEnd = leftEnd;
        while (rightEnd < lines.size() && lines[rightEnd].kind == DiffLineKind::Right)
            ++rightEnd;
        std::size_t pairs = std::min(leftEnd - i, rightEnd - leftEnd);
        for (std::size_t k = 0; k < pairs; ++k)
            diffWords(lines[i + k], lines[leftEnd + k]);
        i = rightEnd;
    }
}

// ---------------------------------------------------------------------------------------------------
// Lines. Whole releases of large files are diffed in stretches: lines that occur exactly once in each
// file, kept in the longest run that is in the same order on both sides (the patience diff's anchors),
// cut the pair into gaps, and the library (in its patience mode too) diffs each gap that is not equal
// on its own. This is the first level of the patience diff done before calling the library, which on its
// own takes the whole files through a hash map per level of recursion: on two 9 MB releases the library
// alone took longer than reading, anchoring, diffing the gaps and writing the JSON together. The result
// is the same kind of diff.

// The line starts of text made of lines that each end with '\n', and its end.
std::vector<std::uint32_t> lineStarts(std::string_view text)
{
    std::vector<std::uint32_t> starts;
    starts.reserve(text.size() / 32 + 2);
    starts.push_back(0);
    char const* base = text.data();
    char const* p = base;
    char const* end = base + text.size();
    while (p < end) {
        auto const* nl = static_cast<char const*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        p = nl + 1; // every line ends with '\n'
        starts.push_back(static_cast<std::uint32_t>(p - base));
    }
    return starts;
}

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

// Lines that occur once in each file, as (left index, right index) in left order. An open-addressing
// table of 16-byte slots, at most four fifths full even when no line repeats (about half full for two
// releases of one file): on a 9 MB pair it is most of the anchoring's time, and its
// size is most of its page faults.
void hashLines(Lines& lines)
{
    std::hash<std::string_view> hasher;
    lines.hashes.resize(lines.count());
    for (std::size_t i = 0; i < lines.count(); ++i)
        lines.hashes[i] = hasher(lines.line(i));
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> uniqueCommonLines(Lines const& a, Lines const& b)
{
    struct Slot {
        std::uint32_t hash;
        std::uint32_t leftLine; // the first such line's index + 1 in that side, 0 when it has none
        std::uint32_t rightLine;
        std::uint8_t leftCount; // 0, 1, or 2 for more than one
        std::uint8_t rightCount;
    };
    static_assert(sizeof(Slot) == 16);
    std::size_t capacity = 16;
    while (capacity < (a.count() + b.count()) * 5 / 4)
        capacity *= 2;
    std::vector<Slot> slots(capacity, Slot{0, 0, 0, 0, 0});
    // The slots are read in random order; asking for one some lines ahead hides most of the wait.
    constexpr std::size_t AHEAD = 8;
    auto prefetch = [&](std::vector<std::uint64_t> const& h, std::size_t i) {
        if (i + AHEAD < h.size())
            __builtin_prefetch(&slots[h[i + AHEAD] & (capacity - 1)]);
    };
    auto find = [&](std::string_view text, std::uint64_t h) -> Slot& {
        auto tag = static_cast<std::uint32_t>(h >> 32);
        for (std::size_t k = h & (capacity - 1);; k = (k + 1) & (capacity - 1)) {
            Slot& slot = slots[k];
            if (slot.leftCount == 0 && slot.rightCount == 0) {
                slot.hash = tag;
                return slot;
            }
            if (slot.hash == tag && (slot.leftLine ? a.line(slot.leftLine - 1) : b.line(slot.rightLine - 1)) == text)
                return slot;
        }
    };
    std::vector<Slot*> leftSlots(a.count());
    std::vector<std::uint64_t> const& leftHashes = a.hashes;
    for (std::size_t i = 0; i < a.count(); ++i) {
        prefetch(leftHashes, i);
        Slot& slot = find(a.line(i), leftHashes[i]);
        leftSlots[i] = &slot;
        if (slot.leftCount++ == 0)
            slot.leftLine = static_cast<std::uint32_t>(i + 1);
        slot.leftCount = std::min<std::uint8_t>(slot.leftCount, 2);
    }
    std::vector<std::uint64_t> const& rightHashes = b.hashes;
    for (std::size_t i = 0; i < b.count(); ++i) {
        prefetch(rightHashes, i);
        Slot& slot = find(b.line(i), rightHashes[i]);
        if (slot.rightCount++ == 0)
            slot.rightLine = static_cast<std::uint32_t>(i + 1);
        slot.rightCount = std::min<std::uint8_t>(slot.rightCount, 2);
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (std::size_t i = 0; i < a.count(); ++i) {
        Slot const& slot = *leftSlots[i];
        if (slot.leftCount == 1 && slot.rightCount == 1)
            pairs.emplace_back(static_cast<std::uint32_t>(i), slot.rightLine - 1);
    }
    return pairs;
}

// The longest run of pairs whose right indices rise (patience sorting).
std::vector<std::pair<std::uint32_t, std::uint32_t>> longestRisingRun(std::vector<std::pair<std::uint32_t, std::uint32_t>> const& pairs)
{
    std::vector<std::uint32_t> tops;        // index into pairs of the top of each pile
    std::vector<std::int64_t> before(pairs.size(), -1);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        auto pile = std::lower_bound(tops.begin(), tops.end(), pairs[i].second,
            [&](std::uint32_t top, std::uint32_t right) { return pairs[top].second < right; });
        if (pile != tops.begin())
            before[i] = *(pile - 1);
        if (pile == tops.end())
            tops.push_back(static_cast<std::uint32_t>(i));
        else
            *pile = static_cast<std::uint32_t>(i);
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> run;
    for (std::int64_t i = tops.empty() ? std::int64_t(-1) : std::int64_t(tops.back()); i >= 0; i = before[static_cast<std::size_t>(i)])
        run.push_back(pairs[static_cast<std::size_t>(i)]);
    std::reverse(run.begin(), run.end());
    return run;
}

struct GapChanges {
    std::vector<Change>& out;
    std::size_t left, right; // where the gap starts
};

int onGapHunk(git_diff_delta const*, git_diff_hunk const* hunk, void* payload)
{
    auto& g = *static_cast<GapChanges*>(payload);
    auto oldLines = static_cast<std::size_t>(hunk->old_lines), newLines = static_cast<std::size_t>(hunk->new_lines);
    // A count of 0 names the line before; otherwise the first line, 1-based.
    std::size_t left = static_cast<std::size_t>(hunk->old_start) - (oldLines ? 1 : 0);
    std::size_t right = static_cast<std::size_t>(hunk->new_start) - (newLines ? 1 : 0);
    g.out.push_back({g.left + left, oldLines, g.right + right, newLines});
    return 0;
}

// The changes between left lines [l0, l1) and right lines [r0, r1).
Result<void> diffGap(Lines const& a, std::size_t l0, std::size_t l1, Lines const& b, std::size_t r0, std::size_t r1,
    std::vector<Change>& out)
{
    std::string_view left = a.range(l0, l1), right = b.range(r0, r1);
    if (left == right)
        return {};
    // One side empty, or one line against one line: nothing for the library to find.
    if (l0 == l1 || r0 == r1 || (l1 - l0 == 1 && r1 - r0 == 1)) {
        out.push_back({l0, l1 - l0, r0, r1 - r0});
        return {};
    }
    git_diff_options options = diffOptions(0, GIT_DIFF_PATIENCE);
    GapChanges gap{out, l0, r0};
    if (git_diff_buffers(left.data(), left.size(), nullptr, right.data(), right.size(), nullptr, &options, nullptr,
            nullptr, onGapHunk, nullptr, &gap) != 0) {
        git_error const* e = git_error_last();
        std::string why = e && e->message ? std::string(e->message) : platform::describeOsError(ENOMEM);
        return Error{ENOMEM, messages::fillIn(messages::DIFF_FAILED, why)};
    }
    return {};
}

Result<std::vector<Change>> lineChanges(Lines const& a, Lines const& b, std::atomic<bool> const* stop)
{
    auto anchors = longestRisingRun(uniqueCommonLines(a, b));
    std::vector<Change> changes;
    std::size_t l = 0, r = 0;
    for (std::size_t k = 0; k <= anchors.size(); ++k) {
        if (stop && stop->load(std::memory_order_relaxed))
            return platform::osError(ECANCELED);
        std::size_t l1 = k < anchors.size() ? anchors[k].first : a.count();
        std::size_t r1 = k < anchors.size() ? anchors[k].second : b.count();
        TRY(diffGap(a, l, l1, b, r, r1, changes));
        l = l1 + 1;
        r = r1 + 1;
    }
    return changes;
}

DiffLine lineOf(DiffLineKind kind, std::string_view text)
{
    return DiffLine{kind, std::string(text), {}};
}

// Unified hunks: changes closer than twice the context share a hunk.
std::vector<DiffHunk> hunksOf(std::vector<Change> const& changes, Lines const& a, Lines const& b, std::size_t context)
{
    std::vector<DiffHunk> hunks;
    std::size_t i = 0;
    while (i < changes.size()) {
        std::size_t j = i;
        while (j + 1 < changes.size() && changes[j + 1].left - (changes[j].left + changes[j].leftCount) <= 2 * context)
            ++j;
        Change const& first = changes[i];
        Change const& last = changes[j];
        std::size_t lead = std::min(context, first.left);
        std::size_t leftFirst = first.left - lead, rightFirst = first.right - lead;
        std::size_t leftEnd = std::min(a.count(), last.left + last.leftCount + context);
        DiffHunk& hunk = hunks.emplace_back();
        for (std::size_t k = leftFirst; k < first.left; ++k)
            hunk.lines.push_back(lineOf(DiffLineKind::Same, a.line(k)));
        std::size_t leftCount = leftEnd - leftFirst, rightCount = leftCount;
        for (std::size_t c = i; c <= j; ++c) {
            Change const& ch = changes[c];
            for (std::size_t k = 0; k < ch.leftCount; ++k)
                hunk.lines.push_back(lineOf(DiffLineKind::Left, a.line(ch.left + k)));
            for (std::size_t k = 0; k < ch.rightCount; ++k)
                hunk.lines.push_back(lineOf(DiffLineKind::Right, b.line(ch.right + k)));
            rightCount = rightCount - ch.leftCount + ch.rightCount;
            std::size_t sameEnd = c < j ? changes[c + 1].left : leftEnd;
            for (std::size_t k = ch.left + ch.leftCount; k < sameEnd; ++k)
                hunk.lines.push_back(lineOf(DiffLineKind::Same, a.line(k)));
        }
        hunk.leftStart = leftCount ? leftFirst + 1 : leftFirst;
        hunk.leftCount = leftCount;
        hunk.rightStart = rightCount ? rightFirst + 1 : rightFirst;
        hunk.rightCount = rightCount;
        i = j + 1;
    }
    return hunks;
}

// Pairs whose two sides together are larger than this are read and prepared on two threads: the sides
// are independent until the line diff, and a 9 MB pair spends about a third of its time there.
constexpr std::size_t SIDE_BY_SIDE_FROM = 1 << 20;

// Runs `first` on a thread of its own and `second` on this one when `apart`, else both here; returns when
// both are done. An exception of `first` (out of memory) is thrown here.
template <typename First, typename Second>
void sideBySide(bool apart, First&& first, Second&& second)
{
    if (!apart) {
        first();
        second();
        return;
    }
    std::exception_ptr failure;
    std::thread other([&] {
        try {
            first();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    try {
        second();
    } catch (...) {
        other.join();
        throw;
    }
    other.join();
    if (failure)
        std::rethrow_exception(failure);
}

FileSide sideOf(std::uint64_t size, TextSide const& text)
{
    FileSide side;
    side.size = size;
    if (!text.binary) {
        side.lines = text.lines;
        side.encoding = text.encoding;
        side.eol = lineEndsOf(text.endBits);
    }
    return side;
}

Result<FileDiff> diffContentsStoppable(std::string_view left, std::string_view right, std::uint32_t context,
    std::atomic<bool> const* stop)
{
    FileDiff diff;
    TextSide leftText, rightText;
    Lines a, b;
    auto prepare = [](std::string_view bytes, TextSide& text, Lines& lines) {
        text = readText(bytes);
        if (!text.binary) {
            lines = Lines{text.lineText(), lineStarts(text.lineText()), {}};
            text.lines = lines.count();
            hashLines(lines);
        }
    };
    sideBySide(
        left.size() + right.size() > SIDE_BY_SIDE_FROM, [&] { prepare(left, leftText, a); },
        [&] {
            prepare(right, rightText, b);
            diff.firstDifference = firstDifferenceOf(left, right);
        });
    diff.left = sideOf(left.size(), leftText);
    diff.right = sideOf(right.size(), rightText);
    diff.binary = leftText.binary || rightText.binary;
    if (diff.binary || leftText.lineText() == rightText.lineText())
        return diff;

    initLibrary();
    auto changes = TRY(lineChanges(a, b, stop));
    diff.hunks = hunksOf(changes, a, b, std::min(context, MAX_DIFF_CONTEXT));
    for (auto& hunk : diff.hunks) {
        if (stop && stop->load(std::memory_order_relaxed))
            return platform::osError(ECANCELED);
        pairChangedLines(hunk);
    }
    return diff;
}

// ---------------------------------------------------------------------------------------------------
// Reading.

constexpr std::size_t READ_CHUNK = 1 << 20;

bool stopped(std::atomic<bool> const* stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

Error cancelled()
{
    return platform::osError(ECANCELED);
}

struct OpenSide {
    platform::FileReader reader;
    std::string const& spelledAs;
    // The first bytes, up to FILE_DIFF_LIMIT + 1. Left uninitialised: only the pages read into are ever
    // touched, so a small file costs no more than its size.
    std::unique_ptr<char[]> head;
    std::size_t headSize = 0;
    std::uint64_t size = 0;
    bool ended = false;

    std::string_view headBytes() const { return {head.get(), headSize}; }
};

Error readError(std::string const& spelledAs, Error const& e)
{
    return Error{e.code, messages::fillIn(messages::DIFF_UNREADABLE, {spelledAs, e.message})};
}

// Fills `buffer` from the side; the count is short only at the file's end.
Result<std::size_t> readChunk(OpenSide& side, std::span<std::byte> buffer)
{
    auto count = side.reader.fill(buffer);
    if (!count)
        return readError(side.spelledAs, count.error());
    side.size += count.value();
    if (count.value() < buffer.size())
        side.ended = true;
    return count.value();
}

// Reads up to FILE_DIFF_LIMIT + 1 bytes: one more than the limit tells that the file is over it.
Result<void> readHead(OpenSide& side, std::atomic<bool> const* stop)
{
    side.head.reset(new char[FILE_DIFF_LIMIT + 1]);
    auto buffer = std::as_writable_bytes(std::span(side.head.get(), FILE_DIFF_LIMIT + 1));
    while (!side.ended && side.headSize <= FILE_DIFF_LIMIT) {
        if (stopped(stop))
            return cancelled();
        std::size_t want = std::min<std::size_t>(READ_CHUNK, FILE_DIFF_LIMIT + 1 - side.headSize);
        side.headSize += TRY(readChunk(side, buffer.subspan(side.headSize, want)));
    }
    return {};
}

Result<void> drain(OpenSide& side, std::span<std::byte> buffer, std::atomic<bool> const* stop)
{
    while (!side.ended) {
        if (stopped(stop))
            return cancelled();
        TRY(readChunk(side, buffer));
    }
    return {};
}

// Over the limit: the first difference, found streaming, and the sizes, read to the ends.
Result<FileDiff> diffLargeFiles(OpenSide& left, OpenSide& right, std::atomic<bool> const* stop)
{
    FileDiff diff;
    diff.truncated = true;
    std::size_t common = std::min(left.headSize, right.headSize);
    auto first = firstDifferenceOf(left.headBytes().substr(0, common), right.headBytes().substr(0, common));
    std::unique_ptr<std::byte[]> buffers(new std::byte[2 * READ_CHUNK]);
    std::span<std::byte> leftBuffer(buffers.get(), READ_CHUNK), rightBuffer(buffers.get() + READ_CHUNK, READ_CHUNK);
    if (first) {
        diff.firstDifference = first;
    } else if (left.headSize != right.headSize) {
        // The shorter head is a whole file (only a file over the limit fills a head).
        diff.firstDifference = common;
    } else {
        // Both heads are full and equal: go on side by side.
        std::uint64_t offset = common;
        while (!diff.firstDifference) {
            if (stopped(stop))
                return cancelled();
            std::size_t l = left.ended ? 0 : TRY(readChunk(left, leftBuffer));
            std::size_t r = right.ended ? 0 : TRY(readChunk(right, rightBuffer));
            std::size_t n = std::min(l, r);
            auto at = firstDifferenceOf(std::string_view(reinterpret_cast<char const*>(leftBuffer.data()), n),
                std::string_view(reinterpret_cast<char const*>(rightBuffer.data()), n));
            if (at) {
                diff.firstDifference = offset + *at;
            } else if (l != r) {
                diff.firstDifference = offset + n;
            } else if (l < READ_CHUNK) {
                break; // both ended together, equal
            }
            offset += n;
        }
    }
    TRY(drain(left, leftBuffer, stop));
    TRY(drain(right, rightBuffer, stop));
    diff.left.size = left.size;
    diff.right.size = right.size;
    return diff;
}

// The file `name` in `folder`, with a message that tells a folder from a file that cannot be read.
Result<platform::FileReader> openSide(platform::Folder const& folder, std::string_view name, std::string const& spelledAs)
{
    auto reader = folder.openFile(name);
    if (reader)
        return reader;
    auto asFolder = folder.openChild(name);
    // A mount root is a folder that is not entered.
    if (asFolder || asFolder.error().code == EXDEV)
        return Error{EISDIR, messages::fillIn(messages::DIFF_A_FOLDER, spelledAs)};
    return readError(spelledAs, reader.error());
}

Result<platform::Folder> openRootNamed(std::string const& root)
{
    auto folder = platform::Folder::openRoot(root);
    if (!folder)
        return Error{folder.error().code, root + ": " + folder.error().message};
    return folder;
}

Result<std::vector<std::string>> namesOf(std::string const& rel, std::string const& spelledAs)
{
    std::vector<std::string> names;
    std::size_t i = 0;
    while (i <= rel.size()) {
        std::size_t j = rel.find('/', i);
        if (j == std::string::npos)
            j = rel.size();
        std::string name = rel.substr(i, j - i);
        if (name.empty() || name == "." || name == "..")
            return Error{EINVAL, messages::fillIn(messages::DIFF_NOT_BELOW, spelledAs)};
        names.push_back(std::move(name));
        i = j + 1;
    }
    return names;
}

}

Result<FileDiff> diffContents(std::string_view left, std::string_view right, std::uint32_t context)
{
    return diffContentsStoppable(left, right, context, nullptr);
}

Result<FileDiff> diffFiles(platform::Folder const& leftFolder, std::string_view leftName,
    std::string const& leftSpelledAs, platform::Folder const& rightFolder, std::string_view rightName,
    std::string const& rightSpelledAs, std::uint32_t context, std::atomic<bool> const* stop)
{
    OpenSide left{TRY(openSide(leftFolder, leftName, leftSpelledAs)), leftSpelledAs, nullptr, 0, 0, false};
    OpenSide right{TRY(openSide(rightFolder, rightName, rightSpelledAs)), rightSpelledAs, nullptr, 0, 0, false};
    Result<void> leftRead, rightRead;
    sideBySide(
        true, [&] { leftRead = readHead(left, stop); }, [&] { rightRead = readHead(right, stop); });
    TRY(std::move(leftRead));
    TRY(std::move(rightRead));
    if (left.headSize > FILE_DIFF_LIMIT || right.headSize > FILE_DIFF_LIMIT)
        return diffLargeFiles(left, right, stop);
    return diffContentsStoppable(left.headBytes(), right.headBytes(), context, stop);
}

Result<FileDiff> diffFilesBelow(std::string const& leftRoot, std::string const& leftRel, std::string const& rightRoot,
    std::string const& rightRel, std::uint32_t context, std::atomic<bool> const* stop)
{
    std::string leftPath = platform::joinPath(leftRoot, leftRel);
    std::string rightPath = platform::joinPath(rightRoot, rightRel);
    auto leftNames = TRY(namesOf(leftRel, leftPath));
    auto rightNames = TRY(namesOf(rightRel, rightPath));
    auto leftTop = TRY(openRootNamed(leftRoot));
    auto rightTop = TRY(openRootNamed(rightRoot));
    auto leftFolder = TRY(leftTop.openBelow(std::span(leftNames).first(leftNames.size() - 1), leftRoot));
    auto rightFolder = TRY(rightTop.openBelow(std::span(rightNames).first(rightNames.size() - 1), rightRoot));
    return diffFiles(leftFolder, leftNames.back(), leftPath, rightFolder, rightNames.back(), rightPath, context, stop);
}

}
