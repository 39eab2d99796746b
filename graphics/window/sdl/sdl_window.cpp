// The window on SDL2, for Linux desktops: X11 and Wayland. SDL's window surface is the
// framebuffer: on X11 an XShm image presented without OpenGL, on Wayland a texture SDL draws
// through EGL. Where SDL's surface is not 32 bits a pixel, a 32-bit shadow is the framebuffer
// and is converted on the way out.
#include <SDL.h>
#include <SDL_syswm.h>

#include <fcntl.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "app_id.h"
#include "backend.h"
#include "palette.h"
#include "sdl_identity.h"

#if defined(HEXSTAR_HAVE_WAYLAND)
#include "wayland_probe.h"
#endif

#if defined(HEXSTAR_HAVE_X11)
#include <X11/Xlib.h>
#endif

namespace bgi::backend {

namespace {

constexpr int fallback_frame_ms = 16;  // when the display does not say its refresh rate

// Sets an environment variable the user has not set, for as long as SDL starts up, and then
// takes it away again, so programs started later see the environment as it was. Window thread
// only, while the caller waits in initwindow.
class StartupEnvironment {
  public:
    StartupEnvironment(const char* name, const char* value) noexcept : name_(name)
    {
        set_ = std::getenv(name) == nullptr && setenv(name, value, 0) == 0;
    }
    ~StartupEnvironment()
    {
        if (set_) {
            unsetenv(name_);
        }
    }
    StartupEnvironment(const StartupEnvironment&) = delete;
    StartupEnvironment& operator=(const StartupEnvironment&) = delete;

  private:
    const char* name_;
    bool set_ = false;
};

// The window thread's SDL state; the wake event type is also read by other threads, after
// start-up has published the window. The window thread uses it until the process ends, even
// while exit() runs on another thread, so it has no destructor.
struct SdlWindow {
    SDL_Window* window = nullptr;
    SDL_Surface* shadow = nullptr;  // the 32-bit framebuffer, where SDL's surface is not
    Uint32 wake_event = 0;
    SDL_Rect* rects = nullptr;  // grows to the most rectangles one present has shown
    std::size_t rects_capacity = 0;
};

SdlWindow sdl;
static_assert(std::is_trivially_destructible_v<SdlWindow>,
              "the window thread may use its state while exit() runs");

#if defined(HEXSTAR_HAVE_X11)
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
#endif

// A variable that is set to an empty value names no display, as if it were not set.
const char* display_variable(const char* name) noexcept
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// Descriptors 0, 1 and 2 that the program was started without are opened on /dev/null, so that
// the display connection opened next cannot become "standard error" and receive text meant for
// the user.
void keep_standard_streams_open() noexcept
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // open() takes the lowest free descriptor: this one.
            const int opened = ::open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != fd) {
                close(opened);
                return;
            }
        }
    }
}

// Whether an X server listens on the local socket of display `number`, under its abstract
// name or its file name.
bool local_x_server_answers(long number) noexcept
{
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    for (const bool abstract : {true, false}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;  // abstract names start with a zero byte
        if (path.size() + offset >= sizeof address.sun_path) {
            return false;
        }
        std::memcpy(address.sun_path + offset, path.data(), path.size());
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
        const bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
        close(fd);
        if (answered) {
            return true;
        }
    }
    return false;
}

// Why the X display `name` could not be opened, in words that name it; `sdl_reason` is what SDL
// said.
std::string x_display_failure(const char* name, const char* sdl_reason)
{
    if (name == nullptr) {
        return "No display is available: DISPLAY is not set.";
    }
    std::string quoted = std::string("Cannot open display \"") + name + "\": ";
    // A local display is ":N", ":N.S" or "unix:N"; anything else names a host or a socket path.
    const char* colon = std::strrchr(name, ':');
    const std::string host = colon != nullptr ? std::string(name, colon) : std::string();
    char* end = nullptr;
    const long number = colon != nullptr ? std::strtol(colon + 1, &end, 10) : -1;
    const bool well_formed =
        colon != nullptr && end != colon + 1 && number >= 0 && (*end == '\0' || *end == '.');
    if (!well_formed) {
        return quoted + "it is not an X display name (such as \":0\").";
    }
    if (host.empty() || host == "unix") {
        if (!local_x_server_answers(number)) {
            return quoted + "no X server answers there.";
        }
        return quoted + "the X server there did not accept the connection (" + sdl_reason + ").";
    }
    return quoted + "no X server could be reached there, or it did not accept the connection (" +
           sdl_reason + ").";
}

bool fail(const char* reason, std::string& error) noexcept
{
    error = reason != nullptr ? reason : "";
    if (sdl.shadow != nullptr) {
        SDL_FreeSurface(sdl.shadow);
        sdl.shadow = nullptr;
    }
    if (sdl.window != nullptr) {
        SDL_DestroyWindow(sdl.window);
        sdl.window = nullptr;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
}

// The window system of the first video driver SDL will try, from SDL_VIDEODRIVER's list.
enum class WindowSystem { x11, wayland, other };

WindowSystem first_window_system(const char* drivers) noexcept
{
    const std::string_view list(drivers);
    const std::string_view first = list.substr(0, list.find(','));
    const auto is = [first](const char* name) {
        return first.size() == std::strlen(name) &&
               strncasecmp(first.data(), name, first.size()) == 0;
    };
    return is("x11")       ? WindowSystem::x11
           : is("wayland") ? WindowSystem::wayland
                           : WindowSystem::other;
}

// False with the reason where the Wayland compositor cannot serve SDL's driver, which would
// otherwise crash in its start-up.
bool compositor_serves_windows(std::string& error) noexcept
{
#if defined(HEXSTAR_HAVE_WAYLAND)
    return wayland_compositor_usable(error);
#else
    static_cast<void>(error);
    return true;
#endif
}

// Why SDL asked to quit, where it was not the user: SDL's Wayland driver asks when the
// compositor has gone, where X11's reports the loss itself. Null when it was the user.
const char* quit_reason() noexcept
{
#if defined(HEXSTAR_HAVE_WAYLAND)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(sdl.window, &info) && info.subsystem == SDL_SYSWM_WAYLAND &&
        wayland_connection_broken(info.info.wl.display)) {
        return "The connection to the display was lost.";
    }
#endif
    return nullptr;
}

// On X11: ends the process cleanly when the connection breaks or the server reports an error,
// and, unless `keep_own_background`, lets the X server clear the window to `black` itself, so
// that the window shows black before the framebuffer is filled. True when the server paints.
bool watch_x11(Uint32 black, bool keep_own_background) noexcept
{
#if defined(HEXSTAR_HAVE_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl.window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    XSetIOErrorHandler(display_lost);
    XSetErrorHandler(display_error);
    if (keep_own_background) {
        return false;
    }
    XSetWindowBackground(info.info.x11.display, info.info.x11.window, black);
    return true;
#else
    static_cast<void>(black);
    static_cast<void>(keep_own_background);
    return false;
#endif
}

}  // namespace

bool open(const WindowOptions& options, Opened& opened, std::string& error) noexcept
{
    // Ctrl+C in the console keeps its usual meaning, and a window that is only shown needs no
    // screen saver inhibition.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    keep_standard_streams_open();
    const char* drivers = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (drivers == nullptr) {
        // Only a display server can show the window. Naming it keeps SDL from probing the other
        // one (whose client library complains on stderr) and from settling on a window-less
        // driver when there is no display at all. Where both are offered, X11 is the lighter.
        drivers = display_variable("DISPLAY") != nullptr           ? "x11"
                  : display_variable("WAYLAND_DISPLAY") != nullptr ? "wayland"
                                                                   : nullptr;
        if (drivers == nullptr) {
            return fail("No display is available: neither DISPLAY nor WAYLAND_DISPLAY is set.",
                        error);
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers);
    }
    // SDL names the window's class (X11) or app id (Wayland) once, as its video starts, from
    // this variable: the application id, so desktops match the window with its entry.
    const StartupEnvironment window_class("SDL_VIDEO_X11_WMCLASS", app_id);
    std::optional<StartupEnvironment> no_compose_table;
    std::optional<StartupEnvironment> no_bus_autolaunch;
    const WindowSystem system = first_window_system(drivers);
    if (system == WindowSystem::x11) {
        // The picture is a plain blit that needs no GPU, so SDL must not load OpenGL for it. The
        // window takes no text input, so libX11 need not parse the locale's whole Compose table
        // for an input method (most of SDL's start-up); and where no session bus is set, D-Bus
        // need not fork dbus-launch to start one. (xkbcommon, which reads XCOMPOSEFILE on
        // Wayland, complains about /dev/null on stderr: this stays on X11.)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        no_compose_table.emplace("XCOMPOSEFILE", "/dev/null");
        no_bus_autolaunch.emplace("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    } else if (system == WindowSystem::wayland) {
        // SDL has no Wayland window surface of its own: it keeps the surface in a texture of a
        // renderer it draws through EGL, so acceleration must stay allowed. OpenGL ES 2 is the
        // leanest renderer for that; SDL falls back to another where it is missing.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "opengles2");
        std::string reason;
        if (!compositor_serves_windows(reason)) {
            return fail(reason.c_str(), error);
        }
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
        if (asked != nullptr && SDL_strcasecmp(asked, "x11") == 0) {
            const std::string reason =
                x_display_failure(display_variable("DISPLAY"), SDL_GetError());
            return fail(reason.c_str(), error);
        }
        return fail(SDL_GetError(), error);
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    for (const char* windowless : {"dummy", "offscreen", "evdev"}) {
        if (driver != nullptr && std::strcmp(driver, windowless) == 0) {
            char reason[128];
            std::snprintf(reason, sizeof reason,
                          "No display is available: the %s video driver shows no windows.", driver);
            return fail(reason, error);
        }
    }
    sdl.wake_event = SDL_RegisterEvents(1);
    if (sdl.wake_event == static_cast<Uint32>(-1)) {
        return fail(SDL_GetError(), error);
    }
    // The window manager puts the frame's outer corner where the window is created: the
    // position goes out with the default north-west gravity.
    sdl.window = SDL_CreateWindow(options.title.c_str(), options.left, options.top, options.width,
                                  options.height, SDL_WINDOW_HIDDEN);
    if (sdl.window == nullptr) {
        return fail(SDL_GetError(), error);
    }
    set_window_icon(sdl.window);
    const SDL_Surface* target = SDL_GetWindowSurface(sdl.window);
    if (target == nullptr) {
        return fail(SDL_GetError(), error);
    }
    if (target->format->BytesPerPixel != 4) {
        sdl.shadow = SDL_CreateRGBSurfaceWithFormat(0, options.width, options.height, 32,
                                                    SDL_PIXELFORMAT_XRGB8888);
        if (sdl.shadow == nullptr) {
            return fail(SDL_GetError(), error);
        }
    }
    const SDL_PixelFormat* format = sdl.shadow != nullptr ? sdl.shadow->format : target->format;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        opened.colors[i] = SDL_MapRGB(format, palette[i].r, palette[i].g, palette[i].b);
    }
    SDL_DisplayMode mode;
    opened.frame_ms = SDL_GetWindowDisplayMode(sdl.window, &mode) == 0 && mode.refresh_rate > 0
                          ? 1000 / mode.refresh_rate
                          : fallback_frame_ms;
    // A double-buffered window keeps its first page from the start.
    opened.shows_black_until_drawn = watch_x11(opened.colors[0], options.double_buffered);
    return true;
}

void reveal() noexcept
{
    SDL_ShowWindow(sdl.window);
}

Events wait(int timeout_ms) noexcept
{
    Events events;
    SDL_Event event;
    const int got =
        timeout_ms < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, timeout_ms);
    if (got == 0) {
        if (timeout_ms < 0) {
            events.lost = SDL_GetError();
        }
        return events;
    }
    do {
        if (event.type == SDL_QUIT) {
            if (const char* lost = quit_reason()) {
                events.lost = lost;
            } else {
                events.close = true;
            }
        } else if (event.type == sdl.wake_event) {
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

bool post_wake() noexcept
{
    SDL_Event event;
    SDL_zero(event);
    event.type = sdl.wake_event;
    return SDL_PushEvent(&event) == 1;
}

Framebuffer framebuffer() noexcept
{
    SDL_Surface* surface = sdl.shadow;
    if (surface == nullptr) {
        surface = SDL_GetWindowSurface(sdl.window);
        if (surface == nullptr || surface->format->BytesPerPixel != 4) {
            return {};
        }
    }
    // SDL's 32-bit rows are 4-byte aligned.
    return {static_cast<std::uint32_t*>(surface->pixels), surface->pitch};
}

void show(const Rect* rects, std::size_t count) noexcept
{
    if (count > sdl.rects_capacity) {
        void* grown = SDL_realloc(sdl.rects, count * sizeof(SDL_Rect));
        if (grown == nullptr) {
            show_all();
            return;
        }
        sdl.rects = static_cast<SDL_Rect*>(grown);
        sdl.rects_capacity = count;
    }
    for (std::size_t i = 0; i < count; ++i) {
        sdl.rects[i] = SDL_Rect{rects[i].x, rects[i].y, rects[i].w, rects[i].h};
    }
    SDL_Surface* target = SDL_GetWindowSurface(sdl.window);
    if (target == nullptr) {
        return;
    }
    if (sdl.shadow != nullptr) {
        for (std::size_t i = 0; i < count; ++i) {
            SDL_Rect to = sdl.rects[i];
            SDL_BlitSurface(sdl.shadow, &sdl.rects[i], target, &to);
        }
    }
    SDL_UpdateWindowSurfaceRects(sdl.window, sdl.rects, static_cast<int>(count));
}

void show_all() noexcept
{
    SDL_Surface* target = SDL_GetWindowSurface(sdl.window);
    if (target == nullptr) {
        return;
    }
    if (sdl.shadow != nullptr) {
        SDL_BlitSurface(sdl.shadow, nullptr, target, nullptr);
    }
    SDL_UpdateWindowSurface(sdl.window);
}

bool show_box(const char* message) noexcept
{
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error", message, sdl.window) == 0;
}

bool show_box_without_window(const char* message) noexcept
{
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error", message, nullptr) == 0;
}

}  // namespace bgi::backend
