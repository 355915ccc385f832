#include "commands/comparison_commands.h"

#include "base/messages.h"
#include "base/utf8.h"
#include "commands/periodic_emitter.h"
#include "commands/recent_pairs.h"
#include "commands/verify_commands.h"
#include "engine/pages.h"
#include "engine/report.h"
#include "engine/walk.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <chrono>

namespace foldmatch::commands {

Result<Json, Rejection> startCompare(AppState& state, FrontEnd& front, Arguments& args)
{
    std::string leftText = TRY(args.text("left"));
    std::string rightText = TRY(args.text("right"));
    engine::CompareMode mode = TRY(args.mode());
    std::string ignoreText = TRY(args.text("ignore"));

    std::string left = TRY(platform::validateFolderArgument(leftText, "left"));
    std::string right = TRY(platform::validateFolderArgument(rightText, "right"));
    BusyGuard guard = TRY(state.beginBusy());
    // The check of the tree this comparison replaces: its verdicts would be dropped anyway.
    stopContentCheck(state);

    auto progress = std::make_shared<engine::ProgressShared>();
    {
        std::lock_guard lock(state.progressLock);
        state.progress = progress;
    }
    std::uint64_t generation = state.generationCounter.fetch_add(1) + 1;
    platform::logLine("compare started (" + std::string(engine::modeName(mode)) + "): " + platform::logSafe(left)
        + " <> " + platform::logSafe(right));

    std::optional<Result<engine::ResultTree, engine::CompareError>> outcome;
    std::optional<std::string> taskFailure;
    {
        // Reports once more when the comparison ends, so that one shorter than an interval reports too;
        // a cancel ends the reports at once.
        PeriodicEmitter reporter(std::chrono::milliseconds(PROGRESS_INTERVAL_MS), PeriodicEmitter::FinalEmit::Yes,
            [&front, progress] {
                Json payload = progressInfoJson(progress->entries.load(), progress->bytesCompared.load(), progress->current());
                if (auto sent = front.emit(PROGRESS_EVENT, payload); !sent) {
                    platform::logLine("WARN: progress emit failed: " + sent.error().message);
                    return false;
                }
                return !progress->stopRequested();
            });
        try {
            engine::CompareOptions options{engine::parseIgnoreText(ignoreText), mode};
            outcome = engine::compareFolders(left, right, std::move(options), *progress);
        } catch (std::exception const& e) {
            taskFailure = e.what();
        } catch (...) {
            taskFailure = std::string(messages::UNKNOWN_FAILURE);
        }
        progress->requestStop();
        reporter.stop();
    }
    {
        std::lock_guard lock(state.progressLock);
        state.progress.reset();
    }
    guard.release();

    if (taskFailure) {
        platform::logLine("ERROR: compare task failed: " + platform::logSafe(*taskFailure));
        return Rejection::message(std::string(messages::COMPARE_FAILED));
    }
    if (!*outcome) {
        engine::CompareError const& error = outcome->error();
        if (error.kind == engine::CompareErrorKind::Cancelled)
            return Rejection(Refusal::Cancelled);
        return Rejection::message(engine::describeCompareError(error));
    }

    engine::ResultTree& tree = outcome->value();
    auto root = tree.nodeView(0, engine::FILTER_ALL);
    if (!root)
        return Rejection::message(std::string(messages::EMPTY_RESULT));
    engine::Summary const& s = root->summary;
    platform::logLine("compare done: " + std::to_string(s.same) + " same, " + std::to_string(s.different) + " different, "
        + std::to_string(s.onlyLeft) + " only left, " + std::to_string(s.onlyRight) + " only right");
    if (state.rememberPairs == RememberPairs::Yes) {
        auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
        // Losing the entry costs the person a shortcut, not the comparison.
        if (auto kept = rememberRecentPair({left, right, mode, ignoreText, now.count()}); !kept)
            platform::logLine("WARN: recent comparisons could not be saved: " + platform::logSafe(kept.error().message));
    }
    Json reply = compareResultJson(generation, *root, left, right);
    // The busy flag is already free, so a later comparison may have stored its tree first; this one is
    // then outdated and its reply ids would be "STALE" anyway.
    storeResult(*state.result, StoredResult{std::move(tree), generation});
    return reply;
}

Result<Json, Rejection> cancelCompare(AppState& state)
{
    {
        std::lock_guard lock(state.progressLock);
        if (state.progress)
            state.progress->requestStop();
    }
    // Stop stops whatever reads the folders, the content check too.
    stopContentCheck(state);
    return Json(nullptr);
}

namespace {

// The marks of `query` over the stored tree: those of the last find when it asked the same, so that the
// pages and folders of one find cost a lookup each, not a pass over the tree.
engine::NameMarks const& foundMarks(StoredResult& stored, engine::NameQuery const& query)
{
    if (!stored.found || stored.found->text != query.text())
        stored.found = engine::FindCache{query.text(), engine::NameMarks::mark(stored.tree, query)};
    return stored.found->marks;
}

}

Result<Json, Rejection> children(AppState& state, Arguments& args)
{
    std::uint64_t generation = TRY(args.generation());
    engine::NodeId id = TRY(args.id());
    engine::FilterMask filter = TRY(args.filter());
    std::uint64_t offset = TRY(args.offset());
    engine::ChildOrder order = TRY(args.childOrder());
    std::optional<std::string> name = TRY(args.optionalText("name"));
    std::optional<engine::NameQuery> query;
    if (name && !name->empty())
        query = TRY(engine::NameQuery::parse(*name));
    ResultAccess access = TRY(currentResult(*state.result, generation));
    engine::NameMarks const* found = query ? &foundMarks(*access, *query) : nullptr;
    auto page = engine::childPage(access->tree, id, filter, offset, order, found);
    if (!page)
        return Rejection(Refusal::Stale);
    Json reply = toJson(*page);
    if (found)
        reply["matchCount"] = found->matchCount(filter);
    return reply;
}

Result<Json, Rejection> report(AppState& state, Arguments& args)
{
    std::uint64_t generation = TRY(args.generation());
    engine::FilterMask filter = TRY(args.filter());
    ResultAccess access = TRY(currentResult(*state.result, generation));
    return Json(engine::buildReport(access->tree, filter));
}

Result<Json, Rejection> refreshFolders(AppState& state, Arguments& args)
{
    std::uint64_t generation = TRY(args.generation());
    std::vector<engine::NodeId> ids = TRY(args.ids());
    BusyGuard guard = TRY(state.beginBusy());
    auto root = refreshItems(state.result, generation, std::move(ids));
    guard.release();
    return toJson(TRY(std::move(root)));
}

}
