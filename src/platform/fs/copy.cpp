#include "platform/fs/copy.h"

#include "base/messages.h"
#include "platform/fs/copier.h"
#include "platform/fs/copy_check.h"
#include "platform/paths.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace foldmatch::platform {

namespace copying {

using os::EntryType;
using os::TypeHint;

namespace {

// A failure to open the folders on the way that met a mount point, told as such.
Error describeStep(Error const& error)
{
    std::string const text = ": " + describeOsError(os::CROSSES_MOUNT_CODE);
    if (error.code == os::CROSSES_MOUNT_CODE && error.message.ends_with(text))
        return os::mountRefusal(error.message.substr(0, error.message.size() - text.size()));
    return error;
}

}

bool stillSeen(Folder const& folder, std::string const& name, std::optional<FileMeta> const& seen)
{
    auto look = os::lookAt(folder, name);
    if (!look)
        return !seen && look.error().code == os::MISSING_CODE;
    if (!seen || look.value().mountRoot)
        return false;
    if (seen->isDir)
        return look.value().type == EntryType::Folder;
    return look.value().type == EntryType::File && look.value().size == seen->size
        && look.value().modifiedMs == seen->modifiedMs;
}

void Copier::copyItem(CopyItem const& item)
{
    if (stopped())
        return;
    std::uint64_t failuresBefore = m_failures.load();
    std::string fromName, toName;
    auto from = heldParentOf(m_sourceParent, item.sourceRoot, item.source, fromName);
    if (!from) {
        fail(describeStep(from.error()));
        ++m_progress.itemsDone;
        return;
    }
    auto to = heldParentOf(m_targetParent, item.targetRoot, item.target, toName);
    if (!to) {
        fail(describeStep(to.error()));
        ++m_progress.itemsDone;
        return;
    }
    Folder const& fromFolder = *from.value();
    Folder const& toFolder = *to.value();
    if (settledBefore(item, fromFolder, fromName, toFolder, toName))
        return;
    if (refusesWrites(toFolder, m_targetParent.known, item.target)) {
        ++m_progress.itemsDone;
        return;
    }
    copyEntry({fromFolder, fromName, item.source}, {toFolder, toName, item.target, &m_targetParent.known, item.seen ? &item.seen->target : nullptr}, true);
    if (m_failures.load() == failuresBefore && !m_aborted.load())
        ++m_itemsCopied;
}

bool Copier::settledBefore(CopyItem const& item, Folder const& fromFolder, std::string const& fromName, Folder const& toFolder,
    std::string const& toName)
{
    if (m_kept) {
        auto kept = m_kept->find(item.source);
        if (kept != m_kept->end() && stillSeen(fromFolder, fromName, kept->second.source)
            && stillSeen(toFolder, toName, kept->second.target)) {
            countDone(kept->second.source.size);
            ++m_itemsCopied;
            return true;
        }
    }
    if (!item.seen)
        return false;
    bool sourceSeen = stillSeen(fromFolder, fromName, item.seen->source);
    bool targetSeen = sourceSeen && stillSeen(toFolder, toName, item.seen->target);
    // Where nothing was seen, a name that reaches an entry spelled otherwise says so.
    if (sourceSeen && !targetSeen && !item.seen->target
        && !ownSpelling({toFolder, toName, item.target, &m_targetParent.known})) {
        countDone(item.seen->source.size);
        return true;
    }
    if (!targetSeen) {
        fail(Error{0, messages::fillIn(messages::CHANGED_SINCE_COMPARISON, sourceSeen ? item.target : item.source)});
        countDone(item.seen->source.size);
        return true;
    }
    return false;
}

CopyRun Copier::run()
{
    std::lock_guard lock(m_failureLock);
    CopyRun out;
    out.failure = m_failure;
    out.aborted = m_aborted.load();
    out.itemsCopied = m_itemsCopied;
    return out;
}

// The folder that holds `path` below `root`, and in `name` the entry's name in it.
Result<Folder const*> Copier::heldParentOf(HeldParent& held, std::string const& root, std::string const& path, std::string& name)
{
    auto slash = path.rfind(PATH_SEPARATOR);
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    if (held.folder && held.root == root && held.path == folder && slash != std::string::npos && path.size() > root.size()) {
        name = path.substr(slash + 1);
        return &*held.folder;
    }
    held.folder.reset();
    held.known = TargetFolder();
    auto names = namesBelow(root, path);
    if (!names || names->empty())
        return osErrorAt(path, INVALID_ARGUMENT_CODE);
    if (!held.rootFolder || held.root != root) {
        held.rootFolder.reset();
        held.rootFolder.emplace(TRY_AT(root, Folder::openRoot(root)));
        held.root = root;
    }
    auto opened = held.rootFolder->openBelow(std::span(*names).first(names->size() - 1), root);
    if (!opened)
        return opened.error();
    name = std::move(names->back());
    held.path = std::move(folder);
    held.folder.emplace(std::move(opened.value()));
    return &*held.folder;
}

// Fails the item `path` when its target folder takes no renames or removals: nothing is written.
bool Copier::refusesWrites(Folder const& folder, TargetFolder& known, std::string const& path)
{
    if (!known.locked)
        known.locked = os::folderLocked(folder);
    if (*known.locked)
        fail(Error{os::NOT_PERMITTED_CODE, messages::fillIn(messages::FOLDER_LOCKED, path)});
    return *known.locked;
}

// Whether the entry that `target`'s name reaches in its folder is listed under exactly that name (a
// folder that does not tell letter case or Unicode normalization apart reaches `a.txt` through
// `A.txt` too, and writing there would replace an entry nobody chose). Fails the item, naming the
// other spelling, when it is not.
bool Copier::ownSpelling(Place const& target)
{
    if (target.known && target.known->listed && target.known->names.contains(target.name))
        return true;
    auto names = target.folder.names();
    if (!names) {
        fail(osErrorAt(target.path, names.error().code));
        return false;
    }
    if (target.known && !target.known->listed) {
        target.known->names.insert(names.value().begin(), names.value().end());
        target.known->listed = true;
    }
    if (std::find(names.value().begin(), names.value().end(), target.name) != names.value().end()) {
        if (!target.known || target.known->names.contains(target.name))
            return true;
        // Not there when the folder was listed: new since.
        fail(Error{0, messages::fillIn(messages::CHANGED_SINCE_COMPARISON, target.path)});
        return false;
    }
    std::string other = listedSpelling(target.folder, target.name, names.value(), m_key);
    fail(Error{os::EXISTS_CODE, messages::fillIn(messages::SPELLED_OTHERWISE, {target.path, other, target.name, other})});
    return false;
}

// `top`: an item the comparison showed; what it no longer is, is a failure. Inside a folder, what
// the comparison leaves out (FIFOs, sockets, devices, mount points) is left out here too.
void Copier::copyEntry(Place const& source, Place const& target, bool top)
{
    if (stopped())
        return;
    auto entry = os::lookAtSource(source.folder, source.name);
    if (!entry) {
        fail(osErrorAt(source.path, entry.error().code));
        ++m_progress.itemsDone;
        return;
    }
    os::EntryLook const& look = entry.value().look;
    bool mount = look.mountRoot || entry.value().otherDevice;
    if (mount || look.type == EntryType::Other) {
        if (top)
            fail(mount ? os::mountRefusal(source.path) : Error{0, messages::fillIn(messages::NOT_COPYABLE, source.path)});
        ++m_progress.itemsDone;
        return;
    }
    if (look.type == EntryType::Folder)
        copyFolder(source, target);
    else
        copyFile(source, target, entry.value());
}

bool Copier::stopped()
{
    if (m_progress.stopRequested())
        m_aborted.store(true);
    return m_aborted.load();
}

void Copier::fail(Error error)
{
    ++m_failures;
    std::lock_guard lock(m_failureLock);
    if (!m_failure)
        m_failure = std::move(error);
}

void Copier::countDone(std::uint64_t bytes)
{
    ++m_progress.itemsDone;
    m_progress.bytesDone += bytes;
}

// The spelling each source child gets in the merged folder `to`: its byte-for-byte twin there when
// there is one; else, for a file or folder, the entry of the comparison (a file or folder that is no
// mount point) whose key is the same and that has no twin of its own; else its own name.
std::vector<std::string> Copier::targetNames(Children const& names, Folder const& to, TargetFolder& known)
{
    std::vector<std::string> out;
    out.reserve(names.size());
    for (auto const& entry : names)
        out.push_back(entry.first);
    auto present = to.names();
    if (present) {
        known.names.insert(present.value().begin(), present.value().end());
        known.listed = true;
    }
    if (!m_key)
        return out;
    DirListing listed;
    if (!present || !to.list(listed))
        return out; // exact names only; a listing that fails here fails the copy of that entry
    std::unordered_set<std::string_view> there(present.value().begin(), present.value().end());
    std::unordered_set<std::string_view> here;
    for (auto const& entry : names)
        here.insert(entry.first);
    std::unordered_map<std::string, std::string> byKey; // a later entry with the same key replaces an earlier one
    for (auto const& entry : listed.entries) {
        std::string_view name = listed.name(entry);
        if (!here.contains(name))
            byKey[m_key(name)] = std::string(name);
    }
    if (byKey.empty())
        return out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto const& [name, type] = names[i];
        if (there.contains(name) || type == TypeHint::Other)
            continue;
        auto found = byKey.find(m_key(name));
        if (found == byKey.end())
            continue;
        out[i] = std::move(found->second);
        byKey.erase(found);
    }
    return out;
}

// The folder the copy fills at `target`: an existing one of the target's own spelling, merged, or one
// made private until its contents are in. Nothing after a failure (recorded; the item counted done).
std::optional<Folder> Copier::makeTargetFolder(Place const& target, bool& created)
{
    created = false;
    auto existing = os::lookAt(target.folder, target.name);
    if (existing) {
        if (existing.value().mountRoot) {
            fail(os::mountRefusal(target.path));
            ++m_progress.itemsDone;
            return std::nullopt;
        }
        if (existing.value().type != EntryType::Folder) {
            fail(Error{os::EXISTS_CODE, messages::fillIn(messages::CANNOT_CREATE, {target.path, describeOsError(os::EXISTS_CODE)})});
            ++m_progress.itemsDone;
            return std::nullopt;
        }
        // A folder reached through another spelling is not the one to merge into.
        if (!ownSpelling(target)) {
            ++m_progress.itemsDone;
            return std::nullopt;
        }
    } else if (existing.error().code != os::MISSING_CODE) {
        fail(osErrorAt(target.path, existing.error().code));
        ++m_progress.itemsDone;
        return std::nullopt;
    }
    // Whatever holds the name now must be a plain folder of the target's tree, not a link or a mount
    // point put there meanwhile. It stays private until its contents are in.
    auto madeTo = target.folder.makeChild(target.name, 0700, created);
    ++m_progress.itemsDone;
    if (!madeTo) {
        if (madeTo.error().code == os::CROSSES_MOUNT_CODE)
            fail(os::mountRefusal(target.path));
        else
            fail(created ? errorAt(target.path, madeTo.error())
                         : Error{madeTo.error().code, messages::fillIn(messages::CANNOT_CREATE, {target.path, madeTo.error().message})});
        return std::nullopt;
    }
    return std::move(madeTo.value());
}

void Copier::copyFolder(Place const& source, Place const& target)
{
    m_progress.setCurrent(source.path);
    bool created = false;
    auto to = makeTargetFolder(target, created);
    if (!to)
        return;
    // Made private: the journal gives it its look should the run be cut off before the end does.
    Journal::Step madeStep = 0;
    if (created && m_progress.journal)
        madeStep = recordMade(target, *to, source);
    TargetFolder known;
    if (created)
        known.listed = true; // holds nothing yet: every name that reaches an entry is another's
    else if (refusesWrites(*to, known, target.path))
        return;
    auto sourceFolder = source.folder.openChild(source.name);
    if (!sourceFolder) {
        fail(sourceFolder.error().code == os::CROSSES_MOUNT_CODE
                ? os::mountRefusal(source.path)
                : errorAt(source.path, sourceFolder.error()));
        return;
    }
    if (!copyChildren(source, target, sourceFolder.value(), *to, known, created))
        return;
    // A merged folder keeps its own metadata; a created one takes the source's, set after its
    // contents so that the modification time stays.
    if (created)
        os::copyFolderMetadata(sourceFolder.value(), *to);
    if (madeStep)
        m_progress.journal->done(madeStep);
}

// The children of the source folder `fromFolder` copied into `to`; false when the source folder could not
// be listed at all (nothing was copied).
bool Copier::copyChildren(Place const& source, Place const& target, Folder const& fromFolder, Folder const& to, TargetFolder& known,
    bool created)
{
    auto listing = os::listNames(fromFolder);
    if (!listing) {
        fail(osErrorAt(source.path, listing.error().code));
        return false;
    }
    if (listing.value().failure)
        fail(osErrorAt(source.path, listing.value().failure->code));
    Children const& names = listing.value().names;
    std::vector<std::string> spelled = created ? std::vector<std::string>() : targetNames(names, to, known);
    auto copyChild = [&](std::size_t i) {
        std::string const& name = names[i].first;
        std::string const& targetName = created ? name : spelled[i];
        std::string sourcePath = joinPath(source.path, name);
        if (!created && m_kept) {
            // A file the comparison found identical stays as it is, while it still is what was compared.
            auto kept = m_kept->find(sourcePath);
            if (kept != m_kept->end() && stillSeen(fromFolder, name, kept->second.source)
                && stillSeen(to, targetName, kept->second.target)) {
                countDone(kept->second.source.size);
                return;
            }
        }
        std::string targetPath = joinPath(target.path, targetName);
        copyEntry({fromFolder, name, sourcePath}, {to, targetName, targetPath, &known}, false);
    };
    // Sub-folders may go to a second thread: each fills a folder of its own, so the two never wait
    // on the same folder's lock, and a copy of many small files is mostly such waiting.
    std::vector<std::size_t> folders;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (stopped())
            break;
        TypeHint type = names[i].second;
        if (type == TypeHint::Folder || type == TypeHint::Unknown)
            folders.push_back(i);
        else
            copyChild(i);
    }
    copyChildFolders(folders, copyChild);
    return true;
}

void Copier::copyChildFolders(std::vector<std::size_t> const& folders, std::function<void(std::size_t)> const& copyChild)
{
    std::atomic<std::size_t> next{0};
    auto copyFolders = [&] {
        for (std::size_t i; (i = next++) < folders.size();) {
            if (stopped())
                break;
            copyChild(folders[i]);
        }
    };
    std::optional<std::thread> helper;
    if (folders.size() > 1 && m_helpers.fetch_add(1) < MAX_HELPERS) {
        try {
            helper.emplace([&] {
                try {
                    copyFolders();
                } catch (std::exception const& e) {
                    fail(Error{0, e.what()}); // the caller's thread copies what this one left
                }
                --m_helpers;
            });
        } catch (std::system_error const&) {
            --m_helpers; // one thread copies them all
        }
    } else if (folders.size() > 1) {
        --m_helpers;
    }
    copyFolders();
    if (helper)
        helper->join();
}

Journal::Step Copier::recordMade(Place const& target, Folder const& made, Place const& source)
{
    auto look = os::folderLookAt(source.folder, source.name);
    auto inode = look ? os::inodeOf(made) : std::nullopt;
    if (!look || !inode)
        return 0;
    return m_progress.journal->makingFolder(target.folder, target.name, *inode, *look);
}

}

using copying::Copier;
using copying::stillSeen;

bool entryStillSeen(Folder const& folder, std::string const& name, std::optional<FileMeta> const& seen)
{
    return stillSeen(folder, name, seen);
}

void MadeFolders::finish()
{
    for (auto made = m_made.rbegin(); made != m_made.rend(); ++made) {
        os::copyFolderMetadata(made->source, made->target);
        if (made->step)
            m_journal->done(made->step);
    }
    m_made.clear();
}

Result<void> makeFolders(std::string const& sourceRoot, std::string const& sourceFolder, std::string const& root,
    std::string const& folder, MadeFolders& made)
{
    auto names = namesBelow(root, folder);
    auto sourceNames = namesBelow(sourceRoot, sourceFolder);
    if (!names || !sourceNames || sourceNames->size() != names->size())
        return osError(INVALID_ARGUMENT_CODE);
    // The source folder at the level reached, opened once a folder must be made.
    std::optional<Folder> source;
    std::size_t sourceLevel = 0; // names below the source root that `source` stands at
    Folder current = TRY(Folder::openRoot(root));
    std::string path = root;
    for (std::size_t i = 0; i < names->size(); ++i) {
        std::string const& name = (*names)[i];
        path = joinPath(path, name);
        auto next = current.openChild(name);
        if (!next && next.error().code == os::MISSING_CODE) {
            if (!source || sourceLevel != i) {
                Folder sourceTop = TRY_AT(sourceRoot, Folder::openRoot(sourceRoot));
                source = TRY(sourceTop.openBelow(std::span(*sourceNames).first(i), sourceRoot));
            }
            std::string sourcePath = sourceRoot;
            for (std::size_t k = 0; k <= i; ++k)
                sourcePath = joinPath(sourcePath, (*sourceNames)[k]);
            Folder sourceChild = TRY_AT(sourcePath, source->openChild((*sourceNames)[i]));
            bool created = false;
            next = current.makeChild(name, 0700, created);
            if (next && created) {
                std::uint64_t step = 0;
                if (made.m_journal) {
                    auto look = os::folderLookOf(sourceChild);
                    auto inode = look ? os::inodeOf(next.value()) : std::nullopt;
                    if (look && inode)
                        step = made.m_journal->makingFolder(current, name, *inode, *look);
                }
                auto keptSource = sourceChild.openBelow({}, sourcePath);
                auto keptTarget = next.value().openBelow({}, path);
                if (keptSource && keptTarget)
                    made.m_made.push_back({std::move(keptSource.value()), std::move(keptTarget.value()), step});
            }
            source = std::move(sourceChild);
            sourceLevel = i + 1;
        }
        if (!next)
            return osError(next.error().code);
        current = std::move(next.value());
    }
    return {};
}

CopyRun copyItems(std::span<CopyItem const> items, ActionProgress& progress, NameKeyFn const& key, KeptFiles const* kept)
{
    Copier copier(progress, key, kept);
    for (CopyItem const& item : items)
        copier.copyItem(item);
    return copier.run();
}

}
