#pragma once

// The portable copy's state, shared by its two halves: copy.cpp walks the items and folders, copy_file.cpp
// writes one file or link and gives it its name. Private to the platform library.

#include "platform/fs/copy.h"
#include "platform/fs/copy_system.h"
#include "platform/fs/journal.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace foldmatch::platform::copying {

// Whether the entry `name` of `folder` still is what a comparison saw (nothing: no entry at all), as
// the comparison tells entries: a folder by its type, a file by its size and time too. A link, a mount
// point or anything else in its place is not.
bool stillSeen(Folder const& folder, std::string const& name, std::optional<FileMeta> const& seen);

// What the copy knows of a target folder: the names it holds, spelled as listed (a folder that does not
// tell letter case apart reaches an entry through other spellings too: only these are its own), and
// whether it takes changes at all. Filled when first needed; read-only once filled, so that the
// sub-folder threads may share it.
struct TargetFolder {
    bool listed = false;
    std::unordered_set<std::string> names;
    std::optional<bool> locked; // append-only or immutable
};

// One entry being copied: the open folder it lies in, its name there, and its full path for messages.
// For a target: what is known of its folder, and what the comparison saw under the name (a top item
// only), checked again right before it is replaced.
struct Place {
    Folder const& folder;
    std::string const& name;
    std::string const& path;
    TargetFolder* known = nullptr;
    std::optional<FileMeta> const* seen = nullptr;
};

// A source folder's children: their names and what the listing says of their types.
using Children = std::vector<std::pair<std::string, os::TypeHint>>;

class Copier {
public:
    Copier(ActionProgress& progress, NameKeyFn const& key, KeptFiles const* kept) : m_progress(progress), m_key(key), m_kept(kept) {}
    Copier(Copier const&) = delete;
    Copier& operator=(Copier const&) = delete;

    // Copies `source` onto `target`: the folders between each side's root and the entry are opened
    // without following a link, so a folder swapped for a link since the comparison fails the item.
    void copyItem(CopyItem const& item);
    CopyRun run();

private:
    // The open folder that held the item before on one side. Items come in display order, so most lie in
    // the folder of the item before them: it is opened from the root (one name at a time, no link
    // followed) only when the folder changes. Held open, it stays the folder it was, wherever it moves.
    // The root is opened once for the whole run: it is the one place where a link is followed, and a
    // link swapped in there since must not steer later items elsewhere.
    struct HeldParent {
        std::string root;
        std::optional<Folder> rootFolder;
        std::string path;
        std::optional<Folder> folder;
        TargetFolder known;
    };
    static Result<Folder const*> heldParentOf(HeldParent& held, std::string const& root, std::string const& path, std::string& name);
    // Whether the item is settled before anything is written: kept as it is, or failed for what changed.
    bool settledBefore(CopyItem const& item, Folder const& fromFolder, std::string const& fromName, Folder const& toFolder,
        std::string const& toName);

    bool refusesWrites(Folder const& folder, TargetFolder& known, std::string const& path);
    bool ownSpelling(Place const& target);
    void copyEntry(Place const& source, Place const& target, bool top);
    bool stopped();
    void fail(Error error);
    // An item done without a copy: counted with its size.
    void countDone(std::uint64_t bytes);

    std::vector<std::string> targetNames(Children const& names, Folder const& to, TargetFolder& known);
    void copyFolder(Place const& source, Place const& target);
    std::optional<Folder> makeTargetFolder(Place const& target, bool& created);
    bool copyChildren(Place const& source, Place const& target, Folder const& fromFolder, Folder const& to, TargetFolder& known,
        bool created);
    void copyChildFolders(std::vector<std::size_t> const& folders, std::function<void(std::size_t)> const& copyChild);
    Journal::Step recordMade(Place const& target, Folder const& made, Place const& source);

    // The first copy of a source file that has further hard links: later links of it among the items
    // become links of this copy. Held open (and so reachable whatever happens to its name) until every
    // link was met.
    struct LinkedCopy {
        os::NewFile file; // the copy; not open while `pending`
        std::uint64_t left = 0; // links of the source not met yet
        bool pending = true; // its copy is being written
    };
    os::NewFile const* linkedCopy(os::SourceMeta const& meta);
    void linkedCopyDone(os::SourceMeta const& meta, os::NewFile file);
    void linkMet(os::SourceMeta const& meta);

    // What writeFile yields: the new entry's state when it is complete.
    struct Complete {
        std::string name; // the target's own name when placed there, else a hidden temporary name
        os::NewFile file; // the copy, for later links of a linked source; invalid for a link
        Journal::Step placing = 0; // the journal's step for the hidden name
    };
    Journal::Step recordPlacing(Folder const& folder, std::string const& temp);
    // The new entry now under the target's name, for the undo.
    void recordCreated(Place const& target);
    void endPlacing(Journal::Step step);
    Result<Complete> linkIn(os::NewFile const& out, Place const& target);
    Result<os::NewFile> makeHiddenFile(Place const& target, std::string& temp, Journal::Step& placing);
    std::optional<Complete> writeFile(Place const& target, os::SourceFile const& in, std::string const& sourcePath, std::uint64_t& copied);
    std::optional<Complete> writeSymlink(Place const& source, Place const& target, os::SourceMeta const& meta);
    bool settle(Place const& target, std::string const& temp, Journal::Step placing);
    bool replace(Place const& target, std::string const& temp, os::EntryLook const& existing, std::function<bool(bool)> const& finish,
        std::function<bool(Error)> const& drop);
    void copyFile(Place const& source, Place const& target, os::SourceEntry const& entry);

    ActionProgress& m_progress;
    NameKeyFn const& m_key;
    KeptFiles const* m_kept;
    HeldParent m_sourceParent; // only copyItem's thread uses these two
    HeldParent m_targetParent;
    // Threads besides the caller's that copy sub-folders; at most MAX_HELPERS at a time.
    static constexpr int MAX_HELPERS = 1;
    std::atomic<int> m_helpers{0};
    std::atomic<bool> m_aborted{false};
    std::atomic<std::uint64_t> m_failures{0};
    std::uint64_t m_itemsCopied = 0;
    std::mutex m_failureLock;
    std::optional<Error> m_failure; // the first failure met, under m_failureLock
    std::mutex m_linksLock;
    std::condition_variable m_linksChanged;
    std::map<os::FileIdentity, LinkedCopy> m_links; // under m_linksLock
};

}
