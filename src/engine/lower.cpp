/*
 * Lower-cases names with ICU while passing bytes that are not UTF-8 through unchanged. Pure ASCII
 * names are handled in place; others are split into well-formed runs, each mapped straight into
 * the end of the output string.
 */
#include "engine/lower.h"

#include "base/utf8.h"

#include <unicode/ucasemap.h>

#include <cstdint>
#include <stdexcept>

namespace foldmatch::engine {

namespace {

// Root locale: the language-independent mapping. A const UCaseMap may be shared between threads.
UCaseMap const* rootCaseMap()
{
    // Opened once, on first use; if opening throws, the static stays uninitialised and the next
    // call tries again.
    static UCaseMap* map = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCaseMap* m = ucasemap_open("", 0, &status);
        if (U_FAILURE(status))
            throw std::runtime_error("ICU case map unavailable");
        return m;
    }();
    return map;
}

void appendLowerValid(std::string& out, std::string_view run)
{
    if (run.empty())
        return;
    std::size_t start = out.size();
    // Full mappings grow a character by at most three times its length.
    out.resize(start + run.size() * 3 + 4);
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(rootCaseMap(), out.data() + start, static_cast<int32_t>(out.size() - start),
        run.data(), static_cast<int32_t>(run.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(start + static_cast<std::size_t>(n));
        // ICU returns at once when handed a failed status, so it is cleared before the retry with
        // the exact length from the first call.
        status = U_ZERO_ERROR;
        n = ucasemap_utf8ToLower(rootCaseMap(), out.data() + start, n, run.data(), static_cast<int32_t>(run.size()), &status);
    }
    if (U_FAILURE(status)) {
        // Drops the scratch space and keeps the run as it was.
        out.resize(start);
        out.append(run);
        return;
    }
    out.resize(start + static_cast<std::size_t>(n));
}

}

std::string lowerName(std::string_view name)
{
    bool ascii = true;
    for (char c : name)
        ascii &= static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        std::string out(name);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
        return out;
    }
    std::string out;
    out.reserve(name.size());
    std::size_t i = 0;
    while (i < name.size()) {
        std::size_t valid = validUtf8Prefix(name.substr(i));
        appendLowerValid(out, name.substr(i, valid));
        i += valid;
        // Copying one bad byte guarantees progress even when the valid prefix is empty: "A", 0xFF,
        // "B" becomes "a", 0xFF, "b".
        if (i < name.size())
            out.push_back(name[i++]);
    }
    return out;
}

}
