// The X11 side of the SDL backend, built where Xlib's headers are found.
#include "window/sdl/sdl_x11.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace bgi::backend::sdl {

namespace {

// Xlib's own handlers exit() from this thread, which would run destructors under the drawing
// thread: end the process without them instead.
int display_lost(Display*)
{
    static constexpr char message[] = "The connection to the display was lost.\n";
    [[maybe_unused]] auto written = std::fwrite(message, 1, sizeof message - 1, stderr);
    std::_Exit(1);
}

// A protocol error that SDL does not catch itself, such as another client destroying the window.
int display_error(Display* display, XErrorEvent* event)
{
    char text[160] = "";
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "The window system reported an error: %s\n", text);
    std::_Exit(1);
}

bool x11_info(SDL_Window* window, SDL_SysWMinfo& info) noexcept
{
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
}

}  // namespace

bool x11_display_reachable() noexcept
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    XCloseDisplay(display);
    return true;
}

void x11_watch(SDL_Window* window) noexcept
{
    SDL_SysWMinfo info;
    if (x11_info(window, info)) {
        XSetIOErrorHandler(display_lost);
        XSetErrorHandler(display_error);
    }
}

bool x11_paint_background(SDL_Window* window, Uint32 black) noexcept
{
    SDL_SysWMinfo info;
    if (!x11_info(window, info)) {
        return false;
    }
    XSetWindowBackground(info.info.x11.display, info.info.x11.window, black);
    return true;
}

}  // namespace bgi::backend::sdl
