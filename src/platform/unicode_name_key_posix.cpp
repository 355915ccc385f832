#include "platform/unicode_name_key.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/ucasemap.h>

#include <cstdint>
#include <stdexcept>

namespace foldmatch::platform {

namespace {

// Root locale: the language-independent mapping. A const UCaseMap may be shared between threads.
UCaseMap const* rootCaseMap()
{
    static UCaseMap* map = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCaseMap* m = ucasemap_open("", 0, &status);
        if (U_FAILURE(status))
            throw std::runtime_error("ICU case map unavailable");
        return m;
    }();
    return map;
}

// ICU's shared, immutable NFC instance; safe to use from any thread.
icu::Normalizer2 const& composer()
{
    static icu::Normalizer2 const* nfc = [] {
        UErrorCode status = U_ZERO_ERROR;
        icu::Normalizer2 const* n = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status))
            throw std::runtime_error("ICU normalizer unavailable");
        return n;
    }();
    return *nfc;
}

icu::StringPiece piece(std::string_view s)
{
    return icu::StringPiece(s.data(), static_cast<int32_t>(s.size()));
}

bool isComposed(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    bool composed = composer().isNormalizedUTF8(piece(text), status);
    return composed || U_FAILURE(status);
}

// The NFC form of `text` (well-formed UTF-8), or `text` itself if ICU fails.
std::string composed(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    composer().normalizeUTF8(0, piece(text), sink, nullptr, status);
    return U_SUCCESS(status) ? out : std::string(text);
}

void appendLower(std::string& out, std::string_view run)
{
    std::size_t start = out.size();
    // Full mappings grow a character by at most three times its length.
    out.resize(start + run.size() * 3 + 4);
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(rootCaseMap(), out.data() + start, static_cast<int32_t>(out.size() - start),
        run.data(), static_cast<int32_t>(run.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(start + static_cast<std::size_t>(n));
        status = U_ZERO_ERROR;
        n = ucasemap_utf8ToLower(rootCaseMap(), out.data() + start, n, run.data(), static_cast<int32_t>(run.size()), &status);
    }
    if (U_FAILURE(status)) {
        out.resize(start);
        out.append(run);
        return;
    }
    out.resize(start + static_cast<std::size_t>(n));
}

// Every character below U+0300 (Latin-1, Latin Extended-A and -B, IPA) is its own NFC form, has no
// combining class and composes with nothing before it; in UTF-8 none of them has a byte of 0xCC or
// above. A text without such bytes is composed as it stands, and most accented names take this path.
bool belowCombiningMarks(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0xCC)
            return false;
    return true;
}

}

// Composing first makes a capital written as base letter and combining mark lower-case exactly like its
// precomposed form. Composing again is needed where lower-casing creates a composable pair: J with a
// combining caron has no precomposed capital, but its lower case j with the caron composes to one
// character, the same one a name spelt in lower case holds. Each step is skipped when a scan shows it
// would change nothing.
void appendUnicodeNameKey(std::string& out, std::string_view run)
{
    if (run.empty())
        return;
    std::size_t start = out.size();
    auto lowered = [&] { return std::string_view(out.data() + start, out.size() - start); };
    if (belowCombiningMarks(run)) {
        appendLower(out, run);
        // Only a few lower-case forms leave that range (capital I with dot above gains a combining dot).
        if (belowCombiningMarks(lowered()))
            return;
    } else if (isComposed(run)) {
        appendLower(out, run);
        if (lowered() == run) // uncased scripts: nothing changed, so still composed
            return;
    } else {
        std::string text = composed(run);
        appendLower(out, text);
        if (lowered() == text)
            return;
    }
    if (!isComposed(lowered())) {
        std::string recomposed = composed(lowered());
        out.resize(start);
        out += recomposed;
    }
}

}
