#pragma once

// libgit2 as file_diff's line diff and inline changes call it. Only the file_diff sources include this.

#include <git2.h>

#include <cstdint>

namespace foldmatch::engine::diff_detail {

// libgit2 keeps process-wide state that its init call sets up once; every diff calls this first.
void initLibrary();

// Options for git_diff_buffers with `context` lines around each hunk, no joining of near hunks, and
// `flags` (GIT_DIFF_PATIENCE, GIT_DIFF_MINIMAL) added.
git_diff_options diffOptions(std::uint32_t context, std::uint32_t flags);

}
