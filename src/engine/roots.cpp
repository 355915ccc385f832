/*
 * Vets the two folders of a comparison. Each path is resolved and must be a folder, then both are
 * split into names and compared from the front, so that equality and nesting are decided on whole
 * names. The metadata query stands apart from these checks and looks at the path it is given.
 */
#include "engine/roots.h"

#include "platform/fs/folder.h"
#include "platform/paths.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace foldmatch::engine {

namespace {

// Empty parts are dropped, so "/a//b/" gives "a" and "b", and "/" gives none. The views point into
// `path`, which must outlive them.
std::vector<std::string_view> components(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start < path.size()) {
        // Either slash on Windows, whose resolved paths use the backslash.
        std::size_t end = path.find_first_of(platform::PATH_SEPARATOR == '/' ? std::string_view("/") : std::string_view("\\/"), start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

Result<std::string, CompareError> resolveFolder(std::string const& path)
{
    auto resolved = platform::resolvePath(path);
    // The error carries the path as the caller gave it, since there is no resolved one to show.
    if (!resolved)
        return CompareError{CompareErrorKind::NotAFolder, path};
    auto meta = platform::pathMetadata(*resolved, platform::FollowLinks::Yes);
    if (!meta || !meta->isDir)
        return CompareError{CompareErrorKind::NotAFolder, path};
    return std::move(*resolved);
}

}

Result<void, CompareError> checkRoots(std::string const& leftRoot, std::string const& rightRoot)
{
    std::string leftResolved = TRY(resolveFolder(leftRoot));
    std::string rightResolved = TRY(resolveFolder(rightRoot));
    auto leftParts = components(leftResolved);
    auto rightParts = components(rightResolved);
    if (leftParts == rightParts)
        return CompareError{CompareErrorKind::SameFolder, {}};
    // Equal lists are already ruled out, so a match over the shorter length means one folder holds
    // the other: /a/b and /a/b/c agree on both parts, /a/b and /a/bc do not.
    std::size_t common = std::min(leftParts.size(), rightParts.size());
    if (std::equal(leftParts.begin(), leftParts.begin() + common, rightParts.begin()))
        return CompareError{CompareErrorKind::Nested, {}};
    return {};
}

EntryMeta folderOwnMeta(std::string const& path)
{
    auto meta = platform::pathMetadata(path, platform::FollowLinks::Yes);
    return EntryMeta{meta ? meta->modifiedMs : std::nullopt, 0, true};
}

}
