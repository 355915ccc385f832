#include "engine/pairing.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace foldmatch::engine {

namespace {

// An open-addressing table of one side's entry indices by name or key, for the pairing. Each thread
// keeps its own, so pairing a folder allocates nothing once the table has grown to the folder sizes
// seen; nothing that runs while it is in use hands work to other tasks.
class NameIndex {
public:
    void reset(std::size_t count)
    {
        std::size_t size = std::bit_ceil(std::max<std::size_t>(16, count * 2));
        // A huge folder's table is not kept for the rest of the walk.
        if (m_slots.capacity() > (std::size_t(1) << 16) && size <= (std::size_t(1) << 16))
            std::vector<std::uint32_t>().swap(m_slots);
        m_slots.assign(size, 0);
        m_mask = size - 1;
    }

    // The slot holding the index whose key (keyOf) is `key`, or the empty slot where it belongs:
    // the index plus one, 0 when empty.
    template <class KeyOf>
    std::uint32_t& slot(std::string_view key, KeyOf const& keyOf)
    {
        std::size_t i = std::hash<std::string_view>{}(key) & m_mask;
        while (m_slots[i] != 0 && keyOf(m_slots[i] - 1) != key)
            i = (i + 1) & m_mask;
        return m_slots[i];
    }

private:
    std::vector<std::uint32_t> m_slots;
    std::size_t m_mask = 0;
};

thread_local NameIndex t_nameIndex;

}

PairList pairEntries(Listing const& left, Listing const& right)
{
    PairList pairs;
    pairs.reserve(left.entries.size() + right.entries.size());
    for (std::size_t i = 0; i < left.entries.size(); ++i)
        pairs.emplace_back(static_cast<std::int32_t>(i), -1);
    if (left.entries.empty()) {
        for (std::size_t j = 0; j < right.entries.size(); ++j)
            pairs.emplace_back(-1, static_cast<std::int32_t>(j));
        return pairs;
    }
    if (right.entries.empty())
        return pairs;

    NameIndex& index = t_nameIndex;
    auto leftName = [&](std::uint32_t i) { return left.name(left.entries[i]); };
    index.reset(left.entries.size());
    for (std::size_t i = 0; i < left.entries.size(); ++i) {
        std::uint32_t& slot = index.slot(leftName(static_cast<std::uint32_t>(i)), leftName);
        if (slot == 0) // the first of equal names keeps its place
            slot = static_cast<std::uint32_t>(i) + 1;
    }
    std::vector<std::uint32_t> unmatched;
    for (std::size_t j = 0; j < right.entries.size(); ++j) {
        std::uint32_t found = index.slot(right.name(right.entries[j]), leftName);
        if (found != 0 && pairs[found - 1].second < 0)
            pairs[found - 1].second = static_cast<std::int32_t>(j);
        else
            unmatched.push_back(static_cast<std::uint32_t>(j));
    }
    if (unmatched.empty())
        return pairs;

    // A later left entry with the same key replaces an earlier one.
    auto leftKey = [&](std::uint32_t i) { return left.key(left.entries[i]); };
    index.reset(left.entries.size());
    for (std::size_t i = 0; i < left.entries.size(); ++i)
        if (pairs[i].second < 0)
            index.slot(leftKey(static_cast<std::uint32_t>(i)), leftKey) = static_cast<std::uint32_t>(i) + 1;
    for (std::uint32_t j : unmatched) {
        std::uint32_t found = index.slot(right.key(right.entries[j]), leftKey);
        if (found != 0 && pairs[found - 1].second < 0)
            pairs[found - 1].second = static_cast<std::int32_t>(j);
        else
            pairs.emplace_back(-1, static_cast<std::int32_t>(j));
    }
    return pairs;
}

}
