#include "engine/inline_changes.h"

#include "engine/diff_library.h"
#include "engine/diff_text.h"

#include <algorithm>
#include <span>

namespace foldmatch::engine::diff_detail {

namespace {

struct Token {
    std::uint32_t byteStart;
    std::uint32_t byteLength;
    std::uint32_t unitStart; // in UTF-16 code units
    std::uint32_t unitLength;
    bool blank;
};

// Beyond this many differing tokens on a side, after the common start and end are set aside, the middle
// is shown as one range: inline changes across whole minified files would cost more than it shows.
constexpr std::size_t INLINE_TOKEN_LIMIT = 20000;

// Paired lines longer than this together are compared as a whole (see diffLongLines).
constexpr std::size_t INLINE_BYTE_LIMIT = 1 << 18;

bool isLetterLikeByte(unsigned char b)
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
        if (isLetterLikeByte(b)) {
            while (j < text.size() && isLetterLikeByte(static_cast<unsigned char>(text[j])))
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

// Long lines (minified files) are not cut into tokens: the range between their common start and end is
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

void markInlineChanges(DiffLine& left, DiffLine& right)
{
    if (left.text.size() + right.text.size() > INLINE_BYTE_LIMIT) {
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
    if (aMiddle == 0 || bMiddle == 0 || aMiddle > INLINE_TOKEN_LIMIT || bMiddle > INLINE_TOKEN_LIMIT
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

}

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
            markInlineChanges(lines[i + k], lines[leftEnd + k]);
        i = rightEnd;
    }
}

}
