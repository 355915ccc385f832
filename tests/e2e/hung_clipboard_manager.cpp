// Takes the CLIPBOARD_MANAGER selection of the X display and then never answers, like a clipboard manager
// that hangs or is slow to take a large clipboard. Prints "ready" once it owns the selection; runs until
// killed. End-to-end tests use it to show that the window program's exit does not wait for it.

#include <X11/Xlib.h>

#include <cstdio>
#include <unistd.h>

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("hung_clipboard_manager: cannot open the display\n", stderr);
        return 1;
    }
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    Atom manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
    XSetSelectionOwner(display, manager, window, CurrentTime);
    XSync(display, False);
    if (XGetSelectionOwner(display, manager) != window) {
        std::fputs("hung_clipboard_manager: another clipboard manager runs\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    for (;;)
        ::pause(); // requests for the selection are never read
}
