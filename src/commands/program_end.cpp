#include "commands/program_end.h"

#include "commands/verify_commands.h"

#include <mutex>

namespace foldmatch::commands {

void stopActionsForEnd(AppState& state)
{
    stopContentCheck(state);
    std::lock_guard lock(state.actionLock);
    state.closing = true;
    if (state.action)
        state.action->requestStop();
}

bool stopActionsAndWait(AppState& state, std::chrono::milliseconds limit)
{
    stopActionsForEnd(state);
    // The check sends events through the front end that is about to go; it ends within one chunk's read.
    endContentCheck(state, StopFirst::Yes);
    std::unique_lock lock(state.actionLock);
    return state.actionEnded.wait_for(lock, limit, [&state] { return state.actionsRunning == 0; });
}

}
