// SDL's Wayland driver where libwayland-client's headers are missing: nothing to check first.
#include "window/sdl/sdl_wayland.h"

namespace bgi::backend::sdl {

bool wayland_compositor_usable(std::string&) noexcept
{
    return true;
}

const char* wayland_quit_reason(SDL_Window*) noexcept
{
    return nullptr;
}

}  // namespace bgi::backend::sdl
