// The file actions of the Windows build come with the shell's own file operations. Until then every
// one of them fails with the text that says so, and none reports success for something it did not do;
// the commands refuse before reaching these (words.h).
#include "platform/desktop/file_manager.h"
#include "platform/desktop/trash.h"
#include "platform/desktop/words.h"
#include "platform/fs/copy.h"
#include "platform/fs/copy_check.h"
#include "platform/fs/count.h"
#include "platform/fs/remove.h"

namespace foldmatch::platform {

namespace {

Error missing() { return Error{0, std::string(WORDS.fileActionsMissing)}; }

}

void MadeFolders::finish() { m_made.clear(); }

Result<void> makeFolders(std::string const&, std::string const&, std::string const&, std::string const&, MadeFolders&)
{
    return missing();
}

CopyRun copyItems(std::span<CopyItem const>, ActionProgress&, NameKeyFn const&, KeptFiles const*)
{
    CopyRun run;
    run.failure = missing();
    return run;
}

std::string listedSpelling(Folder const&, std::string const& name, std::span<std::string const>, NameKeyFn const&)
{
    return name;
}

Result<std::optional<ReachedEntry>> reachedEntry(Folder const&, std::string const&, NameKeyFn const&) { return missing(); }

LetterCase letterCaseOf(Folder const&, std::string const&) { return LetterCase::Unknown; }

Result<std::vector<CopiedEntry>> copiedEntries(Folder const&) { return missing(); }

RemoveRun removeTree(std::string const&, std::string const&, ActionProgress&)
{
    return RemoveRun{missing(), false};
}

TreeCount countTree(std::string const&, std::string const&, ActionProgress const*, CountBytes)
{
    return {};
}

// Nothing is acted on in this build, so nothing is taken for unchanged.
bool entryStillSeen(Folder const&, std::string const&, std::optional<FileMeta> const&) { return false; }

bool entryReachable(std::string const&, std::string const& path)
{
    return entryExists(path);
}

// No volume is known to have a Recycle Bin that this build could use.
TrashCheck checkTrash(std::string const& root, std::string const& path)
{
    return entryReachable(root, path) ? TrashCheck::NoTrash : TrashCheck::Missing;
}

TrashCheck checkTrashInFolder(Folder const&, std::string const&)
{
    return TrashCheck::NoTrash;
}

Result<void> trashItem(std::string const&, std::string const&, Journal*) { return missing(); }

Result<void> trashInFolder(Folder const&, std::string const&, Journal*) { return missing(); }

Result<void> showInFileManager(std::string const&, bool) { return missing(); }

Result<void> showItemProperties(std::string const&) { return missing(); }

bool isLateReply(Error const&) { return false; }

}
