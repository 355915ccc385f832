/*
 * Guards one path string with a mutex that the writer only tries and the reader waits for, copying
 * under it.
 */
#include "engine/progress.h"

#include "base/utf8.h"

namespace foldmatch::engine {

void ProgressShared::trySetCurrent(std::string_view path)
{
    std::unique_lock lock(m_currentLock, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    m_current.clear();
    appendValidUtf8(m_current, path);
}

std::string ProgressShared::current() const
{
    std::lock_guard lock(m_currentLock);
    return m_current;
}

}
