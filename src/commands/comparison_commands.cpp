#include "commands/comparison_commands.h"

#include "base/utf8.h"
#include "engine/pages.h"
#include "engine/report.h"
#include "engine/walk.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <chrono>
#include <condition_variable>
#include <thread>

namespace foldmatch::commands {

namespace {

// Emits compare-progress every PROGRESS_INTERVAL_MS until finish(), then once more for the interval that
// was running, so a comparison shorter than one interval still reports once. finish() wakes the thread
// early so that the reply is not held back by a sleeping reporter.
class ProgressReporter {
public:
    ProgressReporter(FrontEnd& front, std::shared_ptr<engine::ProgressShared> progress)
        : m_front(front)
        , m_progress(std::move(progress))
    {
        m_thread = std::thread([this] { run(); });
    }

    // Stops the reporter and waits for it; true when it ended by a fault.
    bool finish()
    {
        {
            std::lock_guard lock(m_lock);
            m_finished = true;
        }
        m_wake.notify_all();
        m_thread.join();
        return m_faulted;
    }

private:
    void run()
    {
        try {
            if (m_progress->stopRequested())
                return;
            for (;;) {
                {
                    std::unique_lock lock(m_lock);
                    m_wake.wait_for(lock, std::chrono::milliseconds(PROGRESS_INTERVAL_MS), [this] { return m_finished; });
                }
                Json payload = progressInfoJson(m_progress->entries.load(), m_progress->bytesCompared.load(), m_progress->current());
                if (auto sent = m_front.emit(PROGRESS_EVENT, payload); !sent) {
                    platform::logLine("WARN: progress emit failed: " + sent.error().message);
                    return;
                }
                std::lock_guard lock(m_lock);
                if (m_finished || m_progress->stopRequested())
                    return;
            }
        } catch (...) {
            m_faulted = true;
        }
    }

    FrontEnd& m_front;
    std::shared_ptr<engine::ProgressShared> m_progress;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_finished = false;
    bool m_faulted = false;
    std::thread m_thread;
};

}

Result<Json> startCompare(AppState& state, FrontEnd& front, Arguments& args)
{
    std::string leftText = args.text("left");
    std::string rightText = args.text("right");
    engine::CompareMode mode = args.mode();
    std::string ignoreText = args.text("ignore");

    auto left = platform::validateFolderArgument(leftText, "left");
    if (!left)
        return left.error();
    auto right = platform::validateFolderArgument(rightText, "right");
    if (!right)
        return right.error();
    auto guard = state.beginBusy();
    if (!guard)
        return guard.error();

    auto progress = std::make_shared<engine::ProgressShared>();
    {
        std::lock_guard lock(state.progressLock);
        state.progress = progress;
    }
    std::uint64_t generation = state.generationCounter.fetch_add(1) + 1;
    platform::logLine("compare started (" + std::string(engine::modeWord(mode)) + "): " + platform::logSafe(left.value())
        + " <> " + platform::logSafe(right.value()));

    std::optional<Result<engine::ResultTree, engine::CompareError>> outcome;
    std::optional<std::string> taskFailure;
    {
        ProgressReporter reporter(front, progress);
        try {
            engine::CompareOptions options{engine::parseIgnoreText(ignoreText), mode};
            outcome = engine::compareFolders(left.value(), right.value(), std::move(options), *progress);
        } catch (std::exception const& e) {
            taskFailure = e.what();
        } catch (...) {
            taskFailure = "unknown failure";
        }
        progress->requestStop();
        if (reporter.finish())
            platform::logLine("WARN: progress thread panicked: unknown failure");
    }
    {
        std::lock_guard lock(state.progressLock);
        state.progress.reset();
    }
    guard.value().release();

    if (taskFailure) {
        platform::logLine("ERROR: compare task failed: " + platform::logSafe(*taskFailure));
        return Error{0, std::string(COMPARE_FAILED_MESSAGE)};
    }
    if (!*outcome)
        return Error{0, engine::describeCompareError(outcome->error())};

    engine::ResultTree& tree = outcome->value();
    auto root = tree.nodeView(0, engine::FILTER_ALL);
    if (!root)
        return Error{0, std::string(EMPTY_RESULT_MESSAGE)};
    engine::Summary const& s = root->summary;
    platform::logLine("compare done: " + std::to_string(s.same) + " same, " + std::to_string(s.different) + " different, "
        + std::to_string(s.onlyLeft) + " only left, " + std::to_string(s.onlyRight) + " only right");
    Json reply = compareResultJson(generation, *root, left.value(), right.value());
    // The busy flag is already free, so a later comparison may have stored its tree first; this one is
    // then outdated and its reply ids would be "STALE" anyway.
    storeResult(*state.result, StoredResult{std::move(tree), generation});
    return reply;
}

Result<Json> cancelCompare(AppState& state)
{
    std::lock_guard lock(state.progressLock);
    if (state.progress)
        state.progress->requestStop();
    return Json(nullptr);
}

Result<Json> children(AppState& state, Arguments& args)
{
    std::uint64_t generation = args.generation();
    engine::NodeId id = args.id();
    engine::FilterMask filter = args.filter();
    std::uint64_t offset = args.offset();
    auto access = currentResult(*state.result, generation);
    if (!access)
        return access.error();
    auto page = engine::childPage(access.value()->tree, id, filter, offset);
    if (!page)
        return Error{0, std::string(STALE)};
    return toJson(*page);
}

Result<Json> report(AppState& state, Arguments& args)
{
    std::uint64_t generation = args.generation();
    engine::FilterMask filter = args.filter();
    auto access = currentResult(*state.result, generation);
    if (!access)
        return access.error();
    return Json(engine::buildReport(access.value()->tree, filter));
}

Result<Json> refreshFolders(AppState& state, Arguments& args)
{
    std::uint64_t generation = args.generation();
    std::vector<engine::NodeId> ids = args.ids();
    auto guard = state.beginBusy();
    if (!guard)
        return guard.error();
    auto root = refreshItems(state.result, generation, std::move(ids));
    guard.value().release();
    if (!root)
        return root.error();
    return toJson(root.value());
}

}
