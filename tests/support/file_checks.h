#pragma once

#include "test_trash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/xattr.h>
#include <vector>

namespace foldmatch::test {

// Letter case set aside, for ASCII: a caller's pairing rule, here a simple one.
inline std::string foldCase(std::string_view name)
{
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// The names directly inside `folder`, sorted.
inline std::vector<std::string> namesIn(std::string const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The contents of every file in the test trash.
inline std::vector<std::string> trashedContents()
{
    std::vector<std::string> out;
    if (std::filesystem::exists(TEST_TRASH.files()))
        for (auto const& entry : std::filesystem::directory_iterator(TEST_TRASH.files()))
            out.push_back(readFile(entry.path().string()));
    return out;
}

// The extended attribute `name` of the entry itself, or "<none>".
inline std::string xattr(std::string const& path, char const* name)
{
    char value[512];
    ssize_t n = ::lgetxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("<none>") : std::string(value, static_cast<std::size_t>(n));
}

// A dense file of `mib` MiB, each MiB starting with its own number.
inline void writeDense(std::string const& path, std::size_t mib)
{
    std::string block(1u << 20, 'd');
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    for (std::size_t i = 0; i < mib; ++i) {
        block[0] = static_cast<char>(i);
        ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
    }
    ASSERT_EQ(std::fclose(f), 0);
}

}
