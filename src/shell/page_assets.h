#pragma once

#include <glib.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace foldmatch::shell {

// Every page response carries this policy: nothing from outside the page's own origin, no inline or
// evaluated script, and no connection but the command channel.
inline constexpr std::string_view PAGE_SECURITY_POLICY =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src ipc:";

inline constexpr std::string_view PAGE_SCHEME = "foldmatch";
inline constexpr std::string_view PAGE_URI = "foldmatch://app/index.html";

// One compiled-in file of the page.
struct PageAsset {
    GBytes* bytes = nullptr; // owned
    std::string contentType;

    PageAsset() = default;
    PageAsset(GBytes* b, std::string type) : bytes(b), contentType(std::move(type)) {}
    PageAsset(PageAsset&& other) noexcept : bytes(std::exchange(other.bytes, nullptr)), contentType(std::move(other.contentType)) {}
    PageAsset& operator=(PageAsset&&) = delete;
    ~PageAsset()
    {
        if (bytes)
            g_bytes_unref(bytes);
    }
};

// The file at `path` of the page ("/" is "/index.html"); nothing for a path that is not one of them.
std::optional<PageAsset> findPageAsset(std::string_view path);

std::string contentTypeFor(std::string_view path);

}
