#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace foldmatch::engine {

// Two modification times closer than this (or exactly this far apart) count as equal.
inline constexpr std::int64_t TIME_TOLERANCE_MS = 2000;

enum class Status : std::uint8_t { Same = 0, Different = 1, OnlyLeft = 2, OnlyRight = 3, TypeMismatch = 4 };
enum class Side : std::uint8_t { Left = 0, Right = 1 };
enum class CompareMode : std::uint8_t { Quick = 0, Content = 1 };

// Set of status bits. TypeMismatch shares the Different bit.
using FilterMask = std::uint8_t;
inline constexpr FilterMask BIT_SAME = 1;
inline constexpr FilterMask BIT_DIFFERENT = 2;
inline constexpr FilterMask BIT_ONLY_LEFT = 4;
inline constexpr FilterMask BIT_ONLY_RIGHT = 8;
inline constexpr FilterMask FILTER_ALL = 15;

FilterMask statusBit(Status);
std::string_view statusName(Status);
std::string_view sideName(Side);
std::string_view modeName(CompareMode);

struct EntryMeta {
    std::optional<std::int64_t> modified; // milliseconds since 1970 UTC; absent before 1970 or unknown
    std::uint64_t size = 0;               // a folder: the sum of what lies directly inside it on that side
    bool isDir = false;
    bool operator==(EntryMeta const&) const = default;
};

struct Summary {
    std::uint64_t same = 0;
    std::uint64_t different = 0;
    std::uint64_t onlyLeft = 0;
    std::uint64_t onlyRight = 0;
    Summary& operator+=(Summary const&);
    bool operator==(Summary const&) const = default;
};

// The summary an item with `status` adds when it is counted as one (files, file-versus-folder items and
// one-sided folders).
Summary summaryOf(Status);

// Null, or the side that is newer by more than TIME_TOLERANCE_MS.
std::optional<Side> newerSide(std::optional<EntryMeta> const& left, std::optional<EntryMeta> const& right);

}
