/*
 * Decides whether two files hold the same bytes. compareContents opens both and compareReaders
 * then reads them in step, one chunk from each per pass, until a difference, a failed read, a stop
 * request or the end. The buffers belong to the thread, so a thread can run only one comparison at
 * a time.
 */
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
    // On the heap, as 2 * 262144 = 524288 bytes is a lot for a thread's stack.
    thread_local std::unique_ptr<std::byte[]> buffers(new std::byte[2 * CONTENT_CHUNK]);
    return {buffers.get(), 2 * CONTENT_CHUNK};
}

Result<ContentVerdict, ItemError> compareReaders(platform::FileReader& left, platform::FileReader& right,
    ProgressShared& progress)
{
    std::span<std::byte> buffers = threadBuffers();
    std::span<std::byte> leftBuffer = buffers.first(CONTENT_CHUNK);
    std::span<std::byte> rightBuffer = buffers.subspan(CONTENT_CHUNK);
    // Two files of 300000 bytes take two passes, of 262144 and 37856 bytes; the second is short
    // and ends the loop. At exactly 262144 bytes a second, empty pass ends it.
    for (;;) {
        if (progress.stopRequested())
            return ItemError::on(Side::Left, ECANCELED) | ItemError::on(Side::Right, ECANCELED);
        auto leftCount = left.fill(leftBuffer);
        if (!leftCount)
            return ItemError::on(Side::Left, leftCount.error().code);
        auto rightCount = right.fill(rightBuffer);
        if (!rightCount)
            return ItemError::on(Side::Right, rightCount.error().code);
        progress.bytesCompared.fetch_add(leftCount.value() + rightCount.value(), std::memory_order_relaxed);
        // Catches files whose lengths have drifted apart since they were listed, and lets one
        // count serve for memcmp.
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

Result<ContentVerdict, ItemError> compareContents(platform::Folder const& leftFolder, std::string_view leftName,
    platform::Folder const& rightFolder, std::string_view rightName, ProgressShared& progress)
{
    auto left = leftFolder.openFile(leftName);
    auto right = rightFolder.openFile(rightName);
    if (!left || !right) {
        ItemError error;
        if (!left)
            error = ItemError::on(Side::Left, left.error().code);
        if (!right)
            error = error | ItemError::on(Side::Right, right.error().code);
        return error;
    }
    return compareReaders(left.value(), right.value(), progress);
}

}
