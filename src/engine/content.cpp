#include "engine/content.h"

#include "base/utf8.h"
#include "platform/fs/folder.h"

#include <cstring>
#include <memory>
#include <span>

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

namespace {

// Two chunk buffers per worker thread, reused by every comparison that thread runs.
std::span<std::byte> threadBuffers()
{
    thread_local std::unique_ptr<std::byte[]> buffers(new std::byte[2 * CONTENT_CHUNK]);
    return {buffers.get(), 2 * CONTENT_CHUNK};
}

Result<ContentVerdict> compareReaders(Result<platform::FileReader>& left, Result<platform::FileReader>& right,
    ProgressShared& progress)
{
    if (!left)
        return left.error();
    if (!right)
        return right.error();
    std::span<std::byte> buffers = threadBuffers();
    std::span<std::byte> leftBuffer = buffers.first(CONTENT_CHUNK);
    std::span<std::byte> rightBuffer = buffers.subspan(CONTENT_CHUNK);
    for (;;) {
        if (progress.stopRequested())
            return Error{0, "cancelled"};
        auto leftCount = left.value().fill(leftBuffer);
        if (!leftCount)
            return leftCount.error();
        auto rightCount = right.value().fill(rightBuffer);
        if (!rightCount)
            return rightCount.error();
        progress.bytesCompared.fetch_add(leftCount.value() + rightCount.value(), std::memory_order_relaxed);
        if (leftCount.value() != rightCount.value())
            return ContentVerdict::Different;
        if (std::memcmp(leftBuffer.data(), rightBuffer.data(), leftCount.value()) != 0)
            return ContentVerdict::Different;
        // A short fill means both files ended: the empty pass that would follow cannot differ.
        if (leftCount.value() < CONTENT_CHUNK)
            return ContentVerdict::Same;
    }
}

}

Result<ContentVerdict> compareContents(std::string const& leftPath, std::string const& rightPath, ProgressShared& progress)
{
    auto left = platform::FileReader::open(leftPath);
    if (!left)
        return left.error();
    auto right = platform::FileReader::open(rightPath);
    return compareReaders(left, right, progress);
}

Result<ContentVerdict> compareContents(platform::Folder const& leftFolder, std::string_view leftName,
    platform::Folder const& rightFolder, std::string_view rightName, ProgressShared& progress)
{
    auto left = leftFolder.openFile(leftName);
    if (!left)
        return left.error();
    auto right = rightFolder.openFile(rightName);
    return compareReaders(left, right, progress);
}

}
