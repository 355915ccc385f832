#pragma once

// The data-parallel loops of the walk: one interface, oneTBB's work-stealing scheduler where the build
// has it (Linux), a small pool of standard threads where it does not (Windows).

#include <cstddef>
#include <functional>
#include <type_traits>

#if FOLDMATCH_ONETBB
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_invoke.h>
#include <oneapi/tbb/task_arena.h>
#endif

namespace foldmatch::engine {

namespace detail {
// Calls call(context, i) for every i in [0, n) on the calling thread and the pool's workers; returns when
// every call has returned, rethrowing the first exception one of them threw.
void runOnPool(std::size_t n, void (*call)(void*, std::size_t), void* context);
}

// body(i) for every i in [0, n), spread over the workers one index at a time (an index is a folder or a
// file whose cost varies by orders of magnitude, so none is grouped with another up front). Loops
// nest: a body may start a loop of its own.
template <class Body>
void parallelFor(std::size_t n, Body&& body)
{
#if FOLDMATCH_ONETBB
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1), [&](tbb::blocked_range<std::size_t> const& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i)
            body(i);
    });
#else
    using B = std::remove_reference_t<Body>;
    detail::runOnPool(n, [](void* context, std::size_t i) { (*static_cast<B*>(context))(i); }, &body);
#endif
}

// Runs both, at the same time when a worker is free.
template <class First, class Second>
void parallelInvoke(First&& first, Second&& second)
{
#if FOLDMATCH_ONETBB
    tbb::parallel_invoke(first, second);
#else
    parallelFor(2, [&](std::size_t i) {
        if (i == 0)
            first();
        else
            second();
    });
#endif
}

// Runs `work` with at most `workers` threads (the caller's included) in the loops it starts, however many
// processors the machine has: a test compares one worker against more than the machine's cores.
void withWorkers(int workers, std::function<void()> const& work);

}
