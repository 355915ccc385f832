#include "engine/content.h"

#include "platform/fs/folder.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <span>

namespace foldmatch::engine {

namespace {

// Two chunk buffers per worker thread, reused by every comparison that thread runs.
std::span<std::byte> threadBuffers()
{
    thread_local std::unique_ptr<std::byte[]> buffers(new std::byte[2 * CONTENT_CHUNK]);
    return {buffers.get(), 2 * CONTENT_CHUNK};
}

Result<ContentVerdict> compareReaders(platform::FileReader& left, platform::FileReader& right, ProgressShared& progress)
{
    std::span<std::byte> buffers = threadBuffers();
    std::span<std::byte> leftBuffer = buffers.first(CONTENT_CHUNK);
    std::span<std::byte> rightBuffer = buffers.subspan(CONTENT_CHUNK);
    for (;;) {
        if (progress.stopRequested())
            return platform::osError(ECANCELED);
        std::size_t leftCount = TRY(left.fill(leftBuffer));
        std::size_t rightCount = TRY(right.fill(rightBuffer));
        progress.bytesCompared.fetch_add(leftCount + rightCount, std::memory_order_relaxed);
        if (leftCount != rightCount)
            return ContentVerdict::Different;
        if (std::memcmp(leftBuffer.data(), rightBuffer.data(), leftCount) != 0)
            return ContentVerdict::Different;
        // A short fill means both files ended: the empty pass that would follow cannot differ.
        if (leftCount < CONTENT_CHUNK)
            return ContentVerdict::Same;
    }
}

}

Result<ContentVerdict> compareContents(platform::Folder const& leftFolder, std::string_view leftName,
    platform::Folder const& rightFolder, std::string_view rightName, ProgressShared& progress)
{
    platform::FileReader left = TRY(leftFolder.openFile(leftName));
    platform::FileReader right = TRY(rightFolder.openFile(rightName));
    return compareReaders(left, right, progress);
}

}
