#include "engine/parallel.h"

#include <algorithm>

namespace foldmatch::engine {

void withWorkers(int workers, std::function<void()> const& work)
{
    // An arena takes no more threads than the process-wide limit allows, which is the core count.
    tbb::global_control allow(tbb::global_control::max_allowed_parallelism,
        std::max<std::size_t>(static_cast<std::size_t>(workers), tbb::this_task_arena::max_concurrency()));
    tbb::task_arena(workers).execute(work);
}

}
