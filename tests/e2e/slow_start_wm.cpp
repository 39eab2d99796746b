// A window manager that misses the first request to map each window, as one still starting up
// does, for the end-to-end tests: it takes the root's substructure redirect, announces itself as
// an EWMH window manager does (_NET_SUPPORTING_WM_CHECK), drops each window's first MapRequest,
// and maps the window at its next one, listing it in _NET_CLIENT_LIST. Configure requests are
// granted as asked. It draws no frames.
//
// It ends when its display goes away, or at SIGTERM; with status 1 and a line on stderr when it
// cannot take the redirect (another window manager runs there).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool redirect_refused = false;

int note_error(Display*, XErrorEvent* event)
{
    // BadAccess on ChangeWindowAttributes: another client holds the redirect. Any other error
    // is a window that went away meanwhile.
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
        std::fprintf(stderr, "slow_start_wm: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(note_error);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display, False);
    if (redirect_refused) {
        std::fprintf(stderr, "slow_start_wm: another window manager runs on this display\n");
        return 1;
    }

    // The check window names itself, as the root names it, once the redirect is ours.
    const Window check = XCreateSimpleWindow(display, root, -100, -100, 1, 1, 0, 0, 0);
    const Atom supporting = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom client_list = XInternAtom(display, "_NET_CLIENT_LIST", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const char name[] = "slow_start_wm";
    XChangeProperty(display, check, wm_name, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name),
                    static_cast<int>(std::strlen(name)));
    XChangeProperty(display, check, supporting, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check), 1);
    XChangeProperty(display, root, client_list, XA_WINDOW, 32, PropModeReplace, nullptr, 0);
    XChangeProperty(display, root, supporting, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check), 1);
    XSync(display, False);

    std::vector<Window> asked_once;  // windows whose first map request was dropped
    std::vector<Window> clients;
    // Xlib ends the process when the connection breaks.
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapRequest) {
            const Window window = event.xmaprequest.window;
            if (std::find(asked_once.begin(), asked_once.end(), window) == asked_once.end()) {
                asked_once.push_back(window);
                continue;
            }
            XMapWindow(display, window);
            if (std::find(clients.begin(), clients.end(), window) == clients.end()) {
                clients.push_back(window);
                XChangeProperty(display, root, client_list, XA_WINDOW, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(clients.data()),
                                static_cast<int>(clients.size()));
            }
            XFlush(display);
        } else if (event.type == ConfigureRequest) {
            const XConfigureRequestEvent& request = event.xconfigurerequest;
            XWindowChanges changes{};
            changes.x = request.x;
            changes.y = request.y;
            changes.width = request.width;
            changes.height = request.height;
            changes.border_width = request.border_width;
            changes.sibling = request.above;
            changes.stack_mode = request.detail;
            XConfigureWindow(display, request.window, static_cast<unsigned>(request.value_mask),
                             &changes);
            XFlush(display);
        } else if (event.type == DestroyNotify) {
            const Window gone = event.xdestroywindow.window;
            asked_once.erase(std::remove(asked_once.begin(), asked_once.end(), gone),
                             asked_once.end());
            const auto before = clients.size();
            clients.erase(std::remove(clients.begin(), clients.end(), gone), clients.end());
            if (clients.size() != before) {
                XChangeProperty(display, root, client_list, XA_WINDOW, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(clients.data()),
                                static_cast<int>(clients.size()));
                XFlush(display);
            }
        }
    }
}
