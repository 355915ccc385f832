#include "engine/diff_library.h"

#include <mutex>

namespace foldmatch::engine::diff_detail {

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

}
