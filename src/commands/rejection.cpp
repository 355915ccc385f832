/*
 * Gives each refusal its fixed name; a value outside the enum gives an empty one.
 */
#include "commands/rejection.h"

namespace foldmatch::commands {

std::string_view refusalName(Refusal refusal)
{
    switch (refusal) {
    case Refusal::Stale: return "STALE";
    case Refusal::Busy: return "BUSY";
    case Refusal::Cancelled: return "CANCELLED";
    case Refusal::NoRecycleBin: return "NO_RECYCLE_BIN";
    }
    return {};
}

}
