#pragma once

#include "base/result.h"
#include "platform/fs/action_progress.h"
#include "platform/fs/folder.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace foldmatch::platform {

// The name key two names pair by when neither side holds the other's exact name (letter case and Unicode
// normalization set aside). The comparison's own rule, handed in by the caller: this library knows no
// pairing rule of its own. An empty function pairs exact names only.
using NameKeyFn = std::function<std::string(std::string_view)>;

// Folders that makeFolders made for a copy, with the source folders they stand for. They stay private
// to their owner (mode 700) until finish() gives each its source's owner, mode, extended attributes
// and times, after the copy has filled them (so the times stay). Destruction finishes them too.
class Journal;

class MadeFolders {
public:
    // With a journal, each folder made is written to it, so that a run cut off before finish() still
    // leaves it its source's look at the next start.
    explicit MadeFolders(Journal* journal = nullptr) : m_journal(journal) {}
    MadeFolders(MadeFolders const&) = delete;
    MadeFolders& operator=(MadeFolders const&) = delete;
    ~MadeFolders() { finish(); }

    void finish();

private:
    friend Result<void> makeFolders(std::string const&, std::string const&, std::string const&, std::string const&, MadeFolders&);
    struct Made {
        Folder source;
        Folder target;
        std::uint64_t step = 0; // in the journal
    };
    Journal* m_journal = nullptr;
    std::vector<Made> m_made; // in the order made, parents first
};

// Creates `folder` and every missing folder between the compared root `root` and it, each inside its
// opened parent; an existing folder is fine. The root may be a link; below it nothing is followed: a link
// (or anything but a folder) on the way fails, and so does a mount point (EXDEV). Each folder made stands
// for the folder at the same place between `sourceRoot` and `sourceFolder` (the source item's own
// folder), reached the same way, and takes its metadata through `made`. Fails with the file-system error
// text; a source folder that cannot be opened fails with "{its path}: {text}".
Result<void> makeFolders(std::string const& sourceRoot, std::string const& sourceFolder, std::string const& root,
    std::string const& folder, MadeFolders& made);

// What a comparison saw of an entry on both sides: the source, and the target (nothing: no entry
// there). A folder is told by its type alone; a file also by its size and modification time.
struct SeenPair {
    FileMeta source;
    std::optional<FileMeta> target;
};

// Files inside merged folders that the comparison found identical, by their source path: a copy leaves
// each alone while both sides still are what was compared.
using KeptFiles = std::unordered_map<std::string, SeenPair>;

// Whether the entry `name` of `folder` still is `seen` (nothing: no entry there), as copyItems checks
// a SeenPair: a link, a mount point or another type in its place is not.
bool entryStillSeen(Folder const& folder, std::string const& name, std::optional<FileMeta> const& seen);

struct CopyItem {
    std::string sourceRoot; // the compared root the source lies in
    std::string source; // the entry to copy
    std::string targetRoot; // the compared root of the other side
    std::string target; // the full path it gets: the same place on the other side, in that side's spelling
    // When set, the item is copied only while both sides still are what was seen; otherwise it fails
    // with "{path}: changed since the comparison" and nothing of it is touched.
    std::optional<SeenPair> seen = std::nullopt;
};

// What copyItems did: the first failure, whether a stop took effect, and how many of the items were
// copied whole (without a failure inside and before the stop).
struct CopyRun : ActionRun {
    std::uint64_t itemsCopied = 0;
};

// Copies each item onto its target, in order. The folders between each root and the item are opened
// one name at a time without following a link or entering a mount (the roots themselves may be links),
// and everything inside is reached relative to them: a folder on the way that has become a link fails
// that item with "{folder}: {file-system error text}". An item that is no longer a file, folder or link,
// or has become a mount point, fails naming its path.
//
// Folders are merged (created where missing, taking their source's owner, mode, extended attributes and
// times once filled). Inside a merged folder a child is written onto the other side's own spelling of
// its name: its byte-for-byte twin, else an entry of equal `key`, as the comparison pairs them. A file or
// link appears under its name only when complete (written unnamed and linked in, or under a hidden
// temporary name renamed in without replacing); an existing one is replaced by a rename onto it, after it
// went to the trash where its volume has one. Links are copied as links; FIFOs, sockets, devices and
// mount points inside a folder are left out, as the comparison leaves them out. Data is copied in the
// kernel where it can be, holes kept; owner (where allowed; set-id bits are dropped when it is not),
// extended attributes (capabilities and ACLs included), permissions and times are kept, in that order;
// files that are hard links of each other among the items stay links of each other. A failure is kept
// (the first one) and the copy goes on with the next entry; a stop request ends it at the next entry or
// within a few MiB of a file (a file being copied is given up and nothing of it stays). Sub-folders may
// be copied by a second thread. A file of `kept` met in a merged folder is left as it is (counted done)
// while both its sides still match what was seen, and copied as any other when they do not. Blocking;
// any thread.
CopyRun copyItems(std::span<CopyItem const> items, ActionProgress& progress, NameKeyFn const& key = {},
    KeptFiles const* kept = nullptr);

}
