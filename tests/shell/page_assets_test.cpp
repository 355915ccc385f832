/*
 * Checks the page files built into the program against the folder they were built from. One test
 * walks FOLDMATCH_DIST, turns each file's location into a request path and compares the bytes that
 * shell::findPageAsset returns with those on disk. The others cover paths that must find nothing
 * and the text of the security policy. FOLDMATCH_DIST has to hold the same build that the program
 * embeds, or the bytes differ.
 */
#include "shell/page_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace foldmatch::test {

namespace {

std::string readFile(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string bytesOf(shell::PageAsset const& asset)
{
    // The size is passed on explicitly because images can contain zero bytes, which would cut a C
    // string short.
    gsize size = 0;
    auto const* data = static_cast<char const*>(g_bytes_get_data(asset.bytes, &size));
    return std::string(data, size);
}

}

TEST(PageAssets, EveryBuiltFileIsServedAsBuilt)
{
    std::filesystem::path dist = FOLDMATCH_DIST;
    int files = 0, scripts = 0, sheets = 0;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(dist)) {
        if (!entry.is_regular_file())
            continue;
        // A file assets/x.js below dist becomes /assets/x.js; generic_string() keeps the
        // separators as forward slashes.
        std::string path = "/" + entry.path().lexically_relative(dist).generic_string();
        SCOPED_TRACE(path);
        auto asset = shell::findPageAsset(path);
        ASSERT_TRUE(asset.has_value());
        EXPECT_EQ(bytesOf(*asset), readFile(entry.path()));
        // The generic binary type would mean that a built file has an extension without a content
        // type of its own.
        EXPECT_NE(asset->contentType, "application/octet-stream");
        ++files;
        scripts += asset->contentType.starts_with("text/javascript");
        sheets += asset->contentType.starts_with("text/css");
    }
    // The document, the icon, one script module and one style sheet at least.
    EXPECT_GE(files, 4);
    EXPECT_GE(scripts, 1);
    EXPECT_GE(sheets, 1);

    auto root = shell::findPageAsset("/");
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(bytesOf(*root), readFile(dist / "index.html"));
    EXPECT_EQ(root->contentType, "text/html; charset=utf-8");
    EXPECT_EQ(shell::findPageAsset("/logo.png")->contentType, "image/png");
}

TEST(PageAssets, AnythingElseIsNotFound)
{
    // Lookup takes exact paths only: folders, dot-dot segments, and extra or missing slashes find
    // nothing, even around the existing index.html.
    for (char const* path : {"/missing.html", "/assets", "/assets/", "/../index.html", "/assets/../index.html",
             "//index.html", "index.html", "/index.html/"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(shell::findPageAsset(path).has_value());
    }
}

TEST(PageAssets, PolicyForbidsInlineScriptAndRemoteOrigins)
{
    std::string_view policy = shell::PAGE_SECURITY_POLICY;
    EXPECT_NE(policy.find("default-src 'self'"), std::string_view::npos);
    EXPECT_EQ(policy.find("script-src"), std::string_view::npos); // scripts fall back to 'self' only
    EXPECT_EQ(policy.find("http"), std::string_view::npos);
    EXPECT_EQ(policy.find("*"), std::string_view::npos);
}

}
