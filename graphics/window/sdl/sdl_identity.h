// How the desktop tells the program's window apart: its class (set through SDL's environment, see
// sdl_startup.cpp) and its icon.
#pragma once

#include <SDL.h>

namespace bgi::backend::sdl {

// Gives the window the star as its icon, where the window system takes one (X11's _NET_WM_ICON;
// SDL 2 sets none on Wayland, where the compositor takes the desktop entry's).
void set_window_icon(SDL_Window* window) noexcept;

}  // namespace bgi::backend::sdl
