// What the SDL backend does on X11 beyond SDL itself: words for a display that cannot be opened,
// handlers that end the process cleanly when the X connection breaks, and the server-painted
// background.
#pragma once

#include <SDL.h>

#include <string>

namespace bgi::backend::sdl {

// Why the X display `name` (null: DISPLAY unset) could not be opened, in words that name it;
// `sdl_reason` is what SDL said.
std::string x11_display_failure(const char* name, const char* sdl_reason);

// Whether the X server of DISPLAY accepts a connection now: SDL's box without a window tries
// other ways first, some of which report a box they could not show as shown.
bool x11_display_reachable() noexcept;

// Where `window` is an X11 window: ends the process with the reason when the connection to the
// X server breaks or the server reports an error that SDL does not catch.
void x11_watch(SDL_Window* window) noexcept;

// Where `window` is an X11 window: lets the X server clear it to `black` itself, so that it
// shows black before anything is drawn. False elsewhere.
bool x11_paint_background(SDL_Window* window, Uint32 black) noexcept;

}  // namespace bgi::backend::sdl
