/*
 * Decodes and encodes UTF-8 one code point at a time, holding no state between calls. One strict
 * decoder drives both the validity checks and the two repairing loops, which step over well-formed
 * sequences by their length and over ill-formed ones by the length the decoder reports. The
 * encoder is separate and does not check its input.
 */
#include "base/utf8.h"

#include <cstdint>

namespace foldmatch {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Length of the well-formed sequence at `i` and its code point, or 0 when the bytes there are ill-formed;
// `bad` then holds the length of the maximal ill-formed subpart to replace.
std::size_t decodeOne(std::string_view s, std::size_t i, char32_t& cp, std::size_t& bad)
{
    // Where char is signed, bytes from 0x80 up would be negative and fail the range tests below.
    auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t b0 = at(i);
    bad = 1;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // The second byte's range is narrowed to reject overlong forms (E0, F0), surrogates (ED)
        // and values above U+10FFFF (F4).
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        // `bad` keeps the bytes accepted so far: E2 82 at the end of the input gives 2, so one
        // replacement covers both.
        if (i + k >= s.size()) return 0;
        std::uint8_t b = at(i + k);
        if (b < lo || b > hi) return 0;
        // Only the second byte has a narrowed range.
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
        bad = k + 1;
    }
    return need + 1;
}

}

std::size_t validUtf8Prefix(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        std::size_t bad;
        std::size_t n = decodeOne(bytes, i, cp, bad);
        if (n == 0)
            break;
        i += n;
    }
    return i;
}

bool isValidUtf8(std::string_view bytes)
{
    return validUtf8Prefix(bytes) == bytes.size();
}

void appendValidUtf8(std::string& out, std::string_view bytes)
{
    // Valid input is appended in one piece.
    if (isValidUtf8(bytes)) {
        out.append(bytes);
        return;
    }
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp;
        std::size_t bad;
        std::size_t n = decodeOne(bytes, i, cp, bad);
        if (n == 0) {
            out.append("\xEF\xBF\xBD");
            // `bad` is at least 1, so the loop always advances.
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
}

void decodeUtf8(std::string_view bytes, std::vector<char32_t>& out)
{
    out.clear();
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp;
        std::size_t bad;
        std::size_t n = decodeOne(bytes, i, cp, bad);
        if (n == 0) {
            out.push_back(REPLACEMENT);
            i += bad;
        } else {
            out.push_back(cp);
            i += n;
        }
    }
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // U+20AC gives E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}
