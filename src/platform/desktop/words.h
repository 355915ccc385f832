#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace foldmatch::platform {

// The user-facing texts that name things of the operating system (its file manager, its trash, an example
// folder path). Each platform's build defines `WORDS` in its own words_*.cpp, so every other text stays the
// same everywhere. "{}" marks where the one value goes.
struct Words {
    std::string_view enterFullFolderPath; // {} = "left" or "right"
    std::string_view fileManagerNotStarted; // {} = the reason
};

extern Words const WORDS;

// `text` with its first "{}" replaced by `value` (unchanged when it has none).
std::string fillIn(std::string_view text, std::string_view value);
// `text` with its "{}"s replaced by `values` in order, in one pass: a value that holds "{}" itself is
// not filled in again. Marks beyond the values stay.
std::string fillIn(std::string_view text, std::initializer_list<std::string_view> values);

}
