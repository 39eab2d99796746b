// The program's window on X11: the visual it is drawn in, the window itself, and the properties
// that tell the window manager and the desktop what it is (fixed size at its place, no resize or
// maximise, title, class, icon, process, the protocols it answers).
#pragma once

#include "window/x11/x11_xcb.h"  // libxcb, loaded when the session is X11

#include <cstdint>

#include "platform/failure.h"

#include "window/backend.h"
#include "window/x11/x11_protocol.h"

namespace bgi::backend {

// A TrueColor visual of depth 16 to 32 and the pixel values of the palette in it.
struct X11Visual {
    xcb_visualid_t id = 0;
    std::uint8_t depth = 0;
    bool is_root_visual = false;
    std::uint32_t colors[16] = {};
};

// The screen's own visual where it serves, else the deepest-but-24-first TrueColor visual.
// False with the reason in `failure` where the screen has none the window can use.
bool x11_choose_visual(const xcb_screen_t* screen, X11Visual& visual,
                       platform::Failure& failure) noexcept;

// The pixel value of an 8-bit-a-channel colour in a visual with these masks: each channel
// widened by repeating its bits or narrowed to its top bits; bits of no channel (alpha) set.
std::uint32_t x11_pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint32_t red_mask,
                        std::uint32_t green_mask, std::uint32_t blue_mask,
                        std::uint8_t depth) noexcept;

// Creates the window, unmapped, black until drawn, with all its properties; `atoms` interned for
// it. False with the server's reason in `failure`.
bool x11_create_window(xcb_connection_t* connection, const xcb_screen_t* screen,
                       const X11Visual& visual, const WindowRequest& request, xcb_window_t& window,
                       X11Atoms& atoms, platform::Failure& failure) noexcept;

}  // namespace bgi::backend
