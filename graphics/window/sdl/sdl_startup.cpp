#include "window/sdl/sdl_startup.h"

#include <SDL.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "app_id.h"
#include "window/sdl/sdl_wayland.h"
#include "window/sdl/sdl_x11.h"

namespace bgi::backend::sdl {

namespace {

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

// A variable that is set to an empty value names no display, as if it were not set.
const char* display_variable(const char* name) noexcept
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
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

bool fail(const std::string& reason, std::string& error) noexcept
{
    error = reason;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
}

}  // namespace

bool start_video(std::string& error) noexcept
{
    // Ctrl+C in the console keeps its usual meaning, and a window that is only shown needs no
    // screen saver inhibition.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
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
        if (!wayland_compositor_usable(reason)) {
            return fail(reason, error);
        }
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
        if (asked != nullptr && SDL_strcasecmp(asked, "x11") == 0) {
            return fail(x11_display_failure(display_variable("DISPLAY"), SDL_GetError()), error);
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
    return true;
}

}  // namespace bgi::backend::sdl
