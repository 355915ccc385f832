/*
 * Checks how an emitter that calls a function at intervals on its own thread comes to an end: by
 * stop(), by the function returning false, or by it throwing. The function counts its calls in a
 * Counter shared with the test thread, which waits for a number of calls before it acts. After
 * stop() has returned, the count must not change any more.
 */
#include "commands/periodic_emitter.h"
#include "support/environment.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace foldmatch::test {

namespace {

using commands::PeriodicEmitter;
using namespace std::chrono_literals;

// Far longer than any test runs: an emitter that slept it out would hang the test until its timeout.
constexpr auto NEVER = std::chrono::hours(1);

// Counts the emits and lets a test wait for a number of them.
struct Counter {
    std::mutex lock;
    std::condition_variable changed;
    int emits = 0;

    void add()
    {
        std::lock_guard guard(lock);
        ++emits;
        changed.notify_all();
    }
    // The condition is tested before sleeping and after each wake-up, so emits that came before
    // the call count too and a spurious wake-up does no harm.
    void waitFor(int n)
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return emits >= n; });
    }
    int count()
    {
        std::lock_guard guard(lock);
        return emits;
    }
};

TEST(PeriodicEmitter, StopWakesTheThreadAndEmitsOnceMoreOnlyWhenAsked)
{
    struct Case {
        PeriodicEmitter::FinalEmit final;
        int emits;
    };
    for (Case c : {Case{PeriodicEmitter::FinalEmit::Yes, 1}, Case{PeriodicEmitter::FinalEmit::No, 0}}) {
        SCOPED_TRACE(c.emits);
        // Declared before the emitter, whose function refers to it: locals are destroyed in
        // reverse order, so the counter outlives the emitter.
        Counter counter;
        PeriodicEmitter emitter(NEVER, c.final, [&] {
            counter.add();
            return true;
        });
        emitter.stop(); // returns at once, not after the interval
        EXPECT_EQ(counter.count(), c.emits);
        emitter.stop();
        EXPECT_EQ(counter.count(), c.emits) << "a second stop emits nothing";
    }
}

TEST(PeriodicEmitter, NothingIsEmittedAfterStopReturns)
{
    Counter counter;
    std::atomic<bool> stopped{false};
    std::atomic<int> late{0};
    PeriodicEmitter emitter(1ms, PeriodicEmitter::FinalEmit::Yes, [&] {
        if (stopped.load())
            ++late;
        counter.add();
        return true;
    });
    counter.waitFor(3);
    emitter.stop();
    // Set only after stop() has returned, since the final emit happens inside stop() and must not
    // be counted as late.
    stopped = true;
    int atStop = counter.count();
    std::this_thread::sleep_for(20ms); // twenty intervals in which a thread still running would emit
    EXPECT_EQ(counter.count(), atStop);
    EXPECT_EQ(late.load(), 0);
}

TEST(PeriodicEmitter, AnEmitThatAsksToEndEndsTheEmitting)
{
    for (auto final : {PeriodicEmitter::FinalEmit::Yes, PeriodicEmitter::FinalEmit::No}) {
        Counter counter;
        PeriodicEmitter emitter(1ms, final, [&] {
            counter.add();
            return counter.count() < 3;
        });
        // The wait can end while the third call is still on its way to returning false. stop()
        // must take that result into account before it decides on a final emit, or the count would
        // reach 4 with FinalEmit::Yes.
        counter.waitFor(3);
        emitter.stop();
        EXPECT_EQ(counter.count(), 3) << "no final emit once the emitting has ended";
    }
}

TEST(PeriodicEmitter, AThrowingEmitEndsTheEmittingAndIsLogged)
{
    TempTree tree;
    char const* old = std::getenv("LOCALAPPDATA");
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setEnvironment("LOCALAPPDATA", tree.path("log").c_str());
    Counter counter;
    // The return type is spelled out because a body that only throws would be deduced as void.
    PeriodicEmitter emitter(1ms, PeriodicEmitter::FinalEmit::Yes, [&]() -> bool {
        counter.add();
        throw std::runtime_error("reader gone");
    });
    counter.waitFor(1);
    // The environment is put back only after this, since the thread may still be writing its
    // warning and would otherwise write it to the real log folder. The final emit is dropped after
    // a throw, so the count stays at 1.
    emitter.stop();
    if (saved)
        setEnvironment("LOCALAPPDATA", saved->c_str());
    else
        unsetEnvironment("LOCALAPPDATA");
    EXPECT_EQ(counter.count(), 1);
    std::ifstream log(tree.path("log/Foldmatch/foldmatch.log"));
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("WARN: progress thread failed: reader gone"), std::string::npos) << text;
}

}

}
