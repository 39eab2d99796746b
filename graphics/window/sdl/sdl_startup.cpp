#include "window/sdl/sdl_startup.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app_id.h"
#include "window/desktop_session.h"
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
        // The session is X11's (desktop_session): naming the driver keeps SDL from probing
        // others, whose client libraries complain on stderr.
        drivers = "x11";
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers);
    }
    // SDL names the window's class once, as its video starts, from this variable: the
    // application id, so desktops match the window with its entry.
    const StartupEnvironment window_class("SDL_VIDEO_X11_WMCLASS", app_id);
    std::optional<StartupEnvironment> no_compose_table;
    std::optional<StartupEnvironment> no_bus_autolaunch;
    const bool x11 = first_video_driver_is(drivers, "x11");
    if (x11) {
        // The picture is a plain blit that needs no GPU, so SDL must not load OpenGL for it. The
        // window takes no text input, so libX11 need not parse the locale's whole Compose table
        // for an input method (most of SDL's start-up); and where no session bus is set, D-Bus
        // need not fork dbus-launch to start one.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        no_compose_table.emplace("XCOMPOSEFILE", "/dev/null");
        no_bus_autolaunch.emplace("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (x11) {
            return fail(x11_display_failure(session_variable("DISPLAY"), SDL_GetError()), error);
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
