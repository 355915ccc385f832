#pragma once

#include "temp_tree.h"

#include "engine/ignore.h"
#include "engine/model.h"
#include "engine/progress.h"
#include "engine/walk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace foldmatch::test {

// A fixed modification time (2023-11-14 22:13:20 UTC) so that quick comparisons do not depend on when
// the files were written.
inline constexpr std::int64_t T0 = 1'700'000'000'000;

// Compares two folders and throws (failing the test) when the comparison does not run.
inline engine::ResultTree compareOrThrow(std::string const& left, std::string const& right,
    engine::CompareMode mode, std::string_view ignoreText, engine::ProgressShared& progress)
{
    engine::CompareOptions options;
    options.mode = mode;
    options.ignore = engine::parseIgnoreText(ignoreText);
    auto outcome = engine::compareFolders(left, right, std::move(options), progress);
    if (!outcome)
        throw std::runtime_error("comparison failed: " + engine::describeCompareError(outcome.error()));
    return outcome.release();
}

// The item reached from the root through raw names as stored ("docs/Readme.TXT"), or null.
inline engine::WalkNode const* itemAt(engine::ResultTree const& tree, std::string_view path)
{
    engine::WalkNode const* node = tree.find(0);
    std::size_t start = 0;
    while (node && start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::string_view name = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        engine::WalkNode const* next = nullptr;
        for (engine::WalkNode const& child : node->children)
            if (child.name() == name)
                next = &child;
        node = next;
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return node;
}

// The names of an item's children in display order.
inline std::vector<std::string> childNames(engine::WalkNode const& node)
{
    std::vector<std::string> names;
    for (engine::WalkNode const& child : node.children)
        names.emplace_back(child.name());
    return names;
}

// A fresh temporary tree holding the two folders "left" and "right".
class CompareSides : public ::testing::Test {
protected:
    CompareSides()
    {
        files.mkdir("left");
        files.mkdir("right");
    }

    engine::ResultTree compare(engine::CompareMode mode = engine::CompareMode::Quick, std::string_view ignoreText = {})
    {
        return compareOrThrow(files.path("left"), files.path("right"), mode, ignoreText, progress);
    }

    TempTree files;
    engine::ProgressShared progress;
};

}
