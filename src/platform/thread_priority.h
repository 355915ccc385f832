#pragma once

namespace foldmatch::platform {

// Lowers the calling thread's CPU and disk priority below everything the person does, for background
// reading that must not slow the window or other programs down. Best effort: a system or kernel that
// refuses leaves the thread as it was.
void lowerThreadPriority();

}
