#include "window/wayland/wayland_session.h"

#include <strings.h>

#include <cstdlib>
#include <string_view>

namespace bgi::backend {

namespace {

// A variable that is set to an empty value names nothing, as if it were not set.
const char* set_variable(const char* name) noexcept
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

const char* wayland_declines_session() noexcept
{
    if (const char* drivers = set_variable("SDL_VIDEODRIVER")) {
        // SDL's variable names the window system, as it did when SDL served both.
        const std::string_view list(drivers);
        const std::string_view first = list.substr(0, list.find(','));
        constexpr std::string_view wayland = "wayland";
        return first.size() == wayland.size() &&
                       strncasecmp(first.data(), wayland.data(), wayland.size()) == 0
                   ? nullptr
                   : "SDL_VIDEODRIVER names another window system than Wayland.";
    }
    if (set_variable("WAYLAND_DISPLAY") != nullptr) {
        // Where both are offered, X11 serves.
        return set_variable("DISPLAY") != nullptr ? "DISPLAY is set: X11 serves the window."
                                                  : nullptr;
    }
    return set_variable("DISPLAY") != nullptr
               ? "WAYLAND_DISPLAY is not set."
               : "No display is available: neither DISPLAY nor WAYLAND_DISPLAY is set.";
}

}  // namespace bgi::backend
