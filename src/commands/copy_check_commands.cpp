#include "commands/copy_check_commands.h"

#include "base/messages.h"
#include "base/utf8.h"
#include "commands/side_paths.h"
#include "engine/name_key.h"
#include "engine/refresh.h"
#include "platform/desktop/trash.h"
#include "platform/fs/copy_check.h"
#include "platform/fs/folder.h"
#include "platform/fs/os_error.h"
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <unordered_map>

namespace foldmatch::commands {

namespace {

using engine::NodeId;
using engine::Side;

// The side's own spelling of the item's name.
std::string_view nameOnSide(engine::WalkNode const& node, Side side)
{
    return side == Side::Right ? node.rightName().value_or(node.name()) : node.name();
}

std::string lastName(std::string const& path) { return path.substr(path.rfind('/') + 1); }

// What the copy does with one compared item.
enum class Write {
    New,     // only on the source side: made on the target
    Replace, // files on both sides that differ: the target's goes to the trash, the source's takes its name
    Merge,   // folders on both sides that differ: the source's contents go into the target's
};

// One compared item the copy writes, with the paths it writes from and to.
struct Planned {
    NodeId id = 0;
    std::string relPath;
    std::string source;
    std::string sourceFolder;
    std::string targetFolder;
    std::string targetName; // in the target's spelling
    Write write = Write::New;
    bool isDir = false; // on the source side

    std::string target() const { return platform::joinPath(targetFolder, targetName); }
};

struct Unwritable {
    NodeId id = 0;
    std::string relPath;
    std::string reason;
};

struct Selection {
    std::string sourceRoot;
    std::string targetRoot;
    std::vector<Planned> items;
};

// What a copy_across with these arguments copies: the outermost items, a file facing a folder (unless
// `replaceOtherKind`: then it replaces the other) and an item missing on the source side left out as the
// copy leaves them, and an item the comparison found the same left out as the copy leaves it in place.
// STALE where copy_across answers it.
Result<Selection, Rejection> selectionOf(AppState& state, std::uint64_t generation, std::vector<NodeId> const& ids, Side from,
    bool replaceOtherKind)
{
    Side to = otherSide(from);
    ResultAccess access = TRY(currentResult(*state.result, generation));
    engine::ResultTree const& tree = access->tree;
    Selection out;
    out.sourceRoot = from == Side::Left ? tree.leftRoot() : tree.rightRoot();
    out.targetRoot = from == Side::Left ? tree.rightRoot() : tree.leftRoot();
    for (NodeId id : engine::outermostIds(tree, ids)) {
        engine::WalkNode const* node = tree.find(id);
        auto source = node->side(from);
        bool otherKind = node->status == engine::Status::TypeMismatch;
        if ((otherKind && !replaceOtherKind) || !source)
            continue;
        auto sourcePath = tree.sidePath(id, from);
        auto sourceFolder = tree.sidePath(node->parent, from);
        auto targetFolder = tree.sidePath(node->parent, to);
        if (!sourcePath || !sourceFolder || !targetFolder || !nearestFolderOnSide(tree, id, to))
            return Rejection(Refusal::Stale);
        auto target = node->side(to);
        Planned item{id, tree.relPathOf(id), std::move(*sourcePath), std::move(*sourceFolder), std::move(*targetFolder),
            std::string(nameOnSide(*node, to)), Write::New, source->isDir};
        if (target) {
            if (node->status == engine::Status::Same)
                continue;
            // A file against a folder goes to the trash whole, as a replaced file does.
            item.write = source->isDir && !otherKind ? Write::Merge : Write::Replace;
        }
        out.items.push_back(std::move(item));
    }
    return out;
}

// What a merge writes below the folder `merged` that the check must look at: files it replaces (when
// `replaced`, the drive having no trash) and items it makes (when `made`, the drive ignoring letter
// case), in display order. Folders and files the comparison found the same are left in place.
Result<std::vector<Planned>, Rejection> insideMerge(AppState& state, std::uint64_t generation, Planned const& merged, Side from,
    bool replaced, bool made)
{
    Side to = otherSide(from);
    engine::FilterMask const written = engine::BIT_DIFFERENT | (from == Side::Left ? engine::BIT_ONLY_LEFT : engine::BIT_ONLY_RIGHT);
    ResultAccess access = TRY(currentResult(*state.result, generation));
    engine::ResultTree const& tree = access->tree;
    engine::WalkNode const* top = tree.find(merged.id);
    if (!top)
        return Rejection(Refusal::Stale);
    std::vector<Planned> out;
    struct Level {
        engine::WalkNode const* node;
        std::string source;
        std::string target;
    };
    std::vector<Level> stack{{top, merged.source, merged.target()}};
    while (!stack.empty()) {
        Level level = std::move(stack.back());
        stack.pop_back();
        std::vector<Level> below;
        for (engine::WalkNode const& child : level.node->children) {
            auto source = child.side(from);
            if (!source || !(child.subtreeMask & written) || child.status == engine::Status::TypeMismatch)
                continue;
            auto target = child.side(to);
            Planned item{child.id, tree.relPathOf(child.id), platform::joinPath(level.source, nameOnSide(child, from)), level.source,
                level.target, std::string(nameOnSide(child, to)), Write::New, source->isDir};
            if (target && source->isDir) {
                below.push_back({&child, std::move(item.source), item.target()});
            } else if (target ? replaced : made) {
                item.write = target ? Write::Replace : Write::New;
                out.push_back(std::move(item));
            }
        }
        stack.insert(stack.end(), std::make_move_iterator(below.rbegin()), std::make_move_iterator(below.rend()));
    }
    return out;
}

// The folders of one compared side, each opened once from its root one name at a time, as the copy
// opens them (no link followed below the root, no mount entered).
class SideFolders {
public:
    explicit SideFolders(std::string root) : m_root(std::move(root)) {}

    // The folder at `path` (the root or below it); nothing when it cannot be opened.
    platform::Folder const* folder(std::string const& path)
    {
        if (auto known = m_open.find(path); known != m_open.end())
            return known->second ? &*known->second : nullptr;
        std::optional<platform::Folder> opened;
        if (path == m_root) {
            if (auto root = platform::Folder::openRoot(m_root))
                opened.emplace(std::move(root.value()));
        } else if (auto names = platform::namesBelow(m_root, path); names && !names->empty()) {
            if (platform::Folder const* above = folder(m_root))
                if (auto below = above->openBelow(*names, m_root))
                    opened.emplace(std::move(below.value()));
        }
        auto& slot = m_open[path] = std::move(opened);
        return slot ? &*slot : nullptr;
    }

    // The deepest folder at or above `path` that exists, and its path; nothing when not even the root
    // can be opened.
    std::optional<std::pair<platform::Folder const*, std::string>> nearest(std::string const& path)
    {
        auto names = platform::namesBelow(m_root, path);
        platform::Folder const* at = names ? folder(m_root) : nullptr;
        if (!at)
            return std::nullopt;
        std::string atPath = m_root;
        for (std::string const& name : *names) {
            std::string next = platform::joinPath(atPath, name);
            auto known = m_open.find(next);
            if (known == m_open.end()) {
                auto child = at->openChild(name);
                known = m_open.emplace(next, child ? std::optional(std::move(child.value())) : std::nullopt).first;
            }
            if (!known->second)
                break;
            at = &*known->second;
            atPath = std::move(next);
        }
        return std::pair{at, std::move(atPath)};
    }

    // Whether the drive of the existing folder at `path` ignores letter case; asked once per folder.
    bool ignoresCase(platform::Folder const& folder, std::string const& path)
    {
        auto known = m_letterCase.find(path);
        if (known == m_letterCase.end()) {
            std::string ownName = lastName(path == m_root ? platform::resolvePath(m_root).value_or(m_root) : path);
            known = m_letterCase.emplace(path, platform::letterCaseOf(folder, ownName)).first;
        }
        return known->second == platform::LetterCase::Ignored;
    }

    // Whether the entry `name` of the folder at `path` lies on a drive without a trash; the answer for
    // one entry stands for the whole folder, all of whose entries lie on its drive.
    bool lacksTrash(std::string const& path, std::string const& name)
    {
        if (auto known = m_noTrash.find(path); known != m_noTrash.end())
            return known->second;
        platform::Folder const* at = folder(path);
        platform::TrashCheck found = at ? platform::checkTrashInFolder(*at, name) : platform::TrashCheck::Unreachable;
        // An entry gone or out of reach since says nothing of the drive: the copy tells of it.
        if (found != platform::TrashCheck::NoTrash && found != platform::TrashCheck::Usable)
            return false;
        return m_noTrash[path] = found == platform::TrashCheck::NoTrash;
    }

private:
    std::string m_root;
    std::unordered_map<std::string, std::optional<platform::Folder>> m_open; // nodes stay put: pointers last
    std::unordered_map<std::string, platform::LetterCase> m_letterCase;
    std::unordered_map<std::string, bool> m_noTrash;
};

std::string spelledOtherwise(std::string const& path, std::string const& listed, std::string const& name)
{
    return messages::fillIn(messages::SPELLED_OTHERWISE, {path, listed, name, listed});
}

// Why the copy fails an entry (`isDir`: a folder) that meets an entry of another spelling (`listedAs`,
// `listedIsDir`) under its name inside a folder it writes into, as the copy phrases it: a file meeting a
// folder, a folder meeting a file, else the two spellings.
std::string clashReason(std::string const& path, bool isDir, std::string const& name, std::string const& listedAs, bool listedIsDir)
{
    if (!isDir && listedIsDir)
        return platform::osErrorAt(path, EISDIR).message;
    if (isDir && !listedIsDir)
        return messages::fillIn(messages::CANNOT_CREATE, {path, platform::describeOsError(EEXIST)});
    return spelledOtherwise(path, listedAs, name);
}

class Checker {
public:
    explicit Checker(Selection const& selection) : m_source(selection.sourceRoot), m_target(selection.targetRoot) {}

    // A file replaced: refused where the drive has no trash to keep the old one.
    void replaced(Planned const& item)
    {
        if (m_target.lacksTrash(item.targetFolder, item.targetName))
            add(item, messages::fillIn(messages::NO_TRASH_FOR_REPLACED, item.target()));
    }

    // An item the copy makes. `top`: a selected item, which the copy writes only where nothing answers to
    // its name; below one (only asked for on a drive found to ignore letter case), a name that reaches an
    // entry is written onto it unless that entry is spelled otherwise and stands for another source entry.
    void made(Planned const& item, bool top)
    {
        auto nearest = m_target.nearest(item.targetFolder);
        if (!nearest)
            return; // the target is gone: the copy says so
        auto [folder, folderPath] = *nearest;
        std::string const target = item.target();
        if (folderPath == item.targetFolder) {
            auto reached = platform::reachedEntry(*folder, item.targetName, KEY);
            if (!reached)
                return; // cannot be told here; the copy tells
            if (reached.value()) {
                platform::ReachedEntry const& entry = *reached.value();
                if (top && entry.listedAs == item.targetName)
                    add(item, messages::fillIn(messages::CHANGED_SINCE_COMPARISON, target));
                else if (top)
                    add(item, spelledOtherwise(target, entry.listedAs, item.targetName));
                else if (entry.listedAs != item.targetName && sourceHolds(item.sourceFolder, entry.listedAs))
                    add(item, clashReason(target, item.isDir, item.targetName, entry.listedAs, entry.isDir));
                return;
            }
        }
        if (!item.isDir || (top && !m_target.ignoresCase(*folder, folderPath)))
            return;
        if (platform::Folder const* source = m_source.folder(item.source))
            clashesIn(*source, target, item.relPath, item.id);
    }

    // What the drive of a merged folder is like: what lies inside needs a look only where it has no trash
    // or ignores letter case.
    struct Drive {
        bool noTrash = false;
        bool ignoresCase = false;
    };
    Drive driveOf(Planned const& merged)
    {
        Drive out;
        out.noTrash = m_target.lacksTrash(merged.targetFolder, merged.targetName);
        platform::Folder const* folder = m_target.folder(merged.target());
        out.ignoresCase = folder && m_target.ignoresCase(*folder, merged.target());
        return out;
    }

    std::vector<Unwritable> take() { return std::move(m_out); }

private:
    static inline platform::NameKeyFn const KEY = [](std::string_view name) { return engine::nameKey(name); };

    void add(Planned const& item, std::string reason) { m_out.push_back({item.id, item.relPath, toValidUtf8(reason)}); }

    bool sourceHolds(std::string const& folderPath, std::string const& name)
    {
        platform::Folder const* folder = m_source.folder(folderPath);
        if (!folder)
            return false;
        auto names = folder->names();
        return names && std::find(names.value().begin(), names.value().end(), name) != names.value().end();
    }

    // Inside a folder the copy makes (empty when made) on a drive that ignores letter case: each entry
    // whose name the drive takes for one met before it in the copy's order. Folders that are made are
    // looked into in turn.
    void clashesIn(platform::Folder const& source, std::string const& target, std::string const& relPath, NodeId id)
    {
        auto entries = platform::copiedEntries(source);
        if (!entries)
            return; // the copy tells
        std::unordered_map<std::string, platform::CopiedEntry const*> first; // by the name's key
        for (platform::CopiedEntry const& entry : entries.value()) {
            std::string path = platform::joinPath(target, entry.name);
            std::string rel = relPath + std::string(platform::PATH_SEPARATOR_TEXT) + toValidUtf8(entry.name);
            auto [met, fresh] = first.try_emplace(engine::nameKey(entry.name), &entry);
            if (!fresh) {
                platform::CopiedEntry const& earlier = *met->second;
                m_out.push_back({id, std::move(rel), toValidUtf8(clashReason(path, entry.isDir, entry.name, earlier.name, earlier.isDir))});
            } else if (entry.isDir) {
                if (auto child = source.openChild(entry.name))
                    clashesIn(child.value(), path, rel, id);
            }
        }
    }

    SideFolders m_source;
    SideFolders m_target;
    std::vector<Unwritable> m_out;
};

Json toJson(std::vector<Unwritable> const& items)
{
    Json out = Json::array();
    for (Unwritable const& item : items) {
        Json j = Json::object();
        j["id"] = item.id;
        j["relPath"] = item.relPath;
        j["reason"] = item.reason;
        out.push_back(std::move(j));
    }
    return out;
}

}

Result<Json, Rejection> copyCheck(AppState& state, Arguments& args)
{
    std::uint64_t generation = TRY(args.generation());
    std::vector<NodeId> ids = TRY(args.ids());
    Side from = TRY(args.side("from"));
    bool replaceOtherKind = TRY(args.optionalFlag("replaceOtherKind", false));

    Selection selection = TRY(selectionOf(state, generation, ids, from, replaceOtherKind));
    Checker check(selection);
    for (Planned const& item : selection.items) {
        switch (item.write) {
        case Write::New:
            check.made(item, true);
            break;
        case Write::Replace:
            check.replaced(item);
            break;
        case Write::Merge: {
            Checker::Drive drive = check.driveOf(item);
            if (!drive.noTrash && !drive.ignoresCase)
                break;
            for (Planned const& inner : TRY(insideMerge(state, generation, item, from, drive.noTrash, drive.ignoresCase))) {
                if (inner.write == Write::Replace)
                    check.replaced(inner);
                else
                    check.made(inner, false);
            }
            break;
        }
        }
    }
    return toJson(check.take());
}

}
