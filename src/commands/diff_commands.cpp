#include "commands/diff_commands.h"

#include "base/messages.h"
#include "commands/capabilities.h"
#include "commands/file_diff_json.h"
#include "engine/file_diff.h"
#include "platform/log.h"

#include <algorithm>

namespace foldmatch::commands {

using engine::NodeId;
using engine::Side;

namespace {

// The item's names on `side` joined with '/', the form the file diff steps down along; nothing when the
// item does not exist there. The caller holds the result lock.
std::optional<std::string> relativeOnSide(engine::ResultTree const& tree, NodeId id, Side side)
{
    engine::WalkNode const* node = tree.find(id);
    if (!node || !node->side(side))
        return std::nullopt;
    auto names = tree.sideNames(id, side);
    if (!names)
        return std::nullopt;
    std::string out;
    for (std::string_view name : *names) {
        if (!out.empty())
            out.push_back('/');
        out.append(name);
    }
    return out;
}

}

Result<Json, Rejection> fileDiff(AppState& state, Arguments& args)
{
    std::uint64_t generation = TRY(args.generation());
    NodeId id = TRY(args.id());
    std::uint64_t context = TRY(args.optionalCount("context", engine::DEFAULT_DIFF_CONTEXT));
    if (!buildCan(Capability::FileDifferences))
        return lacking(Capability::FileDifferences);
    std::string leftRoot, rightRoot;
    std::optional<std::string> leftRel, rightRel;
    {
        ResultAccess access = TRY(currentResult(*state.result, generation));
        // An id the stored result does not know (removed by a refresh) is a list out of date.
        if (!access->tree.find(id))
            return Rejection(Refusal::Stale);
        leftRoot = access->tree.leftRoot();
        rightRoot = access->tree.rightRoot();
        leftRel = relativeOnSide(access->tree, id, Side::Left);
        rightRel = relativeOnSide(access->tree, id, Side::Right);
    }
    if (id == 0)
        return Rejection::message(messages::fillIn(messages::DIFF_A_FOLDER, leftRoot));
    for (auto [rel, side] : {std::pair{&leftRel, Side::Left}, std::pair{&rightRel, Side::Right}}) {
        if (!*rel)
            return Rejection::message(messages::fillIn(messages::ITEM_MISSING, engine::sideName(side)));
    }
    auto clamped = static_cast<std::uint32_t>(std::min<std::uint64_t>(context, engine::MAX_DIFF_CONTEXT));
    auto diff = engine::diffFilesBelow(leftRoot, *leftRel, rightRoot, *rightRel, clamped);
    if (!diff) {
        platform::logLine("ERROR: file differences failed: " + platform::logSafe(diff.error().message));
        return Rejection::message(diff.error().message);
    }
    return toJson(std::move(diff).value());
}

}
