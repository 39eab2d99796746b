// The window on SDL2, for X11 desktops. SDL's window surface is the framebuffer: an XShm image
// presented without OpenGL. Where SDL's surface is not 32 bits a pixel, a 32-bit shadow is the
// framebuffer and is converted on the way out.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <type_traits>

#include "palette.h"
#include "window/backend.h"
#include "window/desktop_session.h"
#include "window/sdl/sdl_identity.h"
#include "window/sdl/sdl_startup.h"
#include "window/sdl/sdl_x11.h"

namespace bgi::backend {

namespace {

constexpr int fallback_frame_ms = 16;  // when the display does not say its refresh rate

// The window thread's SDL state; the wake event type is also read by other threads, after
// start-up has published the window. The window thread uses it until the process ends, even
// while exit() runs on another thread, so it has no destructor.
struct SdlState {
    SDL_Window* window = nullptr;
    SDL_Surface* shadow = nullptr;  // the 32-bit framebuffer, where SDL's surface is not
    Uint32 wake_event = 0;
    Uint32 black = 0;           // colour 0 as a pixel of the window's surface
    SDL_Rect* rects = nullptr;  // grows to the most rectangles one present has shown
    std::size_t rects_capacity = 0;
    char lost[256] = {};  // what the user is told when SDL stops delivering events
};

SdlState state;
static_assert(std::is_trivially_destructible_v<SdlState>,
              "the window thread may use its state while exit() runs");

const char* sdl_declines() noexcept
{
    switch (desktop_session()) {
        case DesktopSession::x11:
            return nullptr;
        case DesktopSession::wayland:
            return "The session is Wayland's.";
        case DesktopSession::none:
            break;
    }
    return no_display_message;
}

bool sdl_fail(const char* reason, std::string& error) noexcept
{
    error = reason != nullptr ? reason : "";
    if (state.shadow != nullptr) {
        SDL_FreeSurface(state.shadow);
        state.shadow = nullptr;
    }
    if (state.window != nullptr) {
        SDL_DestroyWindow(state.window);
        state.window = nullptr;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
}

bool sdl_open(const WindowRequest& request, const HostCalls&, Opened& opened,
              std::string& error) noexcept
{
    if (!sdl::start_video(error)) {
        return false;
    }
    state.wake_event = SDL_RegisterEvents(1);
    if (state.wake_event == static_cast<Uint32>(-1)) {
        return sdl_fail(SDL_GetError(), error);
    }
    // The window manager puts the frame's outer corner where the window is created: the
    // position goes out with the default north-west gravity.
    state.window = SDL_CreateWindow(request.title.c_str(), request.left, request.top, request.width,
                                    request.height, SDL_WINDOW_HIDDEN);
    if (state.window == nullptr) {
        return sdl_fail(SDL_GetError(), error);
    }
    sdl::set_window_icon(state.window);
    const SDL_Surface* target = SDL_GetWindowSurface(state.window);
    if (target == nullptr) {
        return sdl_fail(SDL_GetError(), error);
    }
    if (target->format->BytesPerPixel != 4) {
        state.shadow = SDL_CreateRGBSurfaceWithFormat(0, request.width, request.height, 32,
                                                      SDL_PIXELFORMAT_XRGB8888);
        if (state.shadow == nullptr) {
            return sdl_fail(SDL_GetError(), error);
        }
    }
    const SDL_PixelFormat* format = state.shadow != nullptr ? state.shadow->format : target->format;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        opened.colors[i] = SDL_MapRGB(format, palette[i].r, palette[i].g, palette[i].b);
    }
    state.black = opened.colors[0];
    SDL_DisplayMode mode;
    opened.frame_ms = SDL_GetWindowDisplayMode(state.window, &mode) == 0 && mode.refresh_rate > 0
                          ? 1000 / mode.refresh_rate
                          : fallback_frame_ms;
    sdl::x11_watch(state.window);
    return true;
}

bool sdl_show_black_until_drawn() noexcept
{
    return sdl::x11_paint_background(state.window, state.black);
}

void sdl_reveal() noexcept
{
    SDL_ShowWindow(state.window);
}

Events sdl_wait(int timeout_ms) noexcept
{
    Events events;
    SDL_Event event;
    const int got =
        timeout_ms < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, timeout_ms);
    if (got == 0) {
        if (timeout_ms < 0) {
            std::snprintf(state.lost, sizeof state.lost, "The window stopped receiving events: %s",
                          SDL_GetError());
            events.lost = state.lost;
        }
        return events;
    }
    do {
        if (event.type == SDL_QUIT) {
            // On X11 a lost connection never arrives as a quit: the error handlers end the run.
            events.close = true;
        } else if (event.type == state.wake_event) {
            events.wake = true;
        } else if (event.type == SDL_WINDOWEVENT) {
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    events.close = true;
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                    events.expose = true;
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    // SDL has dropped the old window surface: the new one must be built anew.
                    events.refill = true;
                    break;
                default:
                    break;
            }
        }
    } while (SDL_PollEvent(&event) != 0);
    return events;
}

bool sdl_post_wake() noexcept
{
    SDL_Event event;
    SDL_zero(event);
    event.type = state.wake_event;
    return SDL_PushEvent(&event) == 1;
}

Framebuffer sdl_framebuffer() noexcept
{
    SDL_Surface* surface = state.shadow;
    if (surface == nullptr) {
        surface = SDL_GetWindowSurface(state.window);
        if (surface == nullptr || surface->format->BytesPerPixel != 4) {
            return {};
        }
    }
    // SDL's 32-bit rows are 4-byte aligned.
    return {static_cast<std::uint32_t*>(surface->pixels), surface->pitch};
}

void sdl_show_all() noexcept
{
    SDL_Surface* target = SDL_GetWindowSurface(state.window);
    if (target == nullptr) {
        return;
    }
    if (state.shadow != nullptr) {
        SDL_BlitSurface(state.shadow, nullptr, target, nullptr);
    }
    SDL_UpdateWindowSurface(state.window);
}

void sdl_show(const Rect* rects, std::size_t count) noexcept
{
    if (count > state.rects_capacity) {
        void* grown = SDL_realloc(state.rects, count * sizeof(SDL_Rect));
        if (grown == nullptr) {
            sdl_show_all();
            return;
        }
        state.rects = static_cast<SDL_Rect*>(grown);
        state.rects_capacity = count;
    }
    for (std::size_t i = 0; i < count; ++i) {
        state.rects[i] = SDL_Rect{rects[i].x, rects[i].y, rects[i].w, rects[i].h};
    }
    SDL_Surface* target = SDL_GetWindowSurface(state.window);
    if (target == nullptr) {
        return;
    }
    if (state.shadow != nullptr) {
        for (std::size_t i = 0; i < count; ++i) {
            SDL_Rect to = state.rects[i];
            SDL_BlitSurface(state.shadow, &state.rects[i], target, &to);
        }
    }
    SDL_UpdateWindowSurfaceRects(state.window, state.rects, static_cast<int>(count));
}

bool sdl_show_box(const char* message) noexcept
{
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error", message, state.window) == 0;
}

bool sdl_show_box_without_window(const char* message) noexcept
{
    // Without a window SDL first tries the desktop's dialog program (zenity), and takes it for
    // shown even where zenity found no display; so the X server must answer first. zenity and
    // the X libraries complain on standard error where they fail, and the caller writes the
    // message there itself when no box shows: only that line may reach it, so the attempts are
    // made with standard error on /dev/null. No other thread of the layer runs while no window
    // is open.
    const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && quiet >= 0) {
        dup2(quiet, STDERR_FILENO);
    }
    const bool shown =
        sdl::x11_display_reachable() &&
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error", message, nullptr) == 0;
    if (saved >= 0 && quiet >= 0) {
        dup2(saved, STDERR_FILENO);
    }
    for (const int fd : {saved, quiet}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    return shown;
}

}  // namespace

extern const Driver sdl_driver;
const Driver sdl_driver = {
    .name = "sdl",
    .declines = sdl_declines,
    .open = sdl_open,
    .show_black_until_drawn = sdl_show_black_until_drawn,
    .reveal = sdl_reveal,
    .wait = sdl_wait,
    .post_wake = sdl_post_wake,
    .framebuffer = sdl_framebuffer,
    .show = sdl_show,
    .show_all = sdl_show_all,
    .show_box = sdl_show_box,
    .show_box_without_window = sdl_show_box_without_window,
};

}  // namespace bgi::backend
