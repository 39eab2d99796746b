// Which window system a Linux desktop session offers the program, from the variables the desktop
// sets: one decision, which the X11 (SDL) and the Wayland drivers each serve their side of.
#pragma once

#include <string_view>

namespace bgi {

enum class DesktopSession { x11, wayland, none };

// SDL_VIDEODRIVER first, as users of SDL programs know it: a first entry "wayland" chooses
// Wayland, any other names a driver SDL serves (x11 among them). Without it DISPLAY, so X11 is
// chosen where both displays are offered, then WAYLAND_DISPLAY. An empty variable is unset.
DesktopSession desktop_session() noexcept;

// Why no window system serves a session that offers none.
inline constexpr char no_display_message[] =
    "No display is available: neither DISPLAY nor WAYLAND_DISPLAY is set.";

// The value of an environment variable; null where it is unset or empty.
const char* session_variable(const char* name) noexcept;

// Whether the first entry of a comma-separated list of SDL video drivers is `name`, in any case.
bool first_video_driver_is(std::string_view drivers, std::string_view name) noexcept;

}  // namespace bgi
