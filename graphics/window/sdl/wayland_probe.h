// A look at the Wayland compositor before SDL's Wayland driver meets it. Debian's SDL 2.26 uses
// some of the compositor's globals without checking that they exist, and dies by SIGSEGV inside
// SDL_InitSubSystem where one is missing (a compositor without input devices has no wl_seat).
// Asking the compositor first turns that crash into a failure with a reason.
#pragma once

#include <string>

struct wl_display;

namespace bgi::backend {

// Connects to the compositor SDL would use (WAYLAND_DISPLAY, else "wayland-0"), lists its
// globals in one round trip and disconnects. True when it offers every global SDL's Wayland
// start-up and window rely on; otherwise false with a reason for the user in `reason`. Loads
// libwayland-client at run time, which SDL loads anyway, so builds that never take this path
// load nothing more.
bool wayland_compositor_usable(std::string& reason) noexcept;

// Whether SDL's connection to the compositor has broken (the compositor ended or dropped it).
// SDL reports that as a request to quit, which must not pass for the user closing the window.
bool wayland_connection_broken(wl_display* display) noexcept;

}  // namespace bgi::backend
