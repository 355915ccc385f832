#include "platform/desktop/file_manager.h"

#include "base/app_info.h"
#include "base/messages.h"

#include <gio/gio.h>

namespace foldmatch::platform {

namespace {

constexpr char const* FILE_MANAGER_NAME = "org.freedesktop.FileManager1";
constexpr char const* FILE_MANAGER_PATH = "/org/freedesktop/FileManager1";
constexpr int CALL_TIMEOUT_MS = 5000;
constexpr char const* FOLDER_TYPE = "inode/directory";

Error takeError(GError* error)
{
    // A service's own message, without the "GDBus.Error:name: " that the bus put in front of it.
    if (error && g_dbus_error_is_remote_error(error))
        g_dbus_error_strip_remote_error(error);
    Error out{error ? error->code : 0, error ? error->message : std::string(messages::UNKNOWN_FAILURE), error ? g_quark_to_string(error->domain) : ""};
    if (error)
        g_error_free(error);
    return out;
}

std::string fileUri(std::string const& path)
{
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

// A connection of its own for each call: the session bus address is read afresh, and nothing is left
// behind in a process that never asks again.
Result<GDBusConnection*> sessionBus()
{
    GError* error = nullptr;
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address)
        return takeError(error);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!bus)
        return takeError(error);
    return bus;
}

// Calls `method` with one URI and an empty start-up id.
Result<void> callFileManager(GDBusConnection* bus, char const* method, std::string const& uri)
{
    char const* uris[] = {uri.c_str(), nullptr};
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, FILE_MANAGER_NAME, FILE_MANAGER_PATH, FILE_MANAGER_NAME, method,
        g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &error);
    if (!reply)
        return takeError(error);
    g_variant_unref(reply);
    return {};
}

bool serviceMissing(Error const& error)
{
    return error.domain == g_quark_to_string(G_DBUS_ERROR)
        && (error.code == G_DBUS_ERROR_SERVICE_UNKNOWN || error.code == G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

bool isOurs(GAppInfo* app)
{
    char const* id = g_app_info_get_id(app);
    return id && std::string_view(id) == DESKTOP_ID;
}

// The program the desktop prefers for folders, passing over this one: its desktop entry takes folders
// (so that a folder can be opened with it), and started with one it opens a second, empty window over the
// first instead of showing the folder. Null when no other is registered. The caller owns the result.
GAppInfo* folderHandler()
{
    GAppInfo* preferred = g_app_info_get_default_for_type(FOLDER_TYPE, FALSE);
    if (preferred && !isOurs(preferred))
        return preferred;
    if (preferred)
        g_object_unref(preferred);
    GList* all = g_app_info_get_all_for_type(FOLDER_TYPE);
    GAppInfo* chosen = nullptr;
    for (GList* item = all; item && !chosen; item = item->next) {
        if (!isOurs(G_APP_INFO(item->data)))
            chosen = G_APP_INFO(g_object_ref(item->data));
    }
    g_list_free_full(all, g_object_unref);
    return chosen;
}

Result<void> openWithFolderHandler(std::string const& folder)
{
    GAppInfo* handler = folderHandler();
    if (!handler)
        return Error{G_IO_ERROR_NOT_FOUND, std::string(messages::NO_FOLDER_HANDLER), g_quark_to_string(G_IO_ERROR)};
    std::string uri = fileUri(folder);
    GList* uris = g_list_append(nullptr, uri.data());
    GError* error = nullptr;
    bool launched = g_app_info_launch_uris(handler, uris, nullptr, &error);
    g_list_free(uris);
    g_object_unref(handler);
    if (!launched)
        return takeError(error);
    return {};
}

std::string parentFolder(std::string const& path)
{
    char* parent = g_path_get_dirname(path.c_str());
    std::string out = parent;
    g_free(parent);
    return out;
}

}

Result<void> showInFileManager(std::string const& path, bool isFolder)
{
    std::string folder = isFolder ? path : parentFolder(path);
    auto bus = sessionBus();
    if (!bus)
        return openWithFolderHandler(folder);
    auto shown = callFileManager(bus.value(), isFolder ? "ShowFolders" : "ShowItems", fileUri(path));
    g_object_unref(bus.value());
    if (!shown && serviceMissing(shown.error()))
        return openWithFolderHandler(folder);
    return shown;
}

Result<void> showItemProperties(std::string const& path)
{
    GDBusConnection* bus = TRY(sessionBus());
    auto shown = callFileManager(bus, "ShowItemProperties", fileUri(path));
    g_object_unref(bus);
    return shown;
}

bool isLateReply(Error const& error)
{
    return (error.domain == g_quark_to_string(G_DBUS_ERROR) && error.code == G_DBUS_ERROR_NO_REPLY)
        || (error.domain == g_quark_to_string(G_IO_ERROR) && error.code == G_IO_ERROR_TIMED_OUT);
}

}
