// The end-to-end tests' own window manager, in one of two ways:
//   test_wm never-maps             swallows every request: a program on this desktop waits for a
//                                  map that never comes
//   test_wm maps-second-request    misses each window's first request to map it, as a manager
//                                  still starting up does, and maps it at its next one, listing
//                                  it in _NET_CLIENT_LIST; configure requests are granted as asked
// Either way it takes the root's substructure redirect, so every client's map and configure
// requests come to it instead of the server, announces itself as an EWMH window manager does
// (_NET_SUPPORTING_WM_CHECK), and draws no frames.
//
// It ends when its display goes away, or at SIGTERM; with status 1 and a line on stderr when it
// cannot take the redirect (another window manager runs there), status 2 with its usage line
// for any other arguments.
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

int main(int argc, char** argv)
{
    const bool maps = argc == 2 && std::strcmp(argv[1], "maps-second-request") == 0;
    if (argc != 2 || (!maps && std::strcmp(argv[1], "never-maps") != 0)) {
        std::fprintf(stderr, "usage: test_wm never-maps | maps-second-request\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "test_wm: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(note_error);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display, False);
    if (redirect_refused) {
        std::fprintf(stderr, "test_wm: another window manager runs on this display\n");
        return 1;
    }

    // The check window names itself, as the root names it, once the redirect is ours.
    const Window check = XCreateSimpleWindow(display, root, -100, -100, 1, 1, 0, 0, 0);
    const Atom supporting = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom client_list = XInternAtom(display, "_NET_CLIENT_LIST", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const char name[] = "test_wm";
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
        if (!maps) {
            continue;  // MapRequest, ConfigureRequest and the rest alike: none is acted on
        }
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
