// The X11 side of the SDL backend where Xlib's headers are missing: SDL's own handling only.
#include "window/sdl/sdl_x11.h"

namespace bgi::backend::sdl {

bool x11_display_reachable() noexcept
{
    return true;  // SDL finds out for itself
}

void x11_watch(SDL_Window*) noexcept {}

bool x11_paint_background(SDL_Window*, Uint32) noexcept
{
    return false;
}

}  // namespace bgi::backend::sdl
