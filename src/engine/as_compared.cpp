/*
 * Checks that a folder on disk still matches the comparison's tree before it is removed whole.
 * folderAsCompared opens the folder through its parent and hands it to checkFolder, which lists
 * it, matches the entries with the node's children by name, and goes down into each subfolder from
 * the handle already open. The path string grows alongside and ends up in the messages. The first
 * mismatch ends the walk, because TRY passes a failure straight up through every level.
 */
#include "engine/as_compared.h"

#include "base/messages.h"
#include "engine/listing.h"
#include "engine/progress.h"
#include "platform/paths.h"

#include <memory>
#include <unordered_map>

namespace foldmatch::engine {

namespace {

// Carries code 0 instead of an errno, even where a failed open or listing led here; the mount
// point failures carry EBUSY.
Error changed(std::string const& path) { return Error{0, messages::fillIn(messages::CHANGED_SINCE_COMPARISON, path)}; }

// The two sides of a pair can be spelled differently; without a right name of its own, the node's
// name stands for both.
std::string_view nameOn(WalkNode const& node, Side side)
{
    return side == Side::Right ? node.rightName().value_or(node.name()) : node.name();
}

// A folder against a file of the same name is not walked: nothing is known of what it holds.
bool walkedInto(WalkNode const& node)
{
    auto left = node.left(), right = node.right();
    // A node present on one side only counts as walked, since kinds can clash only when both sides
    // exist.
    return !(left && right && left->isDir != right->isDir);
}

Result<void> checkFolder(std::shared_ptr<platform::Folder const> folder, WalkNode const& node, Side side,
    CompareOptions const& options, std::string const& path, bool refuseMounts, ProgressShared& progress)
{
    // With nothing recorded below and no mount points to look for, there is nothing to check the
    // disk against.
    if (!walkedInto(node) && !refuseMounts)
        return {};
    auto listed = listSide(OpenSide{path, folder, 0}, options.ignore, progress);
    if (!listed) {
        // Unreadable then and now: nothing is known to have changed.
        if (node.error.failed(side) && node.children.empty())
            return {};
        // A folder that was readable before, or has children recorded, must still be readable now.
        return changed(path);
    }
    Listing const& listing = listed.value();
    // Tested before the entries are matched, so a mount point is reported even when the folder has
    // also changed.
    if (refuseMounts && !listing.raw.mountInside.empty())
        return Error{EBUSY, messages::fillIn(messages::HOLDS_MOUNT_POINT, {path, platform::joinPath(path, listing.raw.mountInside)})};
    if (!walkedInto(node)) {
        // Only the mount points below are looked for.
        for (ListedEntry const& entry : listing.entries) {
            if (!listing.meta(entry).isDir)
                continue;
            auto child = folder->openChild(listing.name(entry));
            // The same node is passed down, so every level below takes this branch again and no
            // entry is matched by name.
            if (child)
                TRY(checkFolder(std::make_shared<platform::Folder const>(std::move(child.value())), node, side, options,
                    platform::joinPath(path, listing.name(entry)), refuseMounts, progress));
        }
        return {};
    }
    // The keys are views of names held by the nodes, so the children must stay unchanged while the
    // map is in use.
    std::unordered_map<std::string_view, WalkNode const*> expected;
    for (WalkNode const& child : node.children)
        if (child.side(side))
            expected.emplace(nameOn(child, side), &child);
    // This block only finds which name to report. With equal counts the loop below is enough: if
    // {a, b} was expected and {a, c} is listed, c is not found.
    if (expected.size() != listing.entries.size()) {
        std::unordered_map<std::string_view, bool> listedNames;
        for (ListedEntry const& entry : listing.entries) {
            if (!expected.contains(listing.name(entry)))
                return changed(platform::joinPath(path, listing.name(entry)));
            listedNames.emplace(listing.name(entry), true);
        }
        for (auto const& [name, child] : expected)
            if (!listedNames.contains(name))
                return changed(platform::joinPath(path, name));
    }
    for (ListedEntry const& entry : listing.entries) {
        std::string_view name = listing.name(entry);
        auto found = expected.find(name);
        std::string childPath = platform::joinPath(path, name);
        if (found == expected.end())
            return changed(childPath);
        // Safe to dereference, as only children present on this side went into the map.
        EntryMeta const seen = *found->second->side(side);
        platform::FileMeta const& now = listing.meta(entry);
        // A folder's own size and time are not compared; what it holds is checked by the recursion
        // instead.
        if (seen.isDir != now.isDir || (!now.isDir && (seen.size != now.size || seen.modified != now.modifiedMs)))
            return changed(childPath);
        if (now.isDir) {
            auto child = folder->openChild(name);
            if (!child)
                return changed(childPath);
            TRY(checkFolder(std::make_shared<platform::Folder const>(std::move(child.value())), *found->second, side, options,
                childPath, refuseMounts, progress));
        }
    }
    return {};
}

}

Result<void> folderAsCompared(platform::Folder const& parent, std::string const& name, WalkNode const& node, Side side,
    CompareOptions const& options, std::string const& path, bool refuseMounts)
{
    auto folder = parent.openChild(name);
    if (!folder) {
        // EXDEV here means that the folder itself is the mount point, so the message names its
        // path twice.
        if (folder.error().code == EXDEV && refuseMounts)
            return Error{EBUSY, messages::fillIn(messages::HOLDS_MOUNT_POINT, {path, path})};
        return changed(path);
    }
    // Local to this call: nothing outside can stop the check or see its counts.
    ProgressShared progress;
    return checkFolder(std::make_shared<platform::Folder const>(std::move(folder.value())), node, side, options, path, refuseMounts, progress);
}

}
