/*
 * Turns the kept list into JSON in the order it was read; a list that cannot be read comes out as
 * an empty array.
 */
#include "base/utf8.h"
#include "commands/recent_pairs.h"

namespace foldmatch::commands {

Result<Json, Rejection> recentPairs(Arguments&)
{
    Json pairs = Json::array();
    for (RecentPair const& pair : readRecentPairs())
        pairs.push_back(Json{{"left", toValidUtf8(pair.left)}, {"right", toValidUtf8(pair.right)}, {"mode", engine::modeName(pair.mode)},
            {"ignore", pair.ignore}, {"time", pair.timeMs}});
    return Json{{"pairs", std::move(pairs)}};
}

}
