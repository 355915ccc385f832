/*
 * Builds the JSON answer for a file diff from the inside out: lines into hunks, hunks into the
 * whole. The diff is consumed on the way down, and each finished array is moved into its object.
 */
#include "commands/file_diff_json.h"

namespace foldmatch::commands {

namespace {

// An absent value becomes null, so its key is still sent.
template <typename T>
Json orNull(std::optional<T> const& value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json toJson(engine::DiffLine&& line)
{
    Json j = Json::object();
    j["kind"] = engine::lineKindName(line.kind);
    j["text"] = std::move(line.text);
    Json changes = Json::array();
    // Each change is a pair of start and length: 3 from position 5 gives [5, 3].
    for (auto const& c : line.changes)
        changes.push_back(Json::array({c.start, c.length}));
    j["changes"] = std::move(changes);
    return j;
}

Json toJson(engine::DiffHunk&& hunk)
{
    Json j = Json::object();
    j["leftStart"] = hunk.leftStart;
    j["leftCount"] = hunk.leftCount;
    j["rightStart"] = hunk.rightStart;
    j["rightCount"] = hunk.rightCount;
    Json lines = Json::array();
    for (auto& line : hunk.lines)
        lines.push_back(toJson(std::move(line)));
    j["lines"] = std::move(lines);
    return j;
}

}

Json toJson(engine::FileSide const& side)
{
    Json j = Json::object();
    j["size"] = side.size;
    j["lines"] = orNull(side.lines);
    j["encoding"] = side.encoding ? Json(engine::encodingName(*side.encoding)) : Json(nullptr);
    j["eol"] = side.eol ? Json(engine::lineEndsName(*side.eol)) : Json(nullptr);
    return j;
}

Json toJson(engine::FileDiff const& diff)
{
    // The explicit copy is a temporary, which selects the rvalue form below; passing `diff` itself
    // would call this function again without end.
    return toJson(engine::FileDiff(diff));
}

Json toJson(engine::FileDiff&& diff)
{
    Json j = Json::object();
    j["binary"] = diff.binary;
    j["firstDifference"] = orNull(diff.firstDifference);
    j["left"] = toJson(diff.left);
    j["right"] = toJson(diff.right);
    Json hunks = Json::array();
    for (auto& hunk : diff.hunks)
        hunks.push_back(toJson(std::move(hunk)));
    j["hunks"] = std::move(hunks);
    j["truncated"] = diff.truncated;
    return j;
}

}
