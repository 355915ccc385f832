#pragma once

#include <string>
#include <string_view>

namespace foldmatch::platform {

// Appends the name key of `text` (well-formed UTF-8) to `out`: the Unicode default lower-case mapping of
// its canonical composition (NFC), composed again, so that a capital written as base letter and
// combining mark keys like its precomposed form, and a lower case that forms a composable pair (J with
// a combining caron) keys like the precomposed character. Thread-safe.
//
// The Linux build uses ICU's full mappings (one character may become several); the Windows build the
// system's own (LCMapStringEx, NormalizeString), whose mapping is one character to one: the few
// characters with a longer full mapping (capital I with dot above) key differently there.
void appendUnicodeNameKey(std::string& out, std::string_view text);

}
