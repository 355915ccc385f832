#include "platform/fs/copy.h"

#include "base/messages.h"
#include "platform/desktop/trash.h"
#include "platform/desktop/trash_slot_posix.h"
#include "platform/fs/copy_check.h"
#include "platform/fs/journal.h"
#include "platform/fs/fd.h"
#include "platform/fs/folder_posix.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <map>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace foldmatch::platform {

namespace {

Error mountRefusal(std::string const& path)
{
    return Error{EXDEV, messages::fillIn(messages::MOUNT_NOT_ENTERED, {path, std::to_string(EXDEV)})};
}

// A failure to open the folders on the way that met a mount point, told as such.
Error describeStep(Error const& error)
{
    std::string const text = ": " + describeOsError(EXDEV);
    if (error.code == EXDEV && error.message.ends_with(text))
        return mountRefusal(error.message.substr(0, error.message.size() - text.size()));
    return error;
}

bool isMountRoot(struct statx const& stx)
{
    return (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

std::optional<std::int64_t> modifiedOf(struct statx const& stx)
{
    if (stx.stx_mtime.tv_sec < 0)
        return std::nullopt;
    return static_cast<std::int64_t>(stx.stx_mtime.tv_sec) * 1000 + stx.stx_mtime.tv_nsec / 1000000;
}

// Whether the entry `name` of `folder` still is what a comparison saw (nothing: no entry at all), as
// the comparison tells entries: a folder by its type, a file by its size and time too. A link, a mount
// point or anything else in its place is not.
bool stillSeen(int folder, std::string const& name, std::optional<FileMeta> const& seen)
{
    struct statx stx;
    if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_SIZE | STATX_MTIME, &stx) != 0)
        return !seen && errno == ENOENT;
    if (!seen || isMountRoot(stx))
        return false;
    if (seen->isDir)
        return S_ISDIR(stx.stx_mode);
    return S_ISREG(stx.stx_mode) && stx.stx_size == seen->size && modifiedOf(stx) == seen->modifiedMs;
}

// The descriptor's path in /proc, which reaches the file itself whatever name it has or has not.
std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Links the open file `fd` under `name` in `folder`; never replaces (EEXIST). Through /proc, which any
// user may do for a file it holds open; AT_EMPTY_PATH where /proc is not mounted (it needs a privilege).
int linkOpenFile(int fd, int folder, char const* name)
{
    if (::linkat(AT_FDCWD, procPath(fd).c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT)
        return -1;
    return ::linkat(fd, "", folder, name, AT_EMPTY_PATH);
}

std::string tempName()
{
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", g_random_int());
    return std::string(".foldmatch-") + suffix + ".part";
}

// Owner (where allowed), extended attributes, permissions and times of `st` onto the open `to`, in the
// order that keeps each: a change of owner clears capabilities and set-id bits, so it comes first; the
// mode after the attributes, as an ACL written through them sets the mode's group bits too. Metadata the
// target refuses is skipped: the data is what must arrive.
void copyMetadata(int from, struct stat const& st, int to)
{
    mode_t mode = st.st_mode & 07777;
    if (::fchown(to, st.st_uid, st.st_gid) != 0) {
        // The group alone may still be ours to give; where it is not, the caller's stays.
        [[maybe_unused]] int groupOnly = ::fchown(to, static_cast<uid_t>(-1), st.st_gid);
        mode &= ~mode_t(S_ISUID | S_ISGID); // never hand the set-id bits to another owner
    }
    ssize_t length = ::flistxattr(from, nullptr, 0);
    if (length > 0) {
        std::string names(static_cast<std::size_t>(length), '\0');
        length = ::flistxattr(from, names.data(), names.size());
        std::string value;
        for (std::size_t at = 0; length > 0 && at < static_cast<std::size_t>(length);) {
            char const* name = names.c_str() + at;
            at += std::strlen(name) + 1;
            ssize_t size = ::fgetxattr(from, name, nullptr, 0);
            if (size < 0)
                continue;
            value.assign(static_cast<std::size_t>(size), '\0');
            size = ::fgetxattr(from, name, value.data(), value.size());
            if (size >= 0)
                (void)::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0);
        }
    }
    (void)::fchmod(to, mode);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(to, times);
}

// The same for two folders held as Folders (path-only descriptors, which take none of these calls).
void copyFolderMetadata(Folder const& source, Folder const& target)
{
    Fd from(::openat(source.native().fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd to(::openat(target.native().fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (from && to && ::fstat(from.get(), &st) == 0)
        copyMetadata(from.get(), st, to.get());
}

// What the copy knows of a target folder: the names it holds, spelled as listed (a folder that does not
// tell letter case apart reaches an entry through other spellings too: only these are its own), and
// whether it takes changes at all. Filled when first needed; read-only once filled, so that the
// sub-folder threads may share it.
struct TargetFolder {
    bool listed = false;
    std::unordered_set<std::string> names;
    std::optional<bool> locked; // append-only or immutable
};

FolderLook lookOf(struct stat const& st)
{
    return {static_cast<std::uint32_t>(st.st_mode & 07777), st.st_uid, st.st_gid, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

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

// Whether the folder refuses renames and removals of its entries (append-only) or any change
// (immutable): a replacement there would leave its copy behind, so nothing is written.
bool lockedFolder(Folder const& folder)
{
    Fd fd(::openat(folder.native().fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    if (!fd || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0)
        return false; // a file system without these flags has neither
    return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

class Copier {
public:
    Copier(ActionProgress& progress, NameKey const& key, KeptFiles const* kept) : m_progress(progress), m_key(key), m_kept(kept) {}
    Copier(Copier const&) = delete;
    Copier& operator=(Copier const&) = delete;

    // Copies `source` onto `target`: the folders between each side's root and the entry are opened
    // without following a link, so a folder swapped for a link since the comparison fails the item.
    void copyItem(CopyItem const& item)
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
        if (m_kept) {
            auto kept = m_kept->find(item.source);
            if (kept != m_kept->end() && stillSeen(fromFolder.native().fd, fromName, kept->second.source)
                && stillSeen(toFolder.native().fd, toName, kept->second.target)) {
                ++m_progress.itemsDone;
                m_progress.bytesDone += kept->second.source.size;
                ++m_itemsCopied;
                return;
            }
        }
        if (item.seen) {
            bool sourceSeen = stillSeen(fromFolder.native().fd, fromName, item.seen->source);
            bool targetSeen = sourceSeen && stillSeen(toFolder.native().fd, toName, item.seen->target);
            // Where nothing was seen, a name that reaches an entry spelled otherwise says so.
            if (sourceSeen && !targetSeen && !item.seen->target
                && !ownSpelling({toFolder, toName, item.target, &m_targetParent.known})) {
                ++m_progress.itemsDone;
                m_progress.bytesDone += item.seen->source.size;
                return;
            }
            if (!targetSeen) {
                fail(Error{0, messages::fillIn(messages::CHANGED_SINCE_COMPARISON, sourceSeen ? item.target : item.source)});
                ++m_progress.itemsDone;
                m_progress.bytesDone += item.seen->source.size;
                return;
            }
        }
        if (refusesWrites(toFolder, m_targetParent.known, item.target)) {
            ++m_progress.itemsDone;
            return;
        }
        copyEntry({fromFolder, fromName, item.source}, {toFolder, toName, item.target, &m_targetParent.known, item.seen ? &item.seen->target : nullptr}, true);
        if (m_failures.load() == failuresBefore && !m_aborted.load())
            ++m_itemsCopied;
    }

    CopyRun run()
    {
        std::lock_guard lock(m_failureLock);
        CopyRun out;
        out.failure = m_failure;
        out.aborted = m_aborted.load();
        out.itemsCopied = m_itemsCopied;
        return out;
    }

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

    // The folder that holds `path` below `root`, and in `name` the entry's name in it.
    static Result<Folder const*> heldParentOf(HeldParent& held, std::string const& root, std::string const& path, std::string& name)
    {
        auto slash = path.rfind('/');
        std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
        if (held.folder && held.root == root && held.path == folder && slash != std::string::npos && path.size() > root.size()) {
            name = path.substr(slash + 1);
            return &*held.folder;
        }
        held.folder.reset();
        held.known = TargetFolder();
        auto names = namesBelow(root, path);
        if (!names || names->empty())
            return osErrorAt(path, EINVAL);
        if (!held.rootFolder || held.root != root) {
            held.rootFolder.reset();
            auto opened = Folder::openRoot(root);
            if (!opened)
                return osErrorAt(root, opened.error().code);
            held.rootFolder.emplace(std::move(opened.value()));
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
    bool refusesWrites(Folder const& folder, TargetFolder& known, std::string const& path)
    {
        if (!known.locked)
            known.locked = lockedFolder(folder);
        if (*known.locked)
            fail(Error{EPERM, messages::fillIn(messages::FOLDER_LOCKED, path)});
        return *known.locked;
    }

    // Whether the entry that `target`'s name reaches in its folder is listed under exactly that name (a
    // folder that does not tell letter case or Unicode normalization apart reaches `a.txt` through
    // `A.txt` too, and writing there would replace an entry nobody chose). Fails the item, naming the
    // other spelling, when it is not.
    bool ownSpelling(Place const& target)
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
        fail(Error{EEXIST, messages::fillIn(messages::SPELLED_OTHERWISE, {target.path, other, target.name, other})});
        return false;
    }

    // `top`: an item the comparison showed; what it no longer is, is a failure. Inside a folder, what
    // the comparison leaves out (FIFOs, sockets, devices, mount points) is left out here too.
    void copyEntry(Place const& source, Place const& target, bool top)
    {
        if (stopped())
            return;
        struct statx stx;
        if (::statx(source.folder.native().fd, source.name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_BASIC_STATS | STATX_MNT_ID, &stx) != 0) {
            fail(osErrorAt(source.path, errno));
            ++m_progress.itemsDone;
            return;
        }
        struct stat st;
        if (::fstatat(source.folder.native().fd, source.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            fail(osErrorAt(source.path, errno));
            ++m_progress.itemsDone;
            return;
        }
        bool mount = isMountRoot(stx) || st.st_dev != source.folder.native().device;
        bool copyable = S_ISDIR(st.st_mode) || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode);
        if (mount || !copyable) {
            if (top)
                fail(mount ? mountRefusal(source.path) : Error{0, messages::fillIn(messages::NOT_COPYABLE, source.path)});
            ++m_progress.itemsDone;
            return;
        }
        if (S_ISDIR(st.st_mode))
            copyFolder(source, target);
        else
            copyFile(source, target, st);
    }

    bool stopped()
    {
        if (m_progress.stopRequested())
            m_aborted.store(true);
        return m_aborted.load();
    }

    void fail(Error error)
    {
        ++m_failures;
        std::lock_guard lock(m_failureLock);
        if (!m_failure)
            m_failure = std::move(error);
    }

    // The spelling each source child gets in the merged folder `to`: its byte-for-byte twin there when
    // there is one; else, for a file or folder, the entry of the comparison (a file or folder that is no
    // mount point) whose key is the same and that has no twin of its own; else its own name.
    std::vector<std::string> targetNames(std::vector<std::pair<std::string, unsigned char>> const& names, Folder const& to, TargetFolder& known)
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
            if (there.contains(name) || (type != DT_REG && type != DT_DIR && type != DT_UNKNOWN))
                continue;
            auto found = byKey.find(m_key(name));
            if (found == byKey.end())
                continue;
            out[i] = std::move(found->second);
            byKey.erase(found);
        }
        return out;
    }

    void copyFolder(Place const& source, Place const& target)
    {
        m_progress.setCurrent(source.path);
        bool created = false;
        struct statx existing;
        if (::statx(target.folder.native().fd, target.name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &existing) == 0) {
            if (isMountRoot(existing)) {
                fail(mountRefusal(target.path));
                ++m_progress.itemsDone;
                return;
            }
            if (!S_ISDIR(existing.stx_mode)) {
                fail(Error{EEXIST, messages::fillIn(messages::CANNOT_CREATE, {target.path, describeOsError(EEXIST)})});
                ++m_progress.itemsDone;
                return;
            }
            // A folder reached through another spelling is not the one to merge into.
            if (!ownSpelling(target)) {
                ++m_progress.itemsDone;
                return;
            }
        } else if (errno != ENOENT) {
            fail(osErrorAt(target.path, errno));
            ++m_progress.itemsDone;
            return;
        }
        // Whatever holds the name now must be a plain folder of the target's tree, not a link or a mount
        // point put there meanwhile. It stays private until its contents are in.
        auto madeTo = target.folder.makeChild(target.name, 0700, created);
        ++m_progress.itemsDone;
        if (!madeTo) {
            if (madeTo.error().code == EXDEV)
                fail(mountRefusal(target.path));
            else
                fail(Error{madeTo.error().code, created ? target.path + ": " + madeTo.error().message
                                                         : messages::fillIn(messages::CANNOT_CREATE, {target.path, madeTo.error().message})});
            return;
        }
        Folder const& to = madeTo.value();
        // Made private: the journal gives it its look should the run be cut off before the end does.
        Journal::Step madeStep = 0;
        if (created && m_progress.journal)
            madeStep = recordMade(target, to, source);
        TargetFolder known;
        if (created)
            known.listed = true; // holds nothing yet: every name that reaches an entry is another's
        else if (refusesWrites(to, known, target.path))
            return;

        auto sourceFolder = source.folder.openChild(source.name);
        if (!sourceFolder) {
            fail(sourceFolder.error().code == EXDEV ? mountRefusal(source.path)
                                                 : Error{sourceFolder.error().code, source.path + ": " + sourceFolder.error().message});
            return;
        }
        Folder const& fromFolder = sourceFolder.value();
        std::vector<std::pair<std::string, unsigned char>> names; // and the type the listing gave
        {
            Fd fd(::openat(fromFolder.native().fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            DIR* dir = fd ? ::fdopendir(fd.get()) : nullptr;
            if (!dir) {
                fail(osErrorAt(source.path, errno));
                return;
            }
            fd.release();
            for (;;) {
                // readdir answers NULL both at the end and on a failed read; only errno tells them apart.
                errno = 0;
                dirent* entry = ::readdir(dir);
                if (!entry) {
                    if (errno != 0)
                        fail(osErrorAt(source.path, errno));
                    break;
                }
                std::string_view name = entry->d_name;
                if (name != "." && name != "..")
                    names.emplace_back(name, entry->d_type);
            }
            ::closedir(dir);
        }
        std::vector<std::string> spelled = created ? std::vector<std::string>() : targetNames(names, to, known);
        auto copyChild = [&](std::size_t i) {
            std::string const& name = names[i].first;
            std::string const& targetName = created ? name : spelled[i];
            std::string sourcePath = joinPath(source.path, name);
            if (!created && m_kept) {
                // A file the comparison found identical stays as it is, while it still is what was compared.
                auto kept = m_kept->find(sourcePath);
                if (kept != m_kept->end() && stillSeen(fromFolder.native().fd, name, kept->second.source)
                    && stillSeen(to.native().fd, targetName, kept->second.target)) {
                    ++m_progress.itemsDone;
                    m_progress.bytesDone += kept->second.source.size;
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
            unsigned char type = names[i].second;
            if (type == DT_DIR || type == DT_UNKNOWN)
                folders.push_back(i);
            else
                copyChild(i);
        }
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
        // A merged folder keeps its own metadata; a created one takes the source's, set after its
        // contents so that the modification time stays.
        if (created)
            copyFolderMetadata(fromFolder, to);
        if (madeStep)
            m_progress.journal->done(madeStep);
    }

    Journal::Step recordMade(Place const& target, Folder const& made, Place const& source)
    {
        struct stat st, madeSt;
        if (::fstatat(source.folder.native().fd, source.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || ::fstatat(made.native().fd, "", &madeSt, AT_EMPTY_PATH) != 0)
            return 0;
        return m_progress.journal->makingFolder(target.folder, target.name, madeSt.st_ino, lookOf(st));
    }

    // Bytes between two looks at the stop flag: the first chunk of a file, and the bounds it adapts
    // within so that each chunk takes about CHUNK_TARGET. On fast storage fewer, larger calls cost less
    // (each kernel copy call has a setup cost); on slow storage smaller chunks keep a stop prompt.
    static constexpr std::size_t COPY_CHUNK = 4u << 20;
    static constexpr std::size_t MIN_CHUNK = 1u << 20;
    static constexpr std::size_t MAX_CHUNK = 64u << 20;
    static constexpr auto CHUNK_TARGET = std::chrono::milliseconds(20);
    // The read-and-write buffer where the kernel cannot copy between the two files itself.
    static constexpr std::size_t FALLBACK_BUFFER = 1u << 20;

    enum class Written { Done, Stopped, Failed };

    // Copies [at, end) of `in` to the same place in `out`; errno is set on Failed.
    Written copyRange(int in, int out, std::uint64_t at, std::uint64_t end, bool& kernelCopy, std::vector<char>& buffer, std::uint64_t& copied)
    {
        std::size_t chunk = COPY_CHUNK;
        while (at < end) {
            if (m_progress.stopRequested())
                return Written::Stopped;
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, end - at));
            ssize_t n;
            if (kernelCopy) {
                auto inAt = static_cast<off_t>(at), outAt = static_cast<off_t>(at);
                auto started = std::chrono::steady_clock::now();
                n = ::copy_file_range(in, &inAt, out, &outAt, want, 0);
                auto took = std::chrono::steady_clock::now() - started;
                if (n == static_cast<ssize_t>(chunk) && took < CHUNK_TARGET / 2)
                    chunk = std::min(chunk * 2, MAX_CHUNK);
                else if (took > CHUNK_TARGET * 2)
                    chunk = std::max(chunk / 2, MIN_CHUNK);
                if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                    kernelCopy = false;
                    continue;
                }
            } else {
                if (buffer.empty())
                    buffer.resize(FALLBACK_BUFFER);
                n = ::pread(in, buffer.data(), std::min(buffer.size(), want), static_cast<off_t>(at));
                for (ssize_t done = 0; n > 0 && done < n;) {
                    ssize_t w = ::pwrite(out, buffer.data() + done, static_cast<std::size_t>(n - done), static_cast<off_t>(at) + done);
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w < 0)
                        return Written::Failed;
                    done += w;
                }
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return Written::Failed;
            if (n == 0)
                return Written::Done; // shorter than when it was opened
            at += static_cast<std::uint64_t>(n);
            copied += static_cast<std::uint64_t>(n);
            m_progress.bytesDone += static_cast<std::uint64_t>(n);
        }
        return Written::Done;
    }

    // Copies the open file `in` into the empty `out`, `size` bytes (what fstat said; a file that grows
    // meanwhile is copied as it was when opened). A file with fewer blocks than its size has holes:
    // only its data is copied, found with SEEK_DATA and SEEK_HOLE, and the holes stay holes. Adds what
    // it passes to bytesDone and to `copied`, so that a file given up is taken back. errno is set on
    // Failed.
    Written copyData(int in, int out, struct stat const& st, std::uint64_t& copied)
    {
        auto size = static_cast<std::uint64_t>(st.st_size);
        bool kernelCopy = true;
        std::vector<char> buffer;
        bool sparse = static_cast<std::uint64_t>(st.st_blocks) * 512 < size;
        if (!sparse)
            return copyRange(in, out, 0, size, kernelCopy, buffer, copied);
        std::uint64_t at = 0;
        auto skip = [&](std::uint64_t to) {
            copied += to - at;
            m_progress.bytesDone += to - at;
            at = to;
        };
        while (at < size) {
            off_t data = ::lseek(in, static_cast<off_t>(at), SEEK_DATA);
            if (data < 0 && errno == ENXIO)
                break; // a hole to the end
            if (data < 0) // holes not told apart here: copied as data
                return copyRange(in, out, at, size, kernelCopy, buffer, copied);
            skip(std::min(static_cast<std::uint64_t>(data), size));
            off_t hole = ::lseek(in, data, SEEK_HOLE);
            std::uint64_t end = hole < 0 ? size : std::min(static_cast<std::uint64_t>(hole), size);
            if (Written w = copyRange(in, out, at, end, kernelCopy, buffer, copied); w != Written::Done)
                return w;
            at = end;
        }
        skip(size);
        if (::ftruncate(out, static_cast<off_t>(size)) != 0)
            return Written::Failed;
        return Written::Done;
    }

    // The first copy of a source file that has further hard links: later links of it among the items
    // become links of this copy. Held open (and so reachable whatever happens to its name) until every
    // link was met.
    struct LinkedCopy {
        Fd file; // the copy; not open while `pending`
        nlink_t left = 0; // links of the source not met yet
        bool pending = true; // its copy is being written
    };
    using InodeKey = std::pair<dev_t, ino_t>;

    // For a source file with more than one link: the copy to link to (its descriptor), or -1 after
    // claiming the first copy (the caller must call linkedCopyDone). Waits while another thread writes it.
    int linkedCopy(struct stat const& st)
    {
        std::unique_lock lock(m_linksLock);
        for (;;) {
            auto found = m_links.find({st.st_dev, st.st_ino});
            if (found == m_links.end()) {
                m_links.emplace(InodeKey{st.st_dev, st.st_ino}, LinkedCopy{Fd(), st.st_nlink, true});
                return -1;
            }
            if (!found->second.pending)
                return found->second.file.get();
            m_linksChanged.wait(lock);
        }
    }

    // After the first copy of a linked file (`file` is invalid when it failed: the next link copies it).
    void linkedCopyDone(struct stat const& st, Fd file)
    {
        std::lock_guard lock(m_linksLock);
        auto found = m_links.find({st.st_dev, st.st_ino});
        if (found != m_links.end()) {
            if (!file)
                m_links.erase(found);
            else {
                found->second.file = std::move(file);
                found->second.pending = false;
                if (--found->second.left == 0)
                    m_links.erase(found);
            }
        }
        m_linksChanged.notify_all();
    }

    // A further link met: the copy's descriptor is closed once the last one was.
    void linkMet(struct stat const& st)
    {
        std::lock_guard lock(m_linksLock);
        auto found = m_links.find({st.st_dev, st.st_ino});
        if (found != m_links.end() && !found->second.pending && --found->second.left == 0)
            m_links.erase(found);
    }

    // What writeFile yields: the new entry's state when it is complete.
    struct Complete {
        std::string name; // the target's own name when placed there, else a hidden temporary name
        Fd file; // the copy, for later links of a linked source; invalid for a link
        Journal::Step placing = 0; // the journal's step for the hidden name
    };

    Journal::Step recordPlacing(Folder const& folder, std::string const& temp)
    {
        return m_progress.journal ? m_progress.journal->placing(folder, temp) : 0;
    }

    void endPlacing(Journal::Step step)
    {
        if (step)
            m_progress.journal->done(step);
    }

    // Places the complete unnamed file `out` under the target's name, else (the name is taken) under a
    // hidden temporary name; the name, or nothing with errno set.
    std::optional<Complete> linkIn(int out, Place const& target)
    {
        int folder = target.folder.native().fd;
        if (linkOpenFile(out, folder, target.name.c_str()) == 0)
            return Complete{target.name, Fd(), 0};
        if (errno != EEXIST)
            return std::nullopt;
        for (int attempt = 0; attempt < 8; ++attempt) {
            std::string temp = tempName();
            Journal::Step step = recordPlacing(target.folder, temp);
            if (linkOpenFile(out, folder, temp.c_str()) == 0)
                return Complete{std::move(temp), Fd(), step};
            int code = errno;
            endPlacing(step);
            errno = code;
            if (errno != EEXIST)
                return std::nullopt;
        }
        return std::nullopt;
    }

    // Writes the copy of the regular file `source` (the open `in`) in the target's folder and gives it
    // a name once complete: unnamed (O_TMPFILE) and linked in, else under a hidden temporary name.
    // Nothing after a failure or a stop (recorded, and nothing left behind).
    std::optional<Complete> writeFile(Place const& target, int in, struct stat const& opened, std::string const& sourcePath, std::uint64_t& copied)
    {
        int folder = target.folder.native().fd;
        std::string temp;
        Journal::Step placing = 0;
        Fd out(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (!out) {
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
                fail(osErrorAt(target.path, errno));
                return std::nullopt;
            }
            // No unnamed files here: a hidden name, renamed into place once complete.
            for (int attempt = 0; !out; ++attempt) {
                temp = tempName();
                placing = recordPlacing(target.folder, temp);
                out = Fd(::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
                if (!out) {
                    int code = errno;
                    endPlacing(std::exchange(placing, 0));
                    if (code != EEXIST || attempt >= 8) {
                        fail(osErrorAt(target.path, code));
                        return std::nullopt;
                    }
                }
            }
        }
        Written written = copyData(in, out.get(), opened, copied);
        int failure = errno;
        // A source written to while it was copied is not what was read: its copy is given up.
        struct stat after;
        bool changed = written == Written::Done
            && (::fstat(in, &after) != 0 || after.st_size != opened.st_size || after.st_mtim.tv_sec != opened.st_mtim.tv_sec
                || after.st_mtim.tv_nsec != opened.st_mtim.tv_nsec);
        if (changed)
            written = Written::Failed;
        if (written == Written::Done)
            copyMetadata(in, opened, out.get());
        if (written == Written::Done && temp.empty()) {
            if (auto linked = linkIn(out.get(), target)) {
                linked->file = std::move(out);
                return linked;
            }
            written = Written::Failed;
            failure = errno;
        }
        if (written == Written::Done)
            return Complete{std::move(temp), std::move(out), placing};
        out.reset();
        if (!temp.empty())
            ::unlinkat(folder, temp.c_str(), 0);
        endPlacing(placing);
        if (written == Written::Stopped)
            m_aborted.store(true);
        else if (changed)
            fail(Error{0, messages::fillIn(messages::CHANGED_SINCE_COMPARISON, sourcePath)});
        else
            fail(osErrorAt(target.path, failure));
        return std::nullopt;
    }

    // A link of an already copied file, under the target's name or a hidden temporary one; nothing with
    // errno set when it cannot be linked (another file system: the caller copies the data instead).
    std::optional<Complete> writeLink(int copy, Place const& target) { return linkIn(copy, target); }

    // Copies the symbolic link `source` under a hidden temporary name (it is made whole, then given its
    // owner and times, before it takes the target's name).
    std::optional<Complete> writeSymlink(Place const& source, Place const& target, struct stat const& st)
    {
        std::string content(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        ssize_t n = ::readlinkat(source.folder.native().fd, source.name.c_str(), content.data(), content.size());
        if (n < 0 || static_cast<std::size_t>(n) >= content.size()) {
            fail(osErrorAt(source.path, n < 0 ? errno : ENAMETOOLONG));
            return std::nullopt;
        }
        content.resize(static_cast<std::size_t>(n));
        int folder = target.folder.native().fd;
        for (int attempt = 0;; ++attempt) {
            std::string temp = tempName();
            Journal::Step placing = recordPlacing(target.folder, temp);
            if (::symlinkat(content.c_str(), folder, temp.c_str()) == 0) {
                // A link's owner only says who made it; where it cannot be given, the caller's stays.
                [[maybe_unused]] int owned = ::fchownat(folder, temp.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
                struct timespec times[2] = {st.st_atim, st.st_mtim};
                (void)::utimensat(folder, temp.c_str(), times, AT_SYMLINK_NOFOLLOW);
                return Complete{std::move(temp), Fd(), placing};
            }
            int code = errno;
            endPlacing(placing);
            errno = code;
            if (errno != EEXIST || attempt >= 8) {
                fail(osErrorAt(target.path, errno));
                return std::nullopt;
            }
        }
    }

    // Gives the complete entry `temp` the target's name: at once when no entry has it, else in place of
    // the one that has it, which goes to the trash. The name holds the old or the new entry at every
    // instant: the old one is linked into the trash and the new one renamed over it; where the file system
    // has no hard links, the two are swapped and the old one moved on; where it cannot swap either, the
    // journal holds the step, so that a cut between the two renames is completed at the next start. Only
    // an entry listed under exactly the target's name, and still what the comparison saw, is replaced; and
    // only with a trash copy. False after a failure (recorded; the temporary entry is removed). `placing`:
    // the journal's step for the temporary entry, ended here.
    bool settle(Place const& target, std::string const& temp, Journal::Step placing)
    {
        int folder = target.folder.native().fd;
        Journal* journal = m_progress.journal;
        auto finish = [&](bool ok) {
            if (placing)
                journal->done(std::exchange(placing, 0));
            return ok;
        };
        auto drop = [&](Error error) {
            fail(std::move(error));
            ::unlinkat(folder, temp.c_str(), 0);
            return finish(false);
        };
        // The target may have gone meanwhile: a rename that refuses to replace settles that.
        if (::renameat2(folder, temp.c_str(), folder, target.name.c_str(), RENAME_NOREPLACE) == 0)
            return finish(true);
        if (errno == EINVAL) {
            // A file system without the refusing rename: a link does not replace either.
            if (::linkat(folder, temp.c_str(), folder, target.name.c_str(), 0) == 0) {
                ::unlinkat(folder, temp.c_str(), 0);
                return finish(true);
            }
            if (errno != EEXIST && errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK)
                return drop(osErrorAt(target.path, errno));
        } else if (errno != EEXIST) {
            return drop(osErrorAt(target.path, errno));
        }
        struct statx existing;
        if (::statx(folder, target.name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO | STATX_SIZE, &existing) != 0) {
            if (errno != ENOENT)
                return drop(osErrorAt(target.path, errno));
            // Neither the refusing rename nor a link here (a FUSE drive): look, then rename.
            if (::renameat(folder, temp.c_str(), folder, target.name.c_str()) != 0)
                return drop(osErrorAt(target.path, errno));
            return finish(true);
        }
        if (isMountRoot(existing))
            return drop(mountRefusal(target.path));
        if (S_ISDIR(existing.stx_mode))
            return drop(osErrorAt(target.path, EISDIR));
        if (!ownSpelling(target)) {
            ::unlinkat(folder, temp.c_str(), 0);
            return finish(false);
        }
        if (target.seen && !stillSeen(folder, target.name, *target.seen))
            return drop(Error{0, messages::fillIn(messages::CHANGED_SINCE_COMPARISON, target.path)});
        struct statx made;
        EntryId newEntry;
        if (::statx(folder, temp.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_SIZE, &made) == 0)
            newEntry = {made.stx_ino, made.stx_size};
        // The replacing step is written before the trash's info file is made. The placing step stays
        // open until the end, so that no instant leaves the temporary entry unnamed in the journal;
        // while both are open, the replacing step decides what becomes of it.
        auto slot = reserveTrashSlot(folder, target.name, target.path, journal, [&](TrashedAs const& where) {
            return journal->replacing(target.folder, target.name, temp, {existing.stx_ino, existing.stx_size}, newEntry, where);
        });
        if (!slot) {
            if (slot.error().code == ENOENT)
                return drop(Error{ENOENT, messages::fillIn(messages::NO_TRASH_FOR_REPLACED, target.path)});
            return drop(Error{slot.error().code, describeShellError(slot.error()), slot.error().domain});
        }
        Journal::Step step = slot.value().step;
        auto stepDone = [&](bool ok) {
            if (step)
                journal->done(step);
            return finish(ok);
        };
        int trashFiles = slot.value().files.get();
        char const* trashName = slot.value().name.c_str();
        auto undo = [&](Error error) {
            slot.value().release();
            return stepDone(drop(std::move(error)));
        };

        if (::linkat(folder, target.name.c_str(), trashFiles, trashName, 0) == 0) {
            if (::renameat(folder, temp.c_str(), folder, target.name.c_str()) == 0)
                return stepDone(true);
            int code = errno;
            ::unlinkat(trashFiles, trashName, 0);
            return undo(osErrorAt(target.path, code));
        }
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != EXDEV)
            return undo(osErrorAt(target.path, errno));
        if (::renameat2(folder, temp.c_str(), folder, target.name.c_str(), RENAME_EXCHANGE) == 0) {
            // The name holds the new entry; the old one waits under the hidden name for the trash.
            if (::renameat(folder, temp.c_str(), trashFiles, trashName) == 0)
                return stepDone(true);
            int code = errno;
            // Swapped back, so that the name holds what it held and nothing is lost.
            if (::renameat2(folder, temp.c_str(), folder, target.name.c_str(), RENAME_EXCHANGE) == 0)
                return undo(osErrorAt(target.path, code));
            slot.value().release();
            fail(osErrorAt(target.path, code));
            return stepDone(false); // the old entry stays under the hidden name, which the journal names
        }
        if (errno != EINVAL && errno != EOPNOTSUPP)
            return undo(osErrorAt(target.path, errno));
        // Neither a link nor a swap: two renames, with the step in the journal between them.
        if (::renameat(folder, target.name.c_str(), trashFiles, trashName) != 0)
            return undo(osErrorAt(target.path, errno));
        if (::renameat(folder, temp.c_str(), folder, target.name.c_str()) == 0)
            return stepDone(true);
        int code = errno;
        if (::renameat(trashFiles, trashName, folder, target.name.c_str()) == 0)
            return undo(osErrorAt(target.path, code));
        fail(osErrorAt(target.path, code));
        return stepDone(false);
    }

    void copyFile(Place const& source, Place const& target, struct stat const& st)
    {
        m_progress.setCurrent(source.path);
        std::uint64_t size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
        std::uint64_t copied = 0;
        // Counted as the size it was counted with, whatever was read.
        auto finish = [&] {
            m_progress.bytesDone += size;
            m_progress.bytesDone -= copied;
            ++m_progress.itemsDone;
        };

        if (S_ISLNK(st.st_mode)) {
            if (auto made = writeSymlink(source, target, st))
                settle(target, made->name, made->placing);
            finish();
            return;
        }

        Fd in(::openat(source.folder.native().fd, source.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!in) {
            fail(osErrorAt(source.path, errno));
            finish();
            return;
        }
        struct stat opened;
        if (::fstat(in.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
            fail(Error{0, messages::fillIn(messages::NOT_COPYABLE, source.path)}); // swapped since it was looked at
            finish();
            return;
        }

        std::optional<Complete> made;
        bool firstOfLinks = false;
        if (opened.st_nlink > 1) {
            int copy = linkedCopy(opened);
            if (copy >= 0) {
                made = writeLink(copy, target);
                if (made)
                    linkMet(opened);
            } else {
                firstOfLinks = true;
            }
        }
        if (!made) {
            made = writeFile(target, in.get(), opened, source.path, copied);
            if (firstOfLinks)
                linkedCopyDone(opened, made ? std::move(made->file) : Fd());
        }
        if (!made) {
            if (m_aborted.load())
                m_progress.bytesDone -= copied;
            else
                finish();
            return;
        }
        if (made->name != target.name)
            settle(target, made->name, made->placing);
        finish();
    }

    ActionProgress& m_progress;
    NameKey const& m_key;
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
    std::map<InodeKey, LinkedCopy> m_links; // under m_linksLock
};

}

bool entryStillSeen(Folder const& folder, std::string const& name, std::optional<FileMeta> const& seen)
{
    return stillSeen(folder.native().fd, name, seen);
}

void MadeFolders::finish()
{
    for (auto made = m_made.rbegin(); made != m_made.rend(); ++made) {
        copyFolderMetadata(made->source, made->target);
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
        return osError(EINVAL);
    // The source folder at the level reached, opened once a folder must be made.
    std::optional<Folder> source;
    std::size_t sourceLevel = 0; // names below the source root that `source` stands at
    Folder current = TRY(Folder::openRoot(root));
    std::string path = root;
    for (std::size_t i = 0; i < names->size(); ++i) {
        std::string const& name = (*names)[i];
        path = joinPath(path, name);
        auto next = current.openChild(name);
        if (!next && next.error().code == ENOENT) {
            if (!source || sourceLevel != i) {
                auto sourceTop = Folder::openRoot(sourceRoot);
                if (!sourceTop)
                    return osErrorAt(sourceRoot, sourceTop.error().code);
                source = TRY(sourceTop.value().openBelow(std::span(*sourceNames).first(i), sourceRoot));
            }
            std::string sourcePath = sourceRoot;
            for (std::size_t k = 0; k <= i; ++k)
                sourcePath = joinPath(sourcePath, (*sourceNames)[k]);
            auto sourceChild = source->openChild((*sourceNames)[i]);
            if (!sourceChild)
                return osErrorAt(sourcePath, sourceChild.error().code);
            bool created = false;
            next = current.makeChild(name, 0700, created);
            if (next && created) {
                std::uint64_t step = 0;
                struct stat st, madeSt;
                if (made.m_journal && ::fstatat(sourceChild.value().native().fd, "", &st, AT_EMPTY_PATH) == 0
                    && ::fstatat(next.value().native().fd, "", &madeSt, AT_EMPTY_PATH) == 0)
                    step = made.m_journal->makingFolder(current, name, madeSt.st_ino, lookOf(st));
                auto keptSource = sourceChild.value().openBelow({}, sourcePath);
                auto keptTarget = next.value().openBelow({}, path);
                if (keptSource && keptTarget)
                    made.m_made.push_back({std::move(keptSource.value()), std::move(keptTarget.value()), step});
            }
            source = std::move(sourceChild.value());
            sourceLevel = i + 1;
        }
        if (!next)
            return osError(next.error().code);
        current = std::move(next.value());
    }
    return {};
}

CopyRun copyItems(std::span<CopyItem const> items, ActionProgress& progress, NameKey const& key, KeptFiles const* kept)
{
    Copier copier(progress, key, kept);
    for (CopyItem const& item : items)
        copier.copyItem(item);
    return copier.run();
}

}
