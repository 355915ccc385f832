/*
 * Serves the page's files from a resource bundle built into the program. A path is checked,
 * prefixed and looked up, and the bytes found go out with a content type chosen by extension. The
 * first lookup registers the bundle, so callers need no set-up.
 */
#include "shell/page_assets.h"

#include <gio/gio.h>

#include <mutex>

extern "C" void foldmatch_page_register_resource(void);

namespace foldmatch::shell {

namespace {

constexpr std::string_view RESOURCE_PREFIX = "/org/foldmatch/page";

}

std::string contentTypeFor(std::string_view path)
{
    // Case counts, and the last dot decides: app.min.js gives js, while LOGO.PNG ends as
    // application/octet-stream.
    auto dot = path.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    if (ext == "html")
        return "text/html; charset=utf-8";
    if (ext == "js" || ext == "mjs")
        return "text/javascript; charset=utf-8";
    if (ext == "css")
        return "text/css; charset=utf-8";
    if (ext == "png")
        return "image/png";
    if (ext == "svg")
        return "image/svg+xml";
    if (ext == "json" || ext == "map")
        return "application/json";
    if (ext == "woff2")
        return "font/woff2";
    if (ext == "ico")
        return "image/x-icon";
    return "application/octet-stream";
}

std::optional<PageAsset> findPageAsset(std::string_view path)
{
    static std::once_flag registered;
    std::call_once(registered, [] { foldmatch_page_register_resource(); });

    // Must come before the checks below, as front() and back() need a non-empty path.
    if (path.empty() || path == "/")
        path = "/index.html";
    // Resource paths are looked up literally; refuse anything that tries to step outside the page.
    if (path.front() != '/' || path.back() == '/' || path.find("/..") != std::string_view::npos
        || path.find("//") != std::string_view::npos)
        return std::nullopt;
    std::string resource = std::string(RESOURCE_PREFIX) + std::string(path);
    GBytes* bytes = g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes)
        return std::nullopt;
    // PageAsset takes over the lookup's reference and releases it.
    return PageAsset(bytes, contentTypeFor(path));
}

}
