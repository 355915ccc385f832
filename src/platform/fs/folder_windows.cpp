#include "platform/fs/folder.h"

#include "platform/fs/wide_windows.h"
#include "platform/paths.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <utility>

namespace foldmatch::platform {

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

std::optional<FileMeta> metaOfHandle(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info))
        return std::nullopt;
    return metaOf(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime);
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
    Folder folder;
    folder.m_handle = h.release();
    folder.m_path = std::move(wide);
    return folder;
}

Result<Folder> Folder::openChild(std::string_view name) const
{
    if (!isPlainName(name))
        return osError(ERROR_INVALID_NAME);
    std::wstring path = childPath(m_path, name);
    Handle h = openFolderHandle(path, Follow::No);
    if (!h)
        return lastError();
    TRY(checkPlainFolder(h.h));
    Folder folder;
    folder.m_handle = h.release();
    folder.m_path = std::move(path);
    return folder;
}

Result<Folder> Folder::makeChild(std::string_view name, std::uint32_t, bool& made) const
{
    made = false;
    if (!isPlainName(name))
        return osError(ERROR_INVALID_NAME);
    if (::CreateDirectoryW(childPath(m_path, name).c_str(), nullptr))
        made = true;
    else if (::GetLastError() != ERROR_ALREADY_EXISTS)
        return lastError();
    return openChild(name);
}

Result<Folder> Folder::openBelow(std::span<std::string const> names, std::string const& spelledAs, Create create) const
{
    std::string path = spelledAs;
    auto step = [&](Folder const& from, std::string const& name) -> Result<Folder> {
        path = joinPath(path, name);
        bool made = false;
        auto next = create == Create::Yes ? from.makeChild(name, 0777, made) : from.openChild(name);
        if (!next)
            return osErrorAt(path, next.error().code);
        return next;
    };
    if (names.empty()) {
        HANDLE copy = INVALID_HANDLE_VALUE;
        if (!::DuplicateHandle(::GetCurrentProcess(), m_handle, ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
            return osErrorAt(path, static_cast<int>(::GetLastError()));
        Folder same;
        same.m_handle = copy;
        same.m_path = m_path;
        return same;
    }
    auto folder = step(*this, names[0]);
    for (std::size_t i = 1; folder && i < names.size(); ++i)
        folder = step(folder.value(), names[i]);
    return folder;
}

Result<void> Folder::list(DirListing& out) const
{
    out.names.clear();
    out.entries.clear();
    auto listed = forEachEntry(m_path, [&](WIN32_FIND_DATAW const& data) {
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
    TRY(forEachEntry(m_path, [&](WIN32_FIND_DATAW const& data) { names.push_back(fromWide(data.cFileName)); }));
    return names;
}

Result<FileReader> Folder::openFile(std::string_view name) const
{
    if (!isPlainName(name))
        return osError(ERROR_INVALID_NAME);
    return FileReader::openWide(childPath(m_path, name));
}

std::optional<FileMeta> Folder::meta() const
{
    auto meta = metaOfHandle(m_handle);
    if (meta)
        meta->size = 0;
    return meta;
}

bool Folder::isMountRoot() const
{
    // The system names the volume a path lies on by the folder it is mounted at ("\\?\D:\" or a
    // mount folder), with a final separator.
    std::wstring volume(std::max<std::size_t>(m_path.size() + 2, MAX_PATH + 1), L'\0');
    if (!::GetVolumePathNameW(m_path.c_str(), volume.data(), static_cast<DWORD>(volume.size())))
        return false;
    volume.resize(std::wcslen(volume.c_str()));
    auto trimmed = [](std::wstring text) {
        while (!text.empty() && text.back() == L'\\')
            text.pop_back();
        return text;
    };
    std::wstring mounted = trimmed(volume);
    std::wstring self = trimmed(m_path);
    return ::CompareStringOrdinal(mounted.c_str(), static_cast<int>(mounted.size()), self.c_str(),
               static_cast<int>(self.size()), TRUE)
        == CSTR_EQUAL;
}

Folder::Folder(Folder&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
    , m_path(std::move(other.m_path))
{
}

Folder& Folder::operator=(Folder&& other) noexcept
{
    if (this != &other) {
        if (m_handle)
            ::CloseHandle(m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
        m_path = std::move(other.m_path);
    }
    return *this;
}

Folder::~Folder()
{
    if (m_handle)
        ::CloseHandle(m_handle);
}

std::optional<std::vector<std::string>> namesBelow(std::string const& root, std::string const& path)
{
    if (root.empty() || !path.starts_with(root))
        return std::nullopt;
    auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    std::string_view rest = std::string_view(path).substr(root.size());
    if (!rest.empty() && !isSeparator(rest.front()) && !isSeparator(root.back()))
        return std::nullopt; // "C:\a\bc" is not below "C:\a\b"
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < rest.size()) {
        std::size_t end = at;
        while (end < rest.size() && !isSeparator(rest[end]))
            ++end;
        if (end > at)
            names.emplace_back(rest.substr(at, end - at));
        at = end + 1;
    }
    for (std::string const& name : names)
        if (name == "." || name == "..")
            return std::nullopt;
    return names;
}

Result<ParentFolder> openParentOf(std::string const& root, std::string const& path)
{
    auto names = namesBelow(root, path);
    if (!names || names->empty())
        return osErrorAt(path, ERROR_INVALID_PARAMETER);
    auto top = Folder::openRoot(root);
    if (!top)
        return osErrorAt(root, top.error().code);
    Folder folder = TRY(top.value().openBelow(std::span(*names).first(names->size() - 1), root));
    return ParentFolder{std::move(folder), names->back()};
}

bool entryExists(std::string const& path)
{
    return ::GetFileAttributesW(extendedPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<FileMeta> pathMetadata(std::string const& path, FollowLinks follow)
{
    std::wstring wide = extendedPath(path);
    if (follow == FollowLinks::Yes) {
        Handle h(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!h)
            return std::nullopt;
        return metaOfHandle(h.h);
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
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

std::optional<std::string> resolvePath(std::string const& path)
{
    Handle h(::CreateFileW(extendedPath(path).c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h)
        return std::nullopt;
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetFinalPathNameByHandleW(h.h, buffer.data(), static_cast<DWORD>(buffer.size()),
            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return std::nullopt;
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
    return openWide(extendedPath(path));
}

Result<FileReader> FileReader::openWide(std::wstring const& path)
{
    // Shared for reading, writing and deleting: a comparison never stands in the way of the user's
    // own programs.
    Handle h(::CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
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
    return FileReader(h.release(), static_cast<std::uint64_t>(size.QuadPart));
}

FileReader::FileReader(FileReader&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
    , m_knownSize(other.m_knownSize)
    , m_position(other.m_position)
{
}

FileReader& FileReader::operator=(FileReader&& other) noexcept
{
    if (this != &other) {
        if (m_handle)
            ::CloseHandle(m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
        m_knownSize = other.m_knownSize;
        m_position = other.m_position;
    }
    return *this;
}

FileReader::~FileReader()
{
    if (m_handle)
        ::CloseHandle(m_handle);
}

Result<std::size_t> FileReader::fill(std::span<std::byte> buffer)
{
    std::size_t total = 0;
    while (total < buffer.size()) {
        std::size_t want = buffer.size() - total;
        // As on other systems: near the size known at opening, one byte past it, so that a read that
        // stops there has met the end without an empty read to confirm it.
        bool toKnownEnd = m_position <= m_knownSize && m_knownSize - m_position < want;
        if (toKnownEnd)
            want = static_cast<std::size_t>(m_knownSize - m_position) + 1;
        DWORD chunk = want > 0x40000000 ? 0x40000000 : static_cast<DWORD>(want);
        DWORD n = 0;
        if (!::ReadFile(m_handle, buffer.data() + total, chunk, &n, nullptr)) {
            if (::GetLastError() == ERROR_HANDLE_EOF)
                break;
            return lastError();
        }
        if (n == 0)
            break;
        total += n;
        m_position += n;
        if (toKnownEnd && m_position == m_knownSize)
            break;
    }
    return total;
}

}
