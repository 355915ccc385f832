#include "engine/file_diff.h"

#include "base/messages.h"
#include "engine/diff_library.h"
#include "engine/diff_text.h"
#include "engine/inline_changes.h"
#include "engine/line_diff.h"
#include "platform/fs/os_error.h"
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <span>
#include <thread>

namespace foldmatch::engine {

namespace {

using namespace diff_detail;

// Pairs whose two sides together are larger than this are read and prepared on two threads: the sides
// are independent until the line diff, and a 9 MB pair spends about a third of its time there.
constexpr std::size_t SIDE_BY_SIDE_FROM = 1 << 20;

// Runs `first` on a thread of its own and `second` on this one when `apart`, else both here; returns when
// both are done. An exception of `first` (out of memory) is thrown here.
template <typename First, typename Second>
void sideBySide(bool apart, First&& first, Second&& second)
{
    if (!apart) {
        first();
        second();
        return;
    }
    std::exception_ptr failure;
    std::thread other([&] {
        try {
            first();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    try {
        second();
    } catch (...) {
        other.join();
        throw;
    }
    other.join();
    if (failure)
        std::rethrow_exception(failure);
}

FileSide sideOf(std::uint64_t size, TextSide const& text)
{
    FileSide side;
    side.size = size;
    if (!text.binary) {
        side.lines = text.lines;
        side.encoding = text.encoding;
        side.eol = lineEndsOf(text.endBits);
    }
    return side;
}

Result<FileDiff> diffContentsStoppable(std::string_view left, std::string_view right, std::uint32_t context,
    std::atomic<bool> const* stop)
{
    FileDiff diff;
    TextSide leftText, rightText;
    Lines a, b;
    auto prepare = [](std::string_view bytes, TextSide& text, Lines& lines) {
        text = readText(bytes);
        if (!text.binary) {
            lines = Lines{text.lineText(), lineStarts(text.lineText()), {}};
            text.lines = lines.count();
            hashLines(lines);
        }
    };
    sideBySide(
        left.size() + right.size() > SIDE_BY_SIDE_FROM, [&] { prepare(left, leftText, a); },
        [&] {
            prepare(right, rightText, b);
            diff.firstDifference = firstDifferenceOf(left, right);
        });
    diff.left = sideOf(left.size(), leftText);
    diff.right = sideOf(right.size(), rightText);
    diff.binary = leftText.binary || rightText.binary;
    if (diff.binary || leftText.lineText() == rightText.lineText())
        return diff;

    initLibrary();
    auto changes = TRY(lineChanges(a, b, stop));
    diff.hunks = hunksOf(changes, a, b, std::min(context, MAX_DIFF_CONTEXT));
    for (auto& hunk : diff.hunks) {
        if (stop && stop->load(std::memory_order_relaxed))
            return platform::osError(ECANCELED);
        pairChangedLines(hunk);
    }
    return diff;
}

// ---------------------------------------------------------------------------------------------------
// Reading.

constexpr std::size_t READ_CHUNK = 1 << 20;

bool stopped(std::atomic<bool> const* stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

Error cancelled()
{
    return platform::osError(ECANCELED);
}

struct ReadingSide {
    platform::FileReader reader;
    std::string const& spelledAs;
    // The first bytes, up to FILE_DIFF_LIMIT + 1. Left uninitialised: only the pages read into are ever
    // touched, so a small file costs no more than its size.
    std::unique_ptr<char[]> head;
    std::size_t headSize = 0;
    std::uint64_t size = 0;
    bool ended = false;

    std::string_view headBytes() const { return {head.get(), headSize}; }
};

Error readError(std::string const& spelledAs, Error const& e)
{
    return Error{e.code, messages::fillIn(messages::DIFF_UNREADABLE, {spelledAs, e.message})};
}

// Fills `buffer` from the side; the count is short only at the file's end.
Result<std::size_t> readChunk(ReadingSide& side, std::span<std::byte> buffer)
{
    auto count = side.reader.fill(buffer);
    if (!count)
        return readError(side.spelledAs, count.error());
    side.size += count.value();
    if (count.value() < buffer.size())
        side.ended = true;
    return count.value();
}

// Reads up to FILE_DIFF_LIMIT + 1 bytes: one more than the limit tells that the file is over it.
Result<void> readHead(ReadingSide& side, std::atomic<bool> const* stop)
{
    side.head.reset(new char[FILE_DIFF_LIMIT + 1]);
    auto buffer = std::as_writable_bytes(std::span(side.head.get(), FILE_DIFF_LIMIT + 1));
    while (!side.ended && side.headSize <= FILE_DIFF_LIMIT) {
        if (stopped(stop))
            return cancelled();
        std::size_t want = std::min<std::size_t>(READ_CHUNK, FILE_DIFF_LIMIT + 1 - side.headSize);
        side.headSize += TRY(readChunk(side, buffer.subspan(side.headSize, want)));
    }
    return {};
}

Result<void> drain(ReadingSide& side, std::span<std::byte> buffer, std::atomic<bool> const* stop)
{
    while (!side.ended) {
        if (stopped(stop))
            return cancelled();
        TRY(readChunk(side, buffer));
    }
    return {};
}

// Over the limit: the first difference, found streaming, and the sizes, read to the ends.
Result<FileDiff> diffLargeFiles(ReadingSide& left, ReadingSide& right, std::atomic<bool> const* stop)
{
    FileDiff diff;
    diff.truncated = true;
    std::size_t common = std::min(left.headSize, right.headSize);
    auto first = firstDifferenceOf(left.headBytes().substr(0, common), right.headBytes().substr(0, common));
    std::unique_ptr<std::byte[]> buffers(new std::byte[2 * READ_CHUNK]);
    std::span<std::byte> leftBuffer(buffers.get(), READ_CHUNK), rightBuffer(buffers.get() + READ_CHUNK, READ_CHUNK);
    if (first) {
        diff.firstDifference = first;
    } else if (left.headSize != right.headSize) {
        // The shorter head is a whole file (only a file over the limit fills a head).
        diff.firstDifference = common;
    } else {
        // Both heads are full and equal: go on side by side.
        std::uint64_t offset = common;
        while (!diff.firstDifference) {
            if (stopped(stop))
                return cancelled();
            std::size_t l = left.ended ? 0 : TRY(readChunk(left, leftBuffer));
            std::size_t r = right.ended ? 0 : TRY(readChunk(right, rightBuffer));
            std::size_t n = std::min(l, r);
            auto at = firstDifferenceOf(std::string_view(reinterpret_cast<char const*>(leftBuffer.data()), n),
                std::string_view(reinterpret_cast<char const*>(rightBuffer.data()), n));
            if (at) {
                diff.firstDifference = offset + *at;
            } else if (l != r) {
                diff.firstDifference = offset + n;
            } else if (l < READ_CHUNK) {
                break; // both ended together, equal
            }
            offset += n;
        }
    }
    TRY(drain(left, leftBuffer, stop));
    TRY(drain(right, rightBuffer, stop));
    diff.left.size = left.size;
    diff.right.size = right.size;
    return diff;
}

// The file `name` in `folder`, with a message that tells a folder from a file that cannot be read.
Result<platform::FileReader> openSide(platform::Folder const& folder, std::string_view name, std::string const& spelledAs)
{
    auto reader = folder.openFile(name);
    if (reader)
        return reader;
    auto asFolder = folder.openChild(name);
    // A mount root is a folder that is not entered.
    if (asFolder || asFolder.error().code == EXDEV)
        return Error{EISDIR, messages::fillIn(messages::DIFF_A_FOLDER, spelledAs)};
    return readError(spelledAs, reader.error());
}

Result<platform::Folder> openRootNamed(std::string const& root)
{
    return TRY_AT(root, platform::Folder::openRoot(root));
}

Result<std::vector<std::string>> namesOf(std::string const& rel, std::string const& spelledAs)
{
    std::vector<std::string> names;
    std::size_t i = 0;
    while (i <= rel.size()) {
        std::size_t j = rel.find('/', i);
        if (j == std::string::npos)
            j = rel.size();
        std::string name = rel.substr(i, j - i);
        if (name.empty() || name == "." || name == "..")
            return Error{EINVAL, messages::fillIn(messages::DIFF_NOT_BELOW, spelledAs)};
        names.push_back(std::move(name));
        i = j + 1;
    }
    return names;
}

}

Result<FileDiff> diffContents(std::string_view left, std::string_view right, std::uint32_t context)
{
    return diffContentsStoppable(left, right, context, nullptr);
}

Result<FileDiff> diffFiles(platform::Folder const& leftFolder, std::string_view leftName,
    std::string const& leftSpelledAs, platform::Folder const& rightFolder, std::string_view rightName,
    std::string const& rightSpelledAs, std::uint32_t context, std::atomic<bool> const* stop)
{
    ReadingSide left{TRY(openSide(leftFolder, leftName, leftSpelledAs)), leftSpelledAs, nullptr, 0, 0, false};
    ReadingSide right{TRY(openSide(rightFolder, rightName, rightSpelledAs)), rightSpelledAs, nullptr, 0, 0, false};
    Result<void> leftRead, rightRead;
    sideBySide(
        true, [&] { leftRead = readHead(left, stop); }, [&] { rightRead = readHead(right, stop); });
    TRY(std::move(leftRead));
    TRY(std::move(rightRead));
    if (left.headSize > FILE_DIFF_LIMIT || right.headSize > FILE_DIFF_LIMIT)
        return diffLargeFiles(left, right, stop);
    return diffContentsStoppable(left.headBytes(), right.headBytes(), context, stop);
}

Result<FileDiff> diffFilesBelow(std::string const& leftRoot, std::string const& leftRel, std::string const& rightRoot,
    std::string const& rightRel, std::uint32_t context, std::atomic<bool> const* stop)
{
    std::string leftPath = platform::joinPath(leftRoot, leftRel);
    std::string rightPath = platform::joinPath(rightRoot, rightRel);
    auto leftNames = TRY(namesOf(leftRel, leftPath));
    auto rightNames = TRY(namesOf(rightRel, rightPath));
    auto leftTop = TRY(openRootNamed(leftRoot));
    auto rightTop = TRY(openRootNamed(rightRoot));
    auto leftFolder = TRY(leftTop.openBelow(std::span(leftNames).first(leftNames.size() - 1), leftRoot));
    auto rightFolder = TRY(rightTop.openBelow(std::span(rightNames).first(rightNames.size() - 1), rightRoot));
    return diffFiles(leftFolder, leftNames.back(), leftPath, rightFolder, rightNames.back(), rightPath, context, stop);
}

}
