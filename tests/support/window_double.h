// A double of the window seam: no window system, no thread. It records what the layer asked of
// the window and keeps the surface it was given, so tests can read the picture back.
#pragma once

#include <string>
#include <vector>

#include "png_image.h"
#include "surface.h"
#include "wake.h"
#include "window/host.h"

namespace test_support {

struct WindowDouble {
    // What the next window_open does.
    bool fail_open = false;
    std::string open_error = "the window system refused";
    // Whether window_show_error reports a shown box (else the layer falls back to stderr).
    bool boxes_can_show = true;
    // Whether window_wake reports the wake as posted.
    bool wakes_can_post = true;

    std::vector<bgi::WindowOptions> opened;
    std::vector<std::string> errors_shown;
    int wakes = 0;
    int swaps = 0;
    bgi::Surface* surface = nullptr;
    bgi::WakeFlag* wake = nullptr;  // the handshake the window thread would sleep through
};

// The one double of this process.
WindowDouble& window_double();

// The surface's pixels in the colours a window shows them.
Image capture(const bgi::Surface& surface);

}  // namespace test_support
