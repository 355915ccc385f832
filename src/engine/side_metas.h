#pragma once

#include "engine/status.h"

#include <cstdint>
#include <optional>

namespace foldmatch::engine {

// Both sides' metadata packed into 29 bytes without alignment, so that the small fields of an item fill
// the space around it; an item costs this instead of two optional EntryMetas (64 bytes).
class SideMetas {
public:
    std::optional<EntryMeta> get(Side) const;
    void set(Side, std::optional<EntryMeta> const&);
    bool has(Side s) const { return m_flags & presentBit(s); }
    bool isDir(Side s) const { return m_flags & dirBit(s); }
    std::uint64_t size(Side s) const;
    void setSize(Side s, std::uint64_t size);
    std::optional<std::int64_t> modified(Side) const;

    // Times are kept in 48 bits, milliseconds within about 4,400 years of 1970; one beyond is unknown.
    static constexpr std::int64_t TIME_LIMIT = std::int64_t(1) << 47;

private:
    static int index(Side s) { return static_cast<int>(s); }
    static std::uint8_t presentBit(Side s) { return s == Side::Left ? 1 : 4; }
    static std::uint8_t dirBit(Side s) { return s == Side::Left ? 2 : 8; }
    static std::uint8_t timeBit(Side s) { return s == Side::Left ? 16 : 32; }
    unsigned char m_modified[2][6] = {};
    unsigned char m_size[2][8] = {};
    std::uint8_t m_flags = 0;
};

}
