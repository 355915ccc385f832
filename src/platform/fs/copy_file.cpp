// The copy of one file or link: written whole under a name nobody uses, then given its own name, the
// entry it replaces going to the trash; hard links of one source file stay links of one copy.

#include "platform/fs/copier.h"

#include "base/messages.h"

#include <cstdio>

namespace foldmatch::platform::copying {

using os::Written;

namespace {

std::string tempName()
{
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", os::randomNumber());
    return std::string(".foldmatch-") + suffix + ".part";
}

}

// For a source file with more than one link: the copy to link to, or nothing after claiming the first
// copy (the caller must call linkedCopyDone). Waits while another thread writes it.
os::NewFile const* Copier::linkedCopy(os::SourceMeta const& meta)
{
    os::FileIdentity identity = os::identityOf(meta);
    std::unique_lock lock(m_linksLock);
    for (;;) {
        auto found = m_links.find(identity);
        if (found == m_links.end()) {
            m_links.emplace(identity, LinkedCopy{os::NewFile(), os::linkCountOf(meta), true});
            return nullptr;
        }
        if (!found->second.pending)
            return &found->second.file;
        m_linksChanged.wait(lock);
    }
}

// After the first copy of a linked file (`file` is invalid when it failed: the next link copies it).
void Copier::linkedCopyDone(os::SourceMeta const& meta, os::NewFile file)
{
    std::lock_guard lock(m_linksLock);
    auto found = m_links.find(os::identityOf(meta));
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

// A further link met: the copy is closed once the last one was.
void Copier::linkMet(os::SourceMeta const& meta)
{
    std::lock_guard lock(m_linksLock);
    auto found = m_links.find(os::identityOf(meta));
    if (found != m_links.end() && !found->second.pending && --found->second.left == 0)
        m_links.erase(found);
}

Journal::Step Copier::recordPlacing(Folder const& folder, std::string const& temp)
{
    return m_progress.journal ? m_progress.journal->placing(folder, temp) : 0;
}

void Copier::recordCreated(Place const& target)
{
    if (!m_progress.journal)
        return;
    if (auto look = os::lookAt(target.folder, target.name))
        m_progress.journal->created(target.folder, target.name, os::factsOf(look.value()));
}

void Copier::endPlacing(Journal::Step step)
{
    if (step)
        m_progress.journal->done(step);
}

// Places the complete unnamed file `out` under the target's name, else (the name is taken) under a
// hidden temporary name.
Result<Copier::Complete> Copier::linkIn(os::NewFile const& out, Place const& target)
{
    auto linked = os::linkIn(out, target.folder, target.name);
    if (linked)
        return Complete{target.name, os::NewFile(), 0};
    Error last = linked.error();
    if (last.code != os::EXISTS_CODE)
        return last;
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string temp = tempName();
        Journal::Step step = recordPlacing(target.folder, temp);
        auto placed = os::linkIn(out, target.folder, temp);
        if (placed)
            return Complete{std::move(temp), os::NewFile(), step};
        endPlacing(step);
        last = placed.error();
        if (last.code != os::EXISTS_CODE)
            return last;
    }
    return last;
}

// A new file under a hidden temporary name (`temp`), for a folder without unnamed files; `placing` is
// the journal's step for it.
Result<os::NewFile> Copier::makeHiddenFile(Place const& target, std::string& temp, Journal::Step& placing)
{
    for (int attempt = 0;; ++attempt) {
        temp = tempName();
        placing = recordPlacing(target.folder, temp);
        auto made = os::makeNamedFile(target.folder, temp);
        if (made)
            return made;
        endPlacing(std::exchange(placing, 0));
        if (made.error().code != os::EXISTS_CODE || attempt >= 8)
            return made.error();
    }
}

// Writes the copy of the regular file `source` (the open `in`) in the target's folder and gives it
// a name once complete: unnamed and linked in, else under a hidden temporary name. Nothing after a
// failure or a stop (recorded, and nothing left behind).
std::optional<Copier::Complete> Copier::writeFile(Place const& target, os::SourceFile const& in, std::string const& sourcePath,
    std::uint64_t& copied)
{
    std::string temp;
    Journal::Step placing = 0;
    auto unnamed = os::makeUnnamedFile(target.folder);
    if (!unnamed) {
        fail(osErrorAt(target.path, unnamed.error().code));
        return std::nullopt;
    }
    os::NewFile out;
    if (unnamed.value()) {
        out = std::move(*unnamed.value());
    } else {
        // No unnamed files here: a hidden name, renamed into place once complete.
        auto hidden = makeHiddenFile(target, temp, placing);
        if (!hidden) {
            fail(osErrorAt(target.path, hidden.error().code));
            return std::nullopt;
        }
        out = std::move(hidden.value());
    }
    auto [written, failure] = os::copyData(in, out, m_progress, copied);
    // A source written to while it was copied is not what was read: its copy is given up.
    bool changed = written == Written::Done && os::changedSinceOpened(in);
    if (changed)
        written = Written::Failed;
    if (written == Written::Done)
        os::copyFileMetadata(in, out);
    if (written == Written::Done && temp.empty()) {
        auto linked = linkIn(out, target);
        if (linked) {
            linked.value().file = std::move(out);
            return std::move(linked.value());
        }
        written = Written::Failed;
        failure = linked.error();
    }
    if (written == Written::Done)
        return Complete{std::move(temp), std::move(out), placing};
    out.reset();
    if (!temp.empty())
        os::removeEntry(target.folder, temp);
    endPlacing(placing);
    if (written == Written::Stopped)
        m_aborted.store(true);
    else if (changed)
        fail(Error{0, messages::fillIn(messages::CHANGED_SINCE_COMPARISON, sourcePath)});
    else
        fail(osErrorAt(target.path, failure.code));
    return std::nullopt;
}

// Copies the symbolic link `source` under a hidden temporary name (it is made whole, then given its
// owner and times, before it takes the target's name).
std::optional<Copier::Complete> Copier::writeSymlink(Place const& source, Place const& target, os::SourceMeta const& meta)
{
    auto content = os::readLink(source.folder, source.name, meta);
    if (!content) {
        fail(osErrorAt(source.path, content.error().code));
        return std::nullopt;
    }
    for (int attempt = 0;; ++attempt) {
        std::string temp = tempName();
        Journal::Step placing = recordPlacing(target.folder, temp);
        auto made = os::makeLink(target.folder, temp, content.value(), meta);
        if (made)
            return Complete{std::move(temp), os::NewFile(), placing};
        endPlacing(placing);
        if (made.error().code != os::EXISTS_CODE || attempt >= 8) {
            fail(osErrorAt(target.path, made.error().code));
            return std::nullopt;
        }
    }
}

// Gives the complete entry `temp` the target's name: at once when no entry has it, else in place of
// the one that has it, which goes to the trash (replace). Only an entry listed under exactly the
// target's name, and still what the comparison saw, is replaced. False after a failure (recorded; the
// temporary entry is removed). `placing`: the journal's step for the temporary entry, ended here.
bool Copier::settle(Place const& target, std::string const& temp, Journal::Step placing)
{
    Journal* journal = m_progress.journal;
    std::function<bool(bool)> finish = [&](bool ok) {
        if (placing)
            journal->done(std::exchange(placing, 0));
        return ok;
    };
    std::function<bool(Error)> drop = [&](Error error) {
        fail(std::move(error));
        os::removeEntry(target.folder, temp);
        return finish(false);
    };
    // The target may have gone meanwhile: a rename that refuses to replace settles that.
    auto placed = os::placeUnlessTaken(target.folder, temp, target.name);
    if (!placed)
        return drop(osErrorAt(target.path, placed.error().code));
    if (placed.value()) {
        recordCreated(target);
        return finish(true);
    }
    auto existing = os::lookAt(target.folder, target.name);
    if (!existing) {
        if (existing.error().code != os::MISSING_CODE)
            return drop(osErrorAt(target.path, existing.error().code));
        // Neither the refusing rename nor a link here (a FUSE drive): look, then rename.
        if (auto renamed = os::renameOnto(target.folder, temp, target.name); !renamed)
            return drop(osErrorAt(target.path, renamed.error().code));
        recordCreated(target);
        return finish(true);
    }
    if (existing.value().mountRoot)
        return drop(os::mountRefusal(target.path));
    if (existing.value().type == os::EntryType::Folder)
        return drop(osErrorAt(target.path, os::IS_FOLDER_CODE));
    if (!ownSpelling(target)) {
        os::removeEntry(target.folder, temp);
        return finish(false);
    }
    if (target.seen && !stillSeen(target.folder, target.name, *target.seen))
        return drop(Error{0, messages::fillIn(messages::CHANGED_SINCE_COMPARISON, target.path)});
    return replace(target, temp, existing.value(), finish, drop);
}

// The existing entry replaced by `temp`, the old one going to the trash. The placing step stays open
// until the end, so that no instant leaves the temporary entry unnamed in the journal; while both are
// open, the replacing step decides what becomes of it.
bool Copier::replace(Place const& target, std::string const& temp, os::EntryLook const& existing,
    std::function<bool(bool)> const& finish, std::function<bool(Error)> const& drop)
{
    EntryId newEntry;
    if (auto made = os::lookAt(target.folder, temp))
        newEntry = {made.value().inode, made.value().size};
    auto replaced = os::replaceKeepingOld(target.folder, target.name, target.path, temp, {existing.inode, existing.size},
        newEntry, m_progress.journal);
    auto stepDone = [&](Journal::Step step, bool ok) {
        if (step)
            m_progress.journal->done(step);
        return finish(ok);
    };
    if (replaced) {
        if (m_progress.journal && replaced.value()) {
            if (auto now = os::lookAt(target.folder, target.name))
                m_progress.journal->replaced(replaced.value(), os::factsOf(now.value()), os::factsOf(existing));
        }
        return stepDone(replaced.value(), true);
    }
    os::ReplaceFailure const& failure = replaced.error();
    if (failure.keepTemp) {
        fail(failure.error);
        return stepDone(failure.step, false); // the old entry stays under the hidden name, which the journal names
    }
    bool dropped = drop(failure.error);
    return stepDone(failure.step, dropped);
}

void Copier::copyFile(Place const& source, Place const& target, os::SourceEntry const& entry)
{
    m_progress.setCurrent(source.path);
    std::uint64_t size = entry.look.type == os::EntryType::File ? entry.look.size : 0;
    std::uint64_t copied = 0;
    // Counted as the size it was counted with, whatever was read.
    auto finish = [&] {
        m_progress.bytesDone += size;
        m_progress.bytesDone -= copied;
        ++m_progress.itemsDone;
    };
    if (entry.look.type == os::EntryType::Link) {
        if (auto made = writeSymlink(source, target, *entry.meta))
            settle(target, made->name, made->placing);
        finish();
        return;
    }
    auto in = os::openSourceFile(source.folder, source.name);
    if (!in) {
        fail(osErrorAt(source.path, in.error().code));
        finish();
        return;
    }
    if (!in.value() || !os::isRegularFile(in.value()->meta())) {
        fail(Error{0, messages::fillIn(messages::NOT_COPYABLE, source.path)}); // swapped since it was looked at
        finish();
        return;
    }
    os::SourceFile const& file = *in.value();
    std::optional<Complete> made;
    bool firstOfLinks = false;
    if (os::linkCountOf(file.meta()) > 1) {
        if (os::NewFile const* copy = linkedCopy(file.meta())) {
            if (auto linked = linkIn(*copy, target)) {
                made = std::move(linked.value());
                linkMet(file.meta());
            }
        } else {
            firstOfLinks = true;
        }
    }
    if (!made) {
        made = writeFile(target, file, source.path, copied);
        if (firstOfLinks)
            linkedCopyDone(file.meta(), made ? std::move(made->file) : os::NewFile());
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
    else
        recordCreated(target);
    finish();
}

}
