/*
 * Builds the message for a failed read from which sides failed and whether the item is a folder.
 * One failed side is named along with its reason; when both failed, the wording depends on whether
 * their codes agree.
 */
#include "engine/unreadable.h"

#include "base/messages.h"
#include "platform/fs/os_error.h"

namespace foldmatch::engine {

namespace {

std::string reasonOn(ItemError error, Side side)
{
    int code = error.code(side);
    // Code 0 on a failed side means there is no system reason to look up, so a general text stands
    // in.
    return code != 0 ? platform::osReasonText(code) : std::string(messages::UNKNOWN_FAILURE);
}

}

std::string unreadableText(ItemError error, bool folder)
{
    bool left = error.failed(Side::Left), right = error.failed(Side::Right);
    if (left && right) {
        // Equal codes give the reason once; otherwise both are given, left first.
        if (error.code(Side::Left) == error.code(Side::Right))
            return messages::fillIn(
                folder ? messages::UNREADABLE_FOLDERS : messages::UNREADABLE_FILES, reasonOn(error, Side::Left));
        return messages::fillIn(folder ? messages::UNREADABLE_FOLDERS_APART : messages::UNREADABLE_FILES_APART,
            {reasonOn(error, Side::Left), reasonOn(error, Side::Right)});
    }
    if (!left && !right)
        return {};
    Side side = left ? Side::Left : Side::Right;
    return messages::fillIn(
        folder ? messages::UNREADABLE_FOLDER : messages::UNREADABLE_FILE, {sideName(side), reasonOn(error, side)});
}

}
