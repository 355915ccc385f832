#include "platform/fs/journal.h"
#include "platform/fs/undo.h"

#include "base/messages.h"

#include "platform/log.h"
#include "platform/paths.h"

namespace foldmatch::platform {

// The Windows build has no file actions yet, so it writes no record and has none to finish.

std::string journalFolder() { return joinPath(logFolder(), "journal"); }

std::unique_ptr<Journal> Journal::start(std::string_view, std::string const&, std::string const&) { return nullptr; }

Journal::~Journal() = default;

void Journal::end(std::string_view how)
{
    std::lock_guard lock(m_lock);
    m_end = std::string(how);
}

std::string Journal::id() const { return std::string(); }

Recovery recoverInterruptedActions() { return {}; }

std::vector<ActionRecord> actionHistory() { return {}; }

Result<std::unique_ptr<UndoClaim>> claimUndo(std::string const&) { return Error{0, std::string(messages::NOTHING_TO_UNDO)}; }

}
