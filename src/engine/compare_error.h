#pragma once

#include <string>

namespace foldmatch::engine {

enum class CompareErrorKind { Cancelled, SameFolder, Nested, NotAFolder };

// Why a comparison gave no result.
struct CompareError {
    CompareErrorKind kind;
    std::string path; // NotAFolder: the path as given
};

// The text the user reads for a failed or stopped comparison.
std::string describeCompareError(CompareError const&);

}
