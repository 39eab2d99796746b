// SDL's Wayland driver, guarded. Debian's SDL 2.26 uses some of the compositor's globals without
// checking that they exist, and dies by SIGSEGV inside SDL_InitSubSystem where one is missing (a
// compositor without input devices has no wl_seat): asking the compositor first turns that crash
// into a failure with a reason. And SDL reports a compositor that went away as a request to quit,
// which must not pass for the user closing the window.
#pragma once

#include <SDL.h>

#include <string>

namespace bgi::backend::sdl {

// Connects to the compositor SDL would use (WAYLAND_DISPLAY, else "wayland-0"), lists its
// globals in one round trip and disconnects. True when it offers every global SDL's Wayland
// start-up and window rely on; otherwise false with a reason for the user in `reason`. Loads
// libwayland-client at run time, which SDL loads anyway, so builds that never take this path
// load nothing more.
bool wayland_compositor_usable(std::string& reason) noexcept;

// Why SDL asked to quit, where it was not the user but the compositor's connection breaking;
// null when it was the user, or the window is not on Wayland.
const char* wayland_quit_reason(SDL_Window* window) noexcept;

}  // namespace bgi::backend::sdl
