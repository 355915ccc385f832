#include "platform/fs/journal.h"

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

std::vector<std::string> recoverInterruptedActions() { return {}; }

}
