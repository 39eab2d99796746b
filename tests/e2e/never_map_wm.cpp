// A window manager that never maps anything, for the end-to-end tests: it takes the root's
// substructure redirect, so every client's map and configure requests come to it instead of the
// server, announces itself as an EWMH window manager does (_NET_SUPPORTING_WM_CHECK), and then
// swallows every request. A program on this desktop waits for a map that never comes.
//
// It ends when its display goes away, or at SIGTERM; with status 1 and a line on stderr when it
// cannot take the redirect (another window manager runs there).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

namespace {

bool redirect_refused = false;

int note_error(Display*, XErrorEvent* event)
{
    // BadAccess on ChangeWindowAttributes: another client holds the redirect.
    if (event->error_code == BadAccess) {
        redirect_refused = true;
    }
    return 0;
}

}  // namespace

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "never_map_wm: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(note_error);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display, False);
    if (redirect_refused) {
        std::fprintf(stderr, "never_map_wm: another window manager runs on this display\n");
        return 1;
    }

    // The check window names itself, as the root names it, once the redirect is ours.
    const Window check = XCreateSimpleWindow(display, root, -100, -100, 1, 1, 0, 0, 0);
    const Atom supporting = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const char name[] = "never_map_wm";
    XChangeProperty(display, check, wm_name, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name),
                    static_cast<int>(std::strlen(name)));
    XChangeProperty(display, check, supporting, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check), 1);
    XChangeProperty(display, root, supporting, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check), 1);
    XSync(display, False);

    // MapRequest, ConfigureRequest, CirculateRequest and client messages alike: none is acted on.
    // Xlib ends the process when the connection breaks.
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
    }
}
