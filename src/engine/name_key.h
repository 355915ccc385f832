#pragma once

#include <string>
#include <string_view>

namespace foldmatch::engine {

// The key a name is paired, sorted and matched against ignore patterns by, as UTF-8: the Unicode default
// full lower-case mapping (one character may become several) of the name in canonical composition (NFC),
// itself composed again. Names that differ only in letter case or in how an accented letter or a Hangul
// syllable is encoded (precomposed or as base and combining marks) get the same key; compatibility forms
// (ligatures, full-width letters) stay apart. Plain ASCII takes a fast path with no Unicode tables.
// Bytes that are not well-formed UTF-8 are kept as they are, so distinct raw names keep distinct keys.
// Thread-safe.
std::string nameKey(std::string_view name);

// nameKey(name) appended to `out`, so that a listing's keys can share one block.
void appendNameKey(std::string& out, std::string_view name);

}
