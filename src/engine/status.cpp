/*
 * Turns statuses, sides and modes into filter bits, names and counts, and decides which side of a
 * pair is newer. The status switches have no default, so a compiler can warn when a new status is
 * not handled; the return after each serves values outside the enumeration.
 */
#include "engine/status.h"

namespace foldmatch::engine {

FilterMask statusBit(Status status)
{
    switch (status) {
    case Status::Same: return BIT_SAME;
    case Status::Different: return BIT_DIFFERENT;
    case Status::OnlyLeft: return BIT_ONLY_LEFT;
    case Status::OnlyRight: return BIT_ONLY_RIGHT;
    case Status::TypeMismatch: return BIT_DIFFERENT;
    }
    return 0;
}

std::string_view statusName(Status status)
{
    switch (status) {
    case Status::Same: return "same";
    case Status::Different: return "different";
    case Status::OnlyLeft: return "onlyLeft";
    case Status::OnlyRight: return "onlyRight";
    case Status::TypeMismatch: return "typeMismatch";
    }
    return "";
}

std::string_view sideName(Side side)
{
    return side == Side::Left ? "left" : "right";
}

std::string_view modeName(CompareMode mode)
{
    return mode == CompareMode::Quick ? "quick" : "content";
}

Summary& Summary::operator+=(Summary const& other)
{
    same += other.same;
    different += other.different;
    onlyLeft += other.onlyLeft;
    onlyRight += other.onlyRight;
    return *this;
}

// A type mismatch counts as different, in step with the bit `statusBit` gives it, so counts and
// filter agree.
Summary summaryOf(Status status)
{
    Summary s;
    switch (status) {
    case Status::Same: s.same = 1; break;
    case Status::Different:
    case Status::TypeMismatch: s.different = 1; break;
    case Status::OnlyLeft: s.onlyLeft = 1; break;
    case Status::OnlyRight: s.onlyRight = 1; break;
    }
    return s;
}

std::optional<Side> newerSide(std::optional<EntryMeta> const& left, std::optional<EntryMeta> const& right)
{
    if (!left || !right || !left->modified || !right->modified)
        return std::nullopt;
    // The tolerance itself still counts as equal: 5000 against 3000 gives a delta of 2000 and no
    // newer side, 5001 against 3000 gives Left.
    std::int64_t delta = *left->modified - *right->modified;
    if (delta > TIME_TOLERANCE_MS)
        return Side::Left;
    if (delta < -TIME_TOLERANCE_MS)
        return Side::Right;
    return std::nullopt;
}

}
