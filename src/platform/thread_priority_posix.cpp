#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace foldmatch::platform {

namespace {

// From linux/ioprio.h, which glibc does not wrap.
constexpr int IOPRIO_WHO_PROCESS = 1;
constexpr int IOPRIO_CLASS_IDLE = 3;
constexpr int IOPRIO_CLASS_SHIFT = 13;

}

void lowerThreadPriority()
{
    // On Linux a thread id names one thread to both calls, so the rest of the process keeps its priority.
    pid_t thread = static_cast<pid_t>(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), 19);
#ifdef SYS_ioprio_set
    (void)::syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, thread, IOPRIO_CLASS_IDLE << IOPRIO_CLASS_SHIFT);
#endif
}

}
