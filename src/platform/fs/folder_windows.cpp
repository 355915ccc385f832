#include "platform/fs/folder.h"

#include "platform/fs/folder_system.h"
#include "platform/fs/wide_windows.h"
#include "platform/paths.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <utility>

namespace foldmatch::platform {

// The open folder (which keeps it from being removed or renamed while it is open) and its extended-length
// path, which the calls below it are made with.
struct NativeFolder {
    NativeFolder(HANDLE handle, std::wstring path) : handle(handle), path(std::move(path)) {}
    NativeFolder(NativeFolder const&) = delete;
    NativeFolder& operator=(NativeFolder const&) = delete;
    ~NativeFolder() { ::CloseHandle(handle); }

    HANDLE handle;
    std::wstring path;
};

namespace {

// Reparse tags with this bit name another file or folder: symbolic links, junctions and volume mount
// points. Those are never followed, listed or counted; other reparse points (placeholders of cloud
// files, deduplicated files) hold the data of the entry itself and take part.
constexpr DWORD NAME_SURROGATE_BIT = 0x20000000;
// Times below this many 100 ns intervals since 1601 lie before 1970: unknown.
constexpr std::uint64_t FILETIME_1970 = 116444736000000000ull;
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Error lastError()
{
    DWORD code = ::GetLastError();
    return osError(static_cast<int>(code));
}

bool isNameSurrogate(DWORD attributes, DWORD tag)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (tag & NAME_SURROGATE_BIT);
}

std::optional<std::int64_t> toMilliseconds(FILETIME const& time)
{
    std::uint64_t ticks = (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    if (ticks < FILETIME_1970)
        return std::nullopt;
    return static_cast<std::int64_t>((ticks - FILETIME_1970) / 10000);
}

// A name of one entry directly inside a folder: not empty, not "." or "..", and without a separator
// or a character the system would read as a stream or a wildcard.
bool isPlainName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\:*?\0", 6)) == std::string_view::npos;
}

std::wstring childPath(std::wstring const& folder, std::string_view name)
{
    std::wstring path = folder;
    if (path.empty() || path.back() != L'\\')
        path.push_back(L'\\');
    path += toWide(name);
    return path;
}

struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle) {}
    Handle(Handle&& other) noexcept : h(std::exchange(other.h, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&&) = delete;
    ~Handle()
    {
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    }
    explicit operator bool() const { return h != INVALID_HANDLE_VALUE; }
    HANDLE release() { return std::exchange(h, INVALID_HANDLE_VALUE); }
};

enum class Follow { No, Yes };

Handle openFolderHandle(std::wstring const& path, Follow follow)
{
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow == Follow::No ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    return Handle(::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, SHARE_ALL, nullptr,
        OPEN_EXISTING, flags, nullptr));
}

// The attributes and reparse tag of what `h` has open.
Result<FILE_ATTRIBUTE_TAG_INFO> attributesOf(HANDLE h)
{
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info))
        return lastError();
    return info;
}

// Fails unless the handle holds a plain folder: a link, junction or mount point opened as itself is
// refused, as is a file.
Result<void> checkPlainFolder(HANDLE h)
{
    FILE_ATTRIBUTE_TAG_INFO info = TRY(attributesOf(h));
    if (isNameSurrogate(info.FileAttributes, info.ReparseTag))
        return osError(ERROR_CANT_ACCESS_FILE);
    if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return osError(ERROR_DIRECTORY);
    return {};
}

struct FindHandle {
    HANDLE h;
    ~FindHandle()
    {
        if (h != INVALID_HANDLE_VALUE)
            ::FindClose(h);
    }
};

// Calls `each` for every entry of the folder at `path` but "." and "..". Fails when the listing cannot
// be read to its end.
template <class Each>
Result<void> forEachEntry(std::wstring const& path, Each&& each)
{
    std::wstring pattern = path;
    if (pattern.empty() || pattern.back() != L'\\')
        pattern.push_back(L'\\');
    pattern.push_back(L'*');
    WIN32_FIND_DATAW data;
    FindHandle find{::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
        FIND_FIRST_EX_LARGE_FETCH)};
    if (find.h == INVALID_HANDLE_VALUE) {
        // An empty folder on some file systems lists not even "." and "..".
        if (::GetLastError() == ERROR_FILE_NOT_FOUND)
            return {};
        return lastError();
    }
    do {
        std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        each(data);
    } while (::FindNextFileW(find.h, &data));
    if (::GetLastError() != ERROR_NO_MORE_FILES)
        return lastError();
    return {};
}

FileMeta metaOf(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, FILETIME const& written)
{
    FileMeta meta;
    meta.isDir = attributes & FILE_ATTRIBUTE_DIRECTORY;
    meta.size = meta.isDir ? 0 : (std::uint64_t(sizeHigh) << 32) | sizeLow;
    meta.modifiedMs = toMilliseconds(written);
    return meta;
}

Result<FileMeta> metaOfHandle(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info))
        return lastError();
    return metaOf(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime);
}

// Shared for reading, writing and deleting: a comparison never stands in the way of the user's own
// programs. INVALID_HANDLE_VALUE on failure, with the system's last error.
HANDLE openReadHandle(std::wstring const& path)
{
    return ::CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

}

Result<Folder> Folder::openRoot(std::string const& path)
{
    std::wstring wide = extendedPath(path);
    Handle h = openFolderHandle(wide, Follow::Yes);
    if (!h)
        return lastError();
    FILE_ATTRIBUTE_TAG_INFO info = TRY(attributesOf(h.h));
    if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return osError(ERROR_DIRECTORY);
    return Folder(NativeFolderPtr(new NativeFolder(h.release(), std::move(wide))));
}

Result<Folder> Folder::openChild(std::string_view name) const
{
    if (!isPlainName(name))
        return osError(ERROR_INVALID_NAME);
    std::wstring path = childPath(m_native->path, name);
    Handle h = openFolderHandle(path, Follow::No);
    if (!h)
        return lastError();
    TRY(checkPlainFolder(h.h));
    return Folder(NativeFolderPtr(new NativeFolder(h.release(), std::move(path))));
}

Result<Folder> Folder::makeChild(std::string_view name, std::uint32_t, bool& made) const
{
    made = false;
    if (!isPlainName(name))
        return osError(ERROR_INVALID_NAME);
    if (::CreateDirectoryW(childPath(m_native->path, name).c_str(), nullptr))
        made = true;
    else if (::GetLastError() != ERROR_ALREADY_EXISTS)
        return lastError();
    return openChild(name);
}

Result<Folder> Folder::duplicate() const
{
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!::DuplicateHandle(::GetCurrentProcess(), m_native->handle, ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return lastError();
    return Folder(NativeFolderPtr(new NativeFolder(copy, m_native->path)));
}

Result<void> Folder::list(DirListing& out) const
{
    out.names.clear();
    out.entries.clear();
    auto listed = forEachEntry(m_native->path, [&](WIN32_FIND_DATAW const& data) {
        // Devices never take part; links, junctions and mount points are never entered or counted.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
            return;
        if (isNameSurrogate(data.dwFileAttributes, data.dwReserved0))
            return;
        std::string name = fromWide(data.cFileName);
        DirListing::Entry entry;
        entry.nameOffset = static_cast<std::uint32_t>(out.names.size());
        entry.nameLength = static_cast<std::uint32_t>(name.size());
        entry.meta = metaOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
        out.names += name;
        out.entries.push_back(entry);
    });
    if (!listed) {
        out.names.clear();
        out.entries.clear();
        return listed.error();
    }
    return {};
}

Result<std::vector<std::string>> Folder::names() const
{
    std::vector<std::string> names;
    TRY(forEachEntry(m_native->path, [&](WIN32_FIND_DATAW const& data) { names.push_back(fromWide(data.cFileName)); }));
    return names;
}

Result<FileReader> Folder::openFile(std::string_view name) const
{
    if (!isPlainName(name))
        return osError(ERROR_INVALID_NAME);
    return FileReader::adopt(reinterpret_cast<std::intptr_t>(openReadHandle(childPath(m_native->path, name))));
}

Result<FileMeta> Folder::meta() const
{
    auto meta = metaOfHandle(m_native->handle);
    if (meta)
        meta->size = 0;
    return meta;
}

bool Folder::isMountRoot() const
{
    // The system names the volume a path lies on by the folder it is mounted at ("\\?\D:\" or a
    // mount folder), with a final separator.
    std::wstring volume(std::max<std::size_t>(m_native->path.size() + 2, MAX_PATH + 1), L'\0');
    if (!::GetVolumePathNameW(m_native->path.c_str(), volume.data(), static_cast<DWORD>(volume.size())))
        return false;
    volume.resize(std::wcslen(volume.c_str()));
    auto trimmed = [](std::wstring text) {
        while (!text.empty() && text.back() == L'\\')
            text.pop_back();
        return text;
    };
    std::wstring mounted = trimmed(volume);
    std::wstring self = trimmed(m_native->path);
    return ::CompareStringOrdinal(mounted.c_str(), static_cast<int>(mounted.size()), self.c_str(),
               static_cast<int>(self.size()), TRUE)
        == CSTR_EQUAL;
}

void NativeFolderDelete::operator()(NativeFolder* folder) const noexcept
{
    delete folder;
}

bool entryExists(std::string const& path)
{
    return ::GetFileAttributesW(extendedPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Result<FileMeta> pathMetadata(std::string const& path, FollowLinks follow)
{
    std::wstring wide = extendedPath(path);
    if (follow == FollowLinks::Yes) {
        Handle h(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!h)
            return lastError();
        return metaOfHandle(h.h);
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
        return lastError();
    FileMeta meta = metaOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // The link itself: a link to a folder is no folder, as a symbolic link is none on other systems.
        Handle h(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        auto info = h ? attributesOf(h.h) : Result<FILE_ATTRIBUTE_TAG_INFO>(osError(0));
        if (!info || isNameSurrogate(info.value().FileAttributes, info.value().ReparseTag)) {
            meta.isDir = false;
            meta.size = 0;
        }
    }
    return meta;
}

Result<std::string> resolvePath(std::string const& path)
{
    Handle h(::CreateFileW(extendedPath(path).c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h)
        return lastError();
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetFinalPathNameByHandleW(h.h, buffer.data(), static_cast<DWORD>(buffer.size()),
            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return lastError();
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(n + 1);
    }
    return fromWide(plainPath(buffer));
}

Result<FileReader> FileReader::open(std::string const& path)
{
    return adopt(reinterpret_cast<std::intptr_t>(openReadHandle(extendedPath(path))));
}

Result<FileReader> FileReader::adopt(std::intptr_t handle)
{
    Handle h(reinterpret_cast<HANDLE>(handle));
    if (!h)
        return lastError();
    FILE_ATTRIBUTE_TAG_INFO info = TRY(attributesOf(h.h));
    if (isNameSurrogate(info.FileAttributes, info.ReparseTag))
        return osError(ERROR_CANT_ACCESS_FILE);
    if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) || ::GetFileType(h.h) != FILE_TYPE_DISK)
        return osError(ERROR_INVALID_FUNCTION);
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(h.h, &size))
        return lastError();
    return FileReader(reinterpret_cast<std::intptr_t>(h.release()), static_cast<std::uint64_t>(size.QuadPart));
}

void os::closeFile(std::intptr_t handle)
{
    ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

Result<std::size_t> os::readFile(std::intptr_t handle, std::span<std::byte> buffer)
{
    DWORD chunk = buffer.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(buffer.size());
    DWORD n = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle), buffer.data(), chunk, &n, nullptr)) {
        if (::GetLastError() == ERROR_HANDLE_EOF)
            return std::size_t(0);
        return lastError();
    }
    return std::size_t(n);
}

}
