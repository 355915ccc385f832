#pragma once

#include <string_view>

namespace foldmatch::platform {

// The user-facing texts that name things of the operating system (its file manager, its trash, an example
// folder path). Each platform's build defines `WORDS` in its own words_*.cpp, so every other text stays the
// same everywhere. "{}" marks where the one value goes (messages::fillIn).
struct Words {
    std::string_view enterFullFolderPath; // {} = "left" or "right"
    std::string_view fileManagerNotStarted; // {} = the reason
    // Empty where the build has its file actions. Otherwise what copy_across, delete_items,
    // no_trash_items, reveal and properties answer, before touching anything.
    std::string_view fileActionsMissing;
    // Empty where the build has the differences view; otherwise what file_diff answers.
    std::string_view fileDifferencesMissing;
};

extern Words const WORDS;

}
