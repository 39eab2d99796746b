// The window thread's face to the drawing calls (graphics.cpp): open the one window, wake its
// thread, swap pages, show an error box. Tests link a double of these four in its place.
#pragma once

#include "platform/failure.h"
#include "window/backend.h"

namespace bgi {

class Surface;
class WakeFlag;

// What the program asked of its window: what the window is, as backends are told it, and how
// the host is to treat it.
struct WindowOptions : backend::WindowRequest {
    bool double_buffered = false;
    bool close_ends_process = true;
};

// Opens and shows the window on a thread of its own, which from then on shows `surface`, sleeps
// through `wake` and ends the process on close requests as the options say. Returns once the
// window is shown; on failure returns false with the window system's description in `failure`,
// and no thread is left running.
bool window_open(const WindowOptions& options, Surface& surface, WakeFlag& wake,
                 platform::Failure& failure) noexcept;

// Tells a sleeping window thread that the surface has damage to show; false when it could not be
// told. Any thread.
bool window_wake() noexcept;

// Double-buffered windows: shows what is drawn now, and nothing drawn later until the next call.
// The drawing thread.
void window_swap() noexcept;

// Shows message in a modal box titled "Error"; false when no box could be shown. Any thread.
bool window_show_error(const char* message) noexcept;

}  // namespace bgi
