#pragma once

// The primitives the portable copy (copy.cpp) is made of: each is one step on the file system, relative
// to an open folder and never following a link; the rules (what is checked before each step, merging,
// kept files, hard links, the trash of replaced files) are copy.cpp's. A backend (copy_posix.cpp) gives
// them for its system. Failures carry the system's code and text; the codes the rules tell apart are the
// constants below.

#include "base/result.h"
#include "platform/fs/action_progress.h"
#include "platform/fs/folder.h"
#include "platform/fs/journal.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace foldmatch::platform::os {

// No entry of that name (ENOENT); the name is taken (EEXIST); a mount point in the way (EXDEV); a folder
// where a file was meant (EISDIR); a change the folder refuses (EPERM).
extern int const MISSING_CODE;
extern int const EXISTS_CODE;
extern int const CROSSES_MOUNT_CODE;
extern int const IS_FOLDER_CODE;
extern int const NOT_PERMITTED_CODE;

// "{path} is a mount point…": the text of a mount point that no file action enters.
Error mountRefusal(std::string const& path);

enum class EntryType { File, Folder, Link, Other };

// What the system says of one entry, not following a link.
struct EntryLook {
    EntryType type = EntryType::Other;
    bool mountRoot = false; // the system marks it the root of a mount
    std::uint64_t size = 0;
    std::optional<std::int64_t> modifiedMs; // unknown before 1970
    std::uint64_t inode = 0;
};
Result<EntryLook> lookAt(Folder const& folder, std::string const& name);
// The look as the journal keeps it for the undo.
inline EntryFacts factsOf(EntryLook const& look)
{
    char type = look.type == EntryType::File ? 'f' : look.type == EntryType::Folder ? 'd' : look.type == EntryType::Link ? 'l' : 'o';
    return EntryFacts{type, look.size, look.modifiedMs, look.inode};
}

// The system's whole metadata of a source entry (owner, mode, times, links, identity), which only the
// backend reads, kept from looking at the entry to copying it. Deleted by the backend.
struct SourceMeta;
struct SourceMetaDelete {
    void operator()(SourceMeta*) const noexcept;
};
using SourceMetaPtr = std::unique_ptr<SourceMeta, SourceMetaDelete>;

// A source entry about to be copied: what it is, whether it lies on another device than its folder
// (a mount the system does not mark), and its metadata.
struct SourceEntry {
    EntryLook look;
    bool otherDevice = false;
    SourceMetaPtr meta;
};
Result<SourceEntry> lookAtSource(Folder const& folder, std::string const& name);

// What a folder listing says of an entry's type without a look of its own (some file systems say nothing).
enum class TypeHint { File, Folder, Unknown, Other };

// Every name inside `folder` with its type hint, in the order the system gives them. A read that fails
// part way keeps the names read before it and sets `failure`.
struct ListedNames {
    std::vector<std::pair<std::string, TypeHint>> names;
    std::optional<Error> failure;
};
Result<ListedNames> listNames(Folder const& folder);

// Whether the folder refuses renames and removals of its entries (append-only) or any change
// (immutable). False where the file system has neither.
bool folderLocked(Folder const& folder);

// Owner, extended attributes, permissions and times of `source` onto `target` (two open folders), as far
// as the target takes them.
void copyFolderMetadata(Folder const& source, Folder const& target);

// What a folder is to become once a copy has filled it (for the journal): the look of the entry `name`
// of `parent`, or of the open `folder`; and the open folder's inode. Nothing when it cannot be read.
std::optional<FolderLook> folderLookAt(Folder const& parent, std::string const& name);
std::optional<FolderLook> folderLookOf(Folder const& folder);
std::optional<std::uint64_t> inodeOf(Folder const& folder);

// A regular source file open for reading, with its metadata as of opening.
class SourceFile;
// A new file being written in a target folder: unnamed, or under a hidden temporary name.
class NewFile {
public:
    NewFile() = default;
    explicit NewFile(std::intptr_t handle) : m_handle(handle) {}
    NewFile(NewFile&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}
    NewFile& operator=(NewFile&& other) noexcept;
    NewFile(NewFile const&) = delete;
    NewFile& operator=(NewFile const&) = delete;
    ~NewFile() { reset(); }

    explicit operator bool() const { return m_handle != -1; }
    std::intptr_t handle() const { return m_handle; }
    void reset();

private:
    std::intptr_t m_handle = -1;
};

// Who a file is among the copied items, so that hard links of one file stay links of one copy.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(FileIdentity const&) const = default;
};

class SourceFile {
public:
    SourceFile(std::intptr_t handle, SourceMetaPtr meta) : m_handle(handle), m_meta(std::move(meta)) {}
    SourceFile(SourceFile&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)), m_meta(std::move(other.m_meta)) {}
    SourceFile(SourceFile const&) = delete;
    SourceFile& operator=(SourceFile const&) = delete;
    ~SourceFile();

    std::intptr_t handle() const { return m_handle; }
    SourceMeta const& meta() const { return *m_meta; }

private:
    std::intptr_t m_handle = -1;
    SourceMetaPtr m_meta;
};

// Opens the file `name` of `folder` for reading, not following a link; nothing when it opened but its
// metadata cannot be read.
Result<std::optional<SourceFile>> openSourceFile(Folder const& folder, std::string const& name);
// What the open file is: whether a regular file, its number of links and its identity.
bool isRegularFile(SourceMeta const& meta);
std::uint64_t linkCountOf(SourceMeta const& meta);
FileIdentity identityOf(SourceMeta const& meta);
// Whether the open file was written to since it was opened (its size or time differ).
bool changedSinceOpened(SourceFile const& file);

// A new unnamed file in `folder`; nothing where the folder's file system makes none.
Result<std::optional<NewFile>> makeUnnamedFile(Folder const& folder);
// A new file under the free name `name` (fails with EXISTS_CODE when taken), private to the caller.
Result<NewFile> makeNamedFile(Folder const& folder, std::string const& name);
// Links the complete open file under `name`, never replacing (EXISTS_CODE).
Result<void> linkIn(NewFile const& file, Folder const& folder, std::string const& name);

// Copies the data of `in` into the empty `out`, holes kept, stopping when `progress` asks; adds what it
// passes to progress.bytesDone and to `copied`.
enum class Written { Done, Stopped, Failed };
std::pair<Written, Error> copyData(SourceFile const& in, NewFile const& out, ActionProgress& progress, std::uint64_t& copied);
// Owner (where allowed), extended attributes, permissions and times of `from` onto `to`, in the order that
// keeps each.
void copyFileMetadata(SourceFile const& from, NewFile const& to);

// The target a symbolic link holds, and a copy of it made under the free name `name` of `folder` with
// the source's owner and times (`meta`).
Result<std::string> readLink(Folder const& folder, std::string const& name, SourceMeta const& meta);
Result<void> makeLink(Folder const& folder, std::string const& name, std::string const& target, SourceMeta const& meta);

// Removes the entry `name` (no folder) of `folder`; what fails stays.
void removeEntry(Folder const& folder, std::string const& name);

// Gives the complete entry `temp` the name `name` unless that name is taken: true when placed, false when
// the name holds an entry (or the file system cannot tell without a look: then lookAt decides).
Result<bool> placeUnlessTaken(Folder const& folder, std::string const& temp, std::string const& name);
// Renames `temp` to `name`, replacing what is there.
Result<void> renameOnto(Folder const& folder, std::string const& temp, std::string const& name);

// Replaces the entry `name` of `folder` (`oldEntry`) by the complete entry `temp` (`newEntry`), the old
// one going to the trash of its volume, so that the name holds the old or the new entry at every instant.
// The journal's step for it (0 without a journal) is the caller's to end, after the temporary entry's.
// A failure says whether `temp` is to be removed (the old entry is back under its name) or kept (the old
// entry is under the temporary name, which the journal names).
struct ReplaceFailure {
    Error error;
    bool keepTemp = false;
    Journal::Step step = 0;
};
Result<Journal::Step, ReplaceFailure> replaceKeepingOld(Folder const& folder, std::string const& name, std::string const& path,
    std::string const& temp, EntryId oldEntry, EntryId newEntry, Journal* journal);

// A random number for hidden temporary names.
std::uint32_t randomNumber();

}
