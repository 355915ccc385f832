/*
 * Packs each side's metadata into byte arrays and one flag byte shared by both sides. `set`
 * rewrites a side whole, and readers go by the flags it leaves: without the present bit there is
 * no entry, without the time bit no time.
 */
#include "engine/side_metas.h"

#include <cstring>

namespace foldmatch::engine {

std::optional<EntryMeta> SideMetas::get(Side s) const
{
    if (!has(s))
        return std::nullopt;
    return EntryMeta{modified(s), size(s), isDir(s)};
}

std::uint64_t SideMetas::size(Side s) const
{
    std::uint64_t v;
    // The bytes have no alignment for a 64-bit integer, so they are copied rather than read
    // through a cast pointer.
    std::memcpy(&v, m_size[index(s)], sizeof v);
    return v;
}

void SideMetas::setSize(Side s, std::uint64_t size)
{
    std::memcpy(m_size[index(s)], &size, sizeof size);
}

std::optional<std::int64_t> SideMetas::modified(Side s) const
{
    if (!(m_flags & timeBit(s)))
        return std::nullopt;
    std::uint64_t bits = 0;
    unsigned char const* b = m_modified[index(s)];
    for (int i = 5; i >= 0; --i)
        bits = (bits << 8) | b[i];
    // Sign-extend the 48-bit value.
    return static_cast<std::int64_t>(bits << 16) >> 16;
}

void SideMetas::set(Side s, std::optional<EntryMeta> const& meta)
{
    // Clears this side's three bits only; the other side's live in the same byte.
    m_flags &= static_cast<std::uint8_t>(~(presentBit(s) | dirBit(s) | timeBit(s)));
    std::memset(m_modified[index(s)], 0, 6);
    setSize(s, meta ? meta->size : 0);
    if (!meta)
        return;
    m_flags |= presentBit(s);
    if (meta->isDir)
        m_flags |= dirBit(s);
    if (meta->modified && *meta->modified >= -TIME_LIMIT && *meta->modified < TIME_LIMIT) {
        m_flags |= timeBit(s);
        // Lowest byte first: -1 is stored as six 0xFF bytes, which `modified` sign-extends back to
        // -1.
        auto bits = static_cast<std::uint64_t>(*meta->modified);
        for (int i = 0; i < 6; ++i)
            m_modified[index(s)][i] = static_cast<unsigned char>(bits >> (8 * i));
    }
}

}
