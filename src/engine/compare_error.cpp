/*
 * Maps each reason a comparison gave no result to its message; only NotAFolder fills in the path,
 * and a value outside the enum gives empty text.
 */
#include "engine/compare_error.h"

#include "base/messages.h"

namespace foldmatch::engine {

std::string describeCompareError(CompareError const& error)
{
    switch (error.kind) {
    case CompareErrorKind::Cancelled: return std::string(messages::COMPARISON_STOPPED);
    case CompareErrorKind::SameFolder: return std::string(messages::SAME_FOLDER);
    case CompareErrorKind::Nested: return std::string(messages::NESTED_FOLDERS);
    case CompareErrorKind::NotAFolder: return messages::fillIn(messages::NOT_A_FOLDER, error.path);
    }
    return {};
}

}
