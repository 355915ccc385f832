#include "commands/program_end.h"

#include <mutex>

namespace foldmatch::commands {

void stopActionsForEnd(AppState& state)
{
    std::lock_guard lock(state.actionLock);
    state.closing = true;
    if (state.action)
        state.action->requestStop();
}

bool stopActionsAndWait(AppState& state, std::chrono::milliseconds limit)
{
    stopActionsForEnd(state);
    std::unique_lock lock(state.actionLock);
    return state.actionEnded.wait_for(lock, limit, [&state] { return state.actionsRunning == 0; });
}

}
