#include "platform/desktop/trash.h"

#include "platform/fs/folder.h"

#include <gio/gio.h>

#include <cerrno>
#include <sys/stat.h>

namespace foldmatch::platform {

namespace {

ShellError takeError(GError* error)
{
    ShellError out{error ? error->message : "unknown failure", error ? g_quark_to_string(error->domain) : "", error ? error->code : 0};
    if (error)
        g_error_free(error);
    return out;
}

std::string parentOf(std::string const& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

struct FileHandle {
    GFile* file;
    explicit FileHandle(std::string const& path) : file(g_file_new_for_path(path.c_str())) {}
    ~FileHandle() { g_object_unref(file); }
    FileHandle(FileHandle const&) = delete;
    FileHandle& operator=(FileHandle const&) = delete;
};

// Refuses unless the folder the path `parentPath` resolves to now is the open folder `parent`: so the
// path a path-taking service is given leads where the descriptors do.
Result<void> confirmSameFolder(int parent, std::string const& parentPath)
{
    struct stat opened;
    struct stat resolved;
    if (::fstat(parent, &opened) != 0)
        return osErrorAt(parentPath, errno);
    if (::stat(parentPath.c_str(), &resolved) != 0)
        return osErrorAt(parentPath, errno);
    if (opened.st_dev != resolved.st_dev || opened.st_ino != resolved.st_ino)
        return osErrorAt(parentPath, ENOTDIR);
    return {};
}

Result<void, ShellError> trashConfirmed(int parent, std::string const& path)
{
    if (auto same = confirmSameFolder(parent, parentOf(path)); !same)
        return ShellError{"Cannot move " + path + " to the trash: " + same.error().message, "", same.error().code};
    FileHandle file(path);
    GError* error = nullptr;
    if (!g_file_trash(file.file, nullptr, &error))
        return takeError(error);
    return {};
}

}

bool canTrash(std::string const& path)
{
    FileHandle file(path);
    GFileInfo* info = g_file_query_info(file.file, G_FILE_ATTRIBUTE_ACCESS_CAN_TRASH, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
    if (!info)
        return false;
    bool can = g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_ACCESS_CAN_TRASH)
        && g_file_info_get_attribute_boolean(info, G_FILE_ATTRIBUTE_ACCESS_CAN_TRASH);
    g_object_unref(info);
    return can;
}

Result<void, ShellError> trashItem(std::string const& root, std::string const& path)
{
    auto parent = openParentOf(root, path);
    if (!parent)
        return ShellError{"Cannot move " + path + " to the trash: " + parent.error().message, "", parent.error().code};
    return trashInFolder(parent.value().folder, path);
}

Result<void, ShellError> trashInFolder(Folder const& parent, std::string const& path)
{
    return trashConfirmed(parent.descriptor(), path);
}

}
