#pragma once

#include "base/result.h"
#include "platform/fs/os_error.h"
#include "platform/paths.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace foldmatch::platform {

// What the file system says of one entry. Times are milliseconds since 1970-01-01 UTC; a time before
// 1970 is unknown. A folder's size is 0.
struct FileMeta {
    bool isDir = false;
    std::uint64_t size = 0;
    std::optional<std::int64_t> modifiedMs;
};

// A folder's listing in two blocks, whatever the number of entries: the names back to back, and the
// entries pointing into them (a walk lists every folder, and an allocation per name costs more than
// the rest of the listing).
struct DirListing {
    struct Entry {
        std::uint32_t nameOffset = 0;
        std::uint32_t nameLength = 0;
        FileMeta meta;
    };
    std::string names;
    std::vector<Entry> entries;
    // The first entry left out for being a mount point (its name), for those who must not take one along.
    std::string mountInside;

    std::string_view name(Entry const& e) const { return std::string_view(names).substr(e.nameOffset, e.nameLength); }
};

enum class FollowLinks { No, Yes };

class FileReader;

// What the system holds for an open folder: a path-only descriptor with the device and mount it lies on,
// or a handle with its extended-length path. Defined by the backend, which also deletes it.
struct NativeFolder;
struct NativeFolderDelete {
    void operator()(NativeFolder*) const noexcept;
};
using NativeFolderPtr = std::unique_ptr<NativeFolder, NativeFolderDelete>;

// Whether a step down may make the folder it opens.
enum class Create { No, Yes };

// An open folder (a descriptor that reaches its entries; opening needs no read permission). Everything
// below it is reached relative to it, one name at a time and without following a link, so a name swapped
// for a link between a listing and the next call is refused instead of followed out of the tree.
//
// openChild is the one step down from a compared root: the comparison, refresh, copy, delete, trash and
// counting all walk down with it, so no action crosses a link or a mount point the comparison did not
// cross. Thread-safe; closed when destroyed.
class Folder {
public:
    // A compared root: the one place where links are followed. Paths longer than the system's limit are
    // opened a run of components at a time. Raises the process's soft limit of open descriptors to its
    // hard limit first (a deep walk holds one per level).
    static Result<Folder> openRoot(std::string const& path);

    // The folder `name` directly inside this one. A link, a mount root (another file system, or a bind
    // mount of this one) and anything else that is not a plain folder fail: ELOOP or ENOTDIR for a link,
    // EXDEV for a mount root. A folder on another device without a mount of its own (a btrfs subvolume
    // put in place since the listing) may open; its listing then leaves out every entry, as they are on
    // another device.
    Result<Folder> openChild(std::string_view name) const;

    // The folder `name` directly inside, made with `mode` (less the umask) when no entry has that name,
    // then opened as openChild opens it. Whether it was made is told in `made`.
    Result<Folder> makeChild(std::string_view name, std::uint32_t mode, bool& made) const;

    // The folder reached through `names`, one openChild (or makeChild with Create::Yes, mode 0777) at a
    // time. A failure's message names the folder that could not be opened or made: "{path}: {text}",
    // where the path is `spelledAs` (this folder's path) joined with the names up to it.
    Result<Folder> openBelow(std::span<std::string const> names, std::string const& spelledAs, Create = Create::No) const;

    // The regular files and folders directly inside into `out` (emptied first), in the order the system
    // returns them; names are the raw bytes the file system holds. Symbolic links, mount roots, FIFOs,
    // sockets and device nodes are left out, and so is an entry whose metadata cannot be read. Fails with
    // the errno, leaving `out` empty, when the listing cannot be read to its end.
    Result<void> list(DirListing& out) const;

    // Every name directly inside, whatever its type ("." and ".." left out), in the order the system
    // returns them. Fails when the folder cannot be read to its end (a read error is never taken for the
    // end of the listing).
    Result<std::vector<std::string>> names() const;

    // Opens the regular file `name` directly inside, read-only, not following a link.
    Result<FileReader> openFile(std::string_view name) const;

    // The folder's own metadata (size 0).
    Result<FileMeta> meta() const;

    // Whether the folder is the top of a mount (a volume's root, a bind mount's, a folder another volume
    // is mounted on): where a volume keeps its trash folders. False when that cannot be told.
    bool isMountRoot() const;

    // The system's own state of the folder, for the backend's file actions (folder_posix.h).
    NativeFolder const& native() const { return *m_native; }

    // Made by the backend only: nobody else has a NativeFolder to give.
    explicit Folder(NativeFolderPtr native) : m_native(std::move(native)) {}

private:
    // A second hold of this folder (`names` empty in openBelow).
    Result<Folder> duplicate() const;

    NativeFolderPtr m_native;
};

// The folder that holds `path`, reached from the compared root `root` with openChild, and the entry's
// name in it. Fails with "{folder}: {text}" for the folder that could not be opened, or EINVAL when
// `path` is not below `root`.
struct ParentFolder {
    Folder folder;
    std::string name;
};
Result<ParentFolder> openParentOf(std::string const& root, std::string const& path);

// What the file system says of `path` itself (FollowLinks::No: a link as a link, never a folder) or of
// what it leads to. Fails with the system's code and text.
Result<FileMeta> pathMetadata(std::string const& path, FollowLinks);

// The canonical absolute form of `path` with every link followed. Fails when it does not resolve.
Result<std::string> resolvePath(std::string const& path);

// Sequential reader of one regular file; closed when destroyed.
class FileReader {
public:
    // Opens read-only without following a final link; a path that is not a regular file fails (so a
    // FIFO swapped in after the listing cannot block the reader).
    static Result<FileReader> open(std::string const& path);

    FileReader(FileReader&&) noexcept;
    FileReader& operator=(FileReader&&) noexcept;
    FileReader(FileReader const&) = delete;
    FileReader& operator=(FileReader const&) = delete;
    ~FileReader();

    // Reads until `buffer` is full or the file ends; interrupted reads are retried. Returns the count.
    // The file's bytes decide, not the size it had when opened: one that grew or shrank since is read
    // to its real end.
    Result<std::size_t> fill(std::span<std::byte> buffer);

    // Files up to this size are read without read-ahead advice: one read takes them whole, and the
    // advice would only cost a system call.
    static constexpr std::uint64_t SEQUENTIAL_ADVICE_FROM = 256 * 1024;

private:
    friend class Folder;
    // The handle of a file opened for reading (a descriptor, or a Windows handle): a FileReader once it
    // is known to be a regular file. An invalid handle fails with the system's last error.
    static Result<FileReader> adopt(std::intptr_t handle);
    FileReader(std::intptr_t handle, std::uint64_t size) : m_handle(handle), m_knownSize(size) {}

    static constexpr std::intptr_t NO_HANDLE = -1; // neither a descriptor nor a handle CreateFileW gives
    std::intptr_t m_handle = NO_HANDLE;
    std::uint64_t m_knownSize = 0; // at opening
    std::uint64_t m_position = 0;
};

// Whether the entry itself (not a link's target) is there.
bool entryExists(std::string const& path);

}
