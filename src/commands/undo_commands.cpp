/*
 * Lists past file actions as JSON and takes one of them back. The undo claims its action first,
 * then hands runAction a plan whose work and log callbacks share the claim and one result object.
 * The answer is built from that object after runAction returns, so what was restored or kept
 * reaches both the log and the caller. A comparison is refreshed only when it has a root in common
 * with the action.
 */
#include "commands/undo_commands.h"

#include "base/messages.h"
#include "base/utf8.h"
#include "commands/action_run.h"
#include "commands/side_paths.h"
#include "platform/fs/undo.h"
#include "platform/log.h"

#include <memory>

namespace foldmatch::commands {

namespace {

Json optionalText(std::optional<std::string> const& text) { return text ? Json(toValidUtf8(*text)) : Json(nullptr); }

// Whether the stored comparison `generation` has one of the roots the action worked on, so that the
// undo's answer can carry it compared again.
bool coversRoots(AppState& state, std::uint64_t generation, platform::ActionRecord const& record)
{
    // Held until the return, because `tree` refers into the stored result.
    auto access = currentResult(*state.result, generation);
    if (!access)
        return false;
    engine::ResultTree const& tree = access.value()->tree;
    std::string const& left = sideRoot(tree, engine::Side::Left);
    std::string const& right = sideRoot(tree, engine::Side::Right);
    // An empty root matches nothing. A record with left "/c" and an empty right therefore does not
    // cover a comparison of "/a" and "/b", while one shared root is enough.
    auto among = [&](std::string const& root) { return !root.empty() && (root == left || root == right); };
    return among(record.left) || among(record.right);
}

}

Json toJson(platform::ActionRecord const& record)
{
    Json j = Json::object();
    j["id"] = record.id;
    j["kind"] = toValidUtf8(record.kind);
    j["time"] = record.startedMs;
    j["left"] = toValidUtf8(record.left);
    j["right"] = toValidUtf8(record.right);
    j["ended"] = toValidUtf8(record.ended);
    j["counts"] = Json{{"created", record.created}, {"replaced", record.replaced}, {"trashed", record.trashed}};
    j["undoable"] = record.undoable;
    j["undoneBy"] = optionalText(record.undoneBy);
    j["undoes"] = optionalText(record.undoes);
    return j;
}

Result<Json, Rejection> history(Arguments&)
{
    Json actions = Json::array();
    for (platform::ActionRecord const& record : platform::actionHistory())
        actions.push_back(toJson(record));
    return Json{{"actions", std::move(actions)}};
}

Result<Json, Rejection> undo(AppState& state, FrontEnd& front, Arguments& args)
{
    std::string id = TRY(args.optionalText("action")).value_or(std::string());
    std::uint64_t generation = TRY(args.optionalCount("generation", 0));
    // Held to the end of the function: `record` refers into the claim, and the work callback
    // shares its ownership.
    std::shared_ptr<platform::UndoClaim> claim = TRY(platform::claimUndo(id));
    platform::ActionRecord const& record = claim->record();

    auto run = std::make_shared<platform::UndoRun>();
    ActionPlan plan;
    plan.generation = generation;
    // Generation 0 stands for a request that named no comparison. An outdated generation also
    // turns the refresh off, since coversRoots then finds no result.
    plan.refresh = generation != 0 && coversRoots(state, generation, record);
    plan.incompleteMessage = messages::UNDO_INCOMPLETE;
    plan.journalKind = "undo";
    plan.leftRoot = record.left;
    plan.rightRoot = record.right;
    plan.work = [claim, run](platform::ActionProgress& progress) {
        *run = claim->undo(progress);
        return run->run;
    };
    // A copy, so that the log callback does not depend on the claim's lifetime.
    std::string undone = record.id;
    plan.writeLog = [run, undone](platform::ActionRun const& result) {
        platform::logLine("undid " + undone + ": " + std::to_string(run->restored) + " item(s) put back, "
            + std::to_string(run->kept.size()) + " kept as they are" + (result.aborted ? " (stopped)" : ""));
        if (result.failure)
            platform::logLine("ERROR: undo of " + undone + " failed: " + platform::logSafe(result.failure->message));
    };
    ActionOutcome outcome = TRY(runAction(state, front, std::move(plan)));
    Json j = toJson(outcome);
    j["undid"] = record.id;
    j["kind"] = record.kind;
    j["restored"] = run->restored;
    Json kept = Json::array();
    for (platform::UndoKept const& item : run->kept)
        kept.push_back(Json{{"path", toValidUtf8(item.path)}, {"reason", item.reason}});
    j["kept"] = std::move(kept);
    // The general outcome's counts give way to `restored` and `kept`, which describe an undo item
    // by item.
    j.erase("done");
    j.erase("skipped");
    return j;
}

}
