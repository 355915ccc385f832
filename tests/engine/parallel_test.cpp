#include "engine/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace foldmatch::engine;

namespace {

// Every index is visited exactly once, for every size and worker count, including more workers than
// indices and than cores.
TEST(Parallel, EveryIndexOnce)
{
    for (int workers : {1, 2, 3, 16}) {
        for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(1000)}) {
            SCOPED_TRACE(std::to_string(workers) + " workers, " + std::to_string(n) + " indices");
            std::vector<std::atomic<int>> visits(n);
            withWorkers(workers, [&] { parallelFor(n, [&](std::size_t i) { visits[i].fetch_add(1); }); });
            for (std::size_t i = 0; i < n; ++i)
                EXPECT_EQ(visits[i].load(), 1) << "index " << i;
        }
    }
}

// Loops inside loops, three deep, as the walk nests them: every inner index runs once and the outer
// loop returns only after all of them (the counts are read right after).
TEST(Parallel, NestedLoopsFinishInside)
{
    for (int workers : {2, 4, 16}) {
        SCOPED_TRACE(workers);
        std::atomic<int> leaves{0};
        std::vector<int> perOuter(20, 0);
        withWorkers(workers, [&] {
            parallelFor(20, [&](std::size_t outer) {
                std::atomic<int> mine{0};
                parallelFor(10, [&](std::size_t) {
                    parallelFor(5, [&](std::size_t) {
                        ++mine;
                        ++leaves;
                    });
                });
                perOuter[outer] = mine.load();
            });
        });
        EXPECT_EQ(leaves.load(), 20 * 10 * 5);
        for (int count : perOuter)
            EXPECT_EQ(count, 50);
    }
}

TEST(Parallel, InvokeRunsBoth)
{
    for (int workers : {1, 2, 8}) {
        SCOPED_TRACE(workers);
        int first = 0, second = 0;
        withWorkers(workers, [&] { parallelInvoke([&] { first = 1; }, [&] { second = 2; }); });
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 2);
    }
}

// One worker: everything runs on the calling thread, in order.
TEST(Parallel, OneWorkerRunsInOrderOnTheCaller)
{
    std::vector<std::size_t> order;
    std::set<std::thread::id> threads;
    withWorkers(1, [&] {
        parallelFor(50, [&](std::size_t i) {
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
        });
    });
    ASSERT_EQ(order.size(), 50u);
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

// A body's exception reaches the caller once the loop is over.
TEST(Parallel, ExceptionReachesTheCaller)
{
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        std::atomic<int> ran{0};
        EXPECT_THROW(withWorkers(workers, [&] {
            parallelFor(100, [&](std::size_t i) {
                ++ran;
                if (i == 37)
                    throw std::runtime_error("index 37");
            });
        }),
            std::runtime_error);
        EXPECT_GE(ran.load(), 1);
        // The pool is still usable afterwards.
        std::atomic<int> after{0};
        withWorkers(workers, [&] { parallelFor(10, [&](std::size_t) { ++after; }); });
        EXPECT_EQ(after.load(), 10);
    }
}

}
