#include "engine/diff_text.h"

#include "base/utf8.h"

#include <algorithm>
#include <cstring>

namespace foldmatch::engine::diff_detail {

namespace {

enum EndBits : unsigned { END_LF = 1, END_CRLF = 2, END_CR = 4 };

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

}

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

}
