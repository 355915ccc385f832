/*
 * Finds the changed lines between two texts and shapes them into hunks. lineStarts and hashLines
 * prepare each side's Lines and must both have run before lineChanges, which indexes the hashes by
 * line. lineChanges gets its anchors from uniqueCommonLines and longestRisingRun, then has diffGap
 * append the changes of each gap to one list. As the gaps are visited from top to bottom, that
 * list is in file order, which hunksOf relies on when it merges neighbours.
 */
#include "engine/line_diff.h"

#include "base/messages.h"
#include "engine/diff_library.h"
#include "platform/fs/os_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace foldmatch::engine::diff_detail {

namespace {

// Lines that occur once in each file, as (left index, right index) in left order. An open-addressing
// table of 16-byte slots, at most four fifths full even when no line repeats (about half full for two
// releases of one file): on a 9 MB pair it is most of the anchoring's time, and its
std::vector<std::pair<std::uint32_t, std::uint32_t>> uniqueCommonLines(Lines const& a, Lines const& b)
{
    struct Slot {
        std::uint32_t hash;
        std::uint32_t leftLine; // the first such line's index + 1 in that side, 0 when it has none
        std::uint32_t rightLine;
        std::uint8_t leftCount; // 0, 1, or 2 for more than one
        std::uint8_t rightCount;
    };
    // Three 4-byte fields and two 1-byte fields make 14 bytes, padded to 16; the check stops a new
    // field from growing the table unnoticed.
    static_assert(sizeof(Slot) == 16);
    // The capacity stays a power of two so that a mask can replace the remainder. It also stays
    // above the number of distinct lines, so a probe always reaches an empty slot and ends: 10 and
    // 10 lines ask for 25 slots and get 32.
    std::size_t capacity = 16;
    while (capacity < (a.count() + b.count()) * 5 / 4)
        capacity *= 2;
    std::vector<Slot> slots(capacity, Slot{0, 0, 0, 0, 0});
    // The slots are read in random order; asking for one some lines ahead hides most of the wait.
    constexpr std::size_t AHEAD = 8;
    auto prefetch = [&](std::vector<std::uint64_t> const& h, std::size_t i) {
        if (i + AHEAD < h.size())
            __builtin_prefetch(&slots[h[i + AHEAD] & (capacity - 1)]);
    };
    // The low bits of the hash choose the slot and the high 32 bits are kept as a tag, so most
    // different lines are told apart without reading their text. The text comparison decides in
    // the end, so equal hashes never merge two lines. A new slot still looks empty when it is
    // returned: the caller must raise a count before the next search.
    auto find = [&](std::string_view text, std::uint64_t h) -> Slot& {
        auto tag = static_cast<std::uint32_t>(h >> 32);
        for (std::size_t k = h & (capacity - 1);; k = (k + 1) & (capacity - 1)) {
            Slot& slot = slots[k];
            if (slot.leftCount == 0 && slot.rightCount == 0) {
                slot.hash = tag;
                return slot;
            }
            if (slot.hash == tag && (slot.leftLine ? a.line(slot.leftLine - 1) : b.line(slot.rightLine - 1)) == text)
                return slot;
        }
    };
    // The table never grows after this point, so pointers into it stay valid and the last pass
    // needs no second search.
    std::vector<Slot*> leftSlots(a.count());
    std::vector<std::uint64_t> const& leftHashes = a.hashes;
    for (std::size_t i = 0; i < a.count(); ++i) {
        prefetch(leftHashes, i);
        Slot& slot = find(a.line(i), leftHashes[i]);
        leftSlots[i] = &slot;
        if (slot.leftCount++ == 0)
            slot.leftLine = static_cast<std::uint32_t>(i + 1);
        // Holding the count at 2 keeps the byte from wrapping: at 256 repeats it would be 0 again
        // and the slot would look empty.
        slot.leftCount = std::min<std::uint8_t>(slot.leftCount, 2);
    }
    std::vector<std::uint64_t> const& rightHashes = b.hashes;
    for (std::size_t i = 0; i < b.count(); ++i) {
        prefetch(rightHashes, i);
        Slot& slot = find(b.line(i), rightHashes[i]);
        if (slot.rightCount++ == 0)
            slot.rightLine = static_cast<std::uint32_t>(i + 1);
        slot.rightCount = std::min<std::uint8_t>(slot.rightCount, 2);
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    // Going through the left lines in order gives pairs sorted by left index, so longestRisingRun
    // has only the right indices to look at.
    for (std::size_t i = 0; i < a.count(); ++i) {
        Slot const& slot = *leftSlots[i];
        if (slot.leftCount == 1 && slot.rightCount == 1)
            pairs.emplace_back(static_cast<std::uint32_t>(i), slot.rightLine - 1);
    }
    return pairs;
}

// The longest run of pairs whose right indices rise (patience sorting).
std::vector<std::pair<std::uint32_t, std::uint32_t>> longestRisingRun(std::vector<std::pair<std::uint32_t, std::uint32_t>> const& pairs)
{
    // The tops' right indices rise from pile to pile, which the binary search needs. For right
    // indices 3, 1, 2, the 1 replaces the 3 on the first pile, and the 2 opens a second pile and
    // remembers the 1 as its predecessor; the run is 1, 2.
    std::vector<std::uint32_t> tops;        // index into pairs of the top of each pile
    std::vector<std::int64_t> before(pairs.size(), -1);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        auto pile = std::lower_bound(tops.begin(), tops.end(), pairs[i].second,
            [&](std::uint32_t top, std::uint32_t right) { return pairs[top].second < right; });
        if (pile != tops.begin())
            before[i] = *(pile - 1);
        if (pile == tops.end())
            tops.push_back(static_cast<std::uint32_t>(i));
        else
            *pile = static_cast<std::uint32_t>(i);
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> run;
    // The top of the last pile ends a longest run; following the predecessors from it yields the
    // run backwards, hence the reversal.
    for (std::int64_t i = tops.empty() ? std::int64_t(-1) : std::int64_t(tops.back()); i >= 0; i = before[static_cast<std::size_t>(i)])
        run.push_back(pairs[static_cast<std::size_t>(i)]);
    std::reverse(run.begin(), run.end());
    return run;
}

struct GapChanges {
    std::vector<Change>& out;
    std::size_t left, right; // where the gap starts
};

int onGapHunk(git_diff_delta const*, git_diff_hunk const* hunk, void* payload)
{
    auto& g = *static_cast<GapChanges*>(payload);
    auto oldLines = static_cast<std::size_t>(hunk->old_lines), newLines = static_cast<std::size_t>(hunk->new_lines);
    // A count of 0 names the line before; otherwise the first line, 1-based.
    std::size_t left = static_cast<std::size_t>(hunk->old_start) - (oldLines ? 1 : 0);
    std::size_t right = static_cast<std::size_t>(hunk->new_start) - (newLines ? 1 : 0);
    g.out.push_back({g.left + left, oldLines, g.right + right, newLines});
    return 0;
}

// The changes between left lines [l0, l1) and right lines [r0, r1).
Result<void> diffGap(Lines const& a, std::size_t l0, std::size_t l1, Lines const& b, std::size_t r0, std::size_t r1,
    std::vector<Change>& out)
{
    std::string_view left = a.range(l0, l1), right = b.range(r0, r1);
    if (left == right)
        return {};
    // One side empty, or one line against one line: nothing for the library to find.
    if (l0 == l1 || r0 == r1 || (l1 - l0 == 1 && r1 - r0 == 1)) {
        // The texts are known to differ here, so a single line against a single line is one
        // replacement.
        out.push_back({l0, l1 - l0, r0, r1 - r0});
        return {};
    }
    // onGapHunk takes a hunk's line counts as changed lines, so the hunks must come without
    // context.
    git_diff_options options = diffOptions(0, GIT_DIFF_PATIENCE);
    GapChanges gap{out, l0, r0};
    if (git_diff_buffers(left.data(), left.size(), nullptr, right.data(), right.size(), nullptr, &options, nullptr,
            nullptr, onGapHunk, nullptr, &gap) != 0) {
        git_error const* e = git_error_last();
        std::string why = e && e->message ? std::string(e->message) : platform::describeOsError(ENOMEM);
        return Error{ENOMEM, messages::fillIn(messages::DIFF_FAILED, why)};
    }
    return {};
}

DiffLine lineOf(DiffLineKind kind, std::string_view text)
{
    return DiffLine{kind, std::string(text), {}};
}

}

// "a\nbc\n" gives 0, 2, 5, and empty text gives just 0, which count() reads as no lines. The text
// must end with '\n', since the search result is used unchecked, and its size must fit in 32 bits.
std::vector<std::uint32_t> lineStarts(std::string_view text)
{
    std::vector<std::uint32_t> starts;
    starts.reserve(text.size() / 32 + 2);
    starts.push_back(0);
    char const* base = text.data();
    char const* p = base;
    char const* end = base + text.size();
    while (p < end) {
        auto const* nl = static_cast<char const*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        p = nl + 1; // every line ends with '\n'
        starts.push_back(static_cast<std::uint32_t>(p - base));
    }
    return starts;
}

void hashLines(Lines& lines)
{
    std::hash<std::string_view> hasher;
    lines.hashes.resize(lines.count());
    for (std::size_t i = 0; i < lines.count(); ++i)
        lines.hashes[i] = hasher(lines.line(i));
}

Result<std::vector<Change>> lineChanges(Lines const& a, Lines const& b, std::atomic<bool> const* stop)
{
    auto anchors = longestRisingRun(uniqueCommonLines(a, b));
    std::vector<Change> changes;
    std::size_t l = 0, r = 0;
    // One round more than there are anchors: the last gap runs to the ends of both files. With one
    // anchor (2, 3) and 5 and 6 lines, the gaps are [0, 2) with [0, 3) and [3, 5) with [4, 6).
    // Without anchors, the whole files are one gap.
    for (std::size_t k = 0; k <= anchors.size(); ++k) {
        if (stop && stop->load(std::memory_order_relaxed))
            return platform::osError(ECANCELED);
        std::size_t l1 = k < anchors.size() ? anchors[k].first : a.count();
        std::size_t r1 = k < anchors.size() ? anchors[k].second : b.count();
        TRY(diffGap(a, l, l1, b, r, r1, changes));
        // Steps over the anchor itself, which is equal on both sides.
        l = l1 + 1;
        r = r1 + 1;
    }
    return changes;
}

// Unified hunks: changes closer than twice the context share a hunk.
std::vector<DiffHunk> hunksOf(std::vector<Change> const& changes, Lines const& a, Lines const& b, std::size_t context)
{
    std::vector<DiffHunk> hunks;
    std::size_t i = 0;
    while (i < changes.size()) {
        std::size_t j = i;
        while (j + 1 < changes.size() && changes[j + 1].left - (changes[j].left + changes[j].leftCount) <= 2 * context)
            ++j;
        Change const& first = changes[i];
        Change const& last = changes[j];
        // The lines counted back are equal on both sides, so the same lead fits the right side
        // too.
        std::size_t lead = std::min(context, first.left);
        std::size_t leftFirst = first.left - lead, rightFirst = first.right - lead;
        std::size_t leftEnd = std::min(a.count(), last.left + last.leftCount + context);
        DiffHunk& hunk = hunks.emplace_back();
        for (std::size_t k = leftFirst; k < first.left; ++k)
            hunk.lines.push_back(lineOf(DiffLineKind::Same, a.line(k)));
        std::size_t leftCount = leftEnd - leftFirst, rightCount = leftCount;
        for (std::size_t c = i; c <= j; ++c) {
            Change const& ch = changes[c];
            for (std::size_t k = 0; k < ch.leftCount; ++k)
                hunk.lines.push_back(lineOf(DiffLineKind::Left, a.line(ch.left + k)));
            for (std::size_t k = 0; k < ch.rightCount; ++k)
                hunk.lines.push_back(lineOf(DiffLineKind::Right, b.line(ch.right + k)));
            // The right count starts as the left one and is corrected by each change: 7 left lines
            // with 1 line replaced by 3 make 9. Subtracting first cannot go below zero, because
            // the hunk's left lines include the change's.
            rightCount = rightCount - ch.leftCount + ch.rightCount;
            std::size_t sameEnd = c < j ? changes[c + 1].left : leftEnd;
            for (std::size_t k = ch.left + ch.leftCount; k < sameEnd; ++k)
                hunk.lines.push_back(lineOf(DiffLineKind::Same, a.line(k)));
        }
        // Starts are 1-based, but a side without lines names the line before it, so an insertion
        // into an empty left file starts at 0.
        hunk.leftStart = leftCount ? leftFirst + 1 : leftFirst;
        hunk.leftCount = leftCount;
        hunk.rightStart = rightCount ? rightFirst + 1 : rightFirst;
        hunk.rightCount = rightCount;
        i = j + 1;
    }
    return hunks;
}

}
