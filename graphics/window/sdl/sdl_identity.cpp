#include "window/sdl/sdl_identity.h"

#include <cstdint>

namespace bgi::backend::sdl {

namespace {

constexpr int icon_size = 48;

// Drawn from the golden picture by packaging/make_icons.py, as the desktop icons are.
constexpr std::uint32_t icon_pixels[icon_size * icon_size] = {
#include "window/sdl/sdl_icon_pixels.inc"
};

}  // namespace

void set_window_icon(SDL_Window* window) noexcept
{
    // SDL copies the pixels; the surface only lends them. Without memory for the copy the window
    // keeps the window manager's default icon, which takes nothing from the picture.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(icon_pixels), icon_size, icon_size, 32,
        icon_size * static_cast<int>(sizeof icon_pixels[0]), SDL_PIXELFORMAT_ARGB8888);
    if (icon != nullptr) {
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
    }
}

}  // namespace bgi::backend::sdl
