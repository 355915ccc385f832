#include "platform/thread_priority.h"

#include <windows.h>

namespace foldmatch::platform {

void lowerThreadPriority()
{
    // Background mode lowers the thread's disk and memory priority as well as its CPU priority.
    (void)::SetThreadPriority(::GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
}

}
