// The differences view of a build without a line-diff library: every request fails with the text that
// says so (words.h), so file_diff answers it instead of a result.
#include "engine/file_diff.h"

#include "platform/desktop/words.h"

namespace foldmatch::engine {

namespace {

Error unavailable() { return Error{0, std::string(platform::WORDS.fileDifferencesMissing)}; }

}

Result<FileDiff> diffContents(std::string_view, std::string_view, std::uint32_t)
{
    return unavailable();
}

Result<FileDiff> diffFiles(platform::Folder const&, std::string_view, std::string const&, platform::Folder const&,
    std::string_view, std::string const&, std::uint32_t, std::atomic<bool> const*)
{
    return unavailable();
}

Result<FileDiff> diffFilesBelow(std::string const&, std::string const&, std::string const&, std::string const&,
    std::uint32_t, std::atomic<bool> const*)
{
    return unavailable();
}

}
