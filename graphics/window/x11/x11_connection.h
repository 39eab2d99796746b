// The connection to the X server as the X11 driver opens it: the reason in the user's words when
// it cannot be opened, the screen it serves, and the words for the errors the server reports.
#pragma once

#include "window/x11/x11_xcb.h"  // libxcb, loaded when the session is X11

#include <cstdint>

#include "platform/failure.h"
#include "window/x11/x11_dial.h"

namespace bgi::backend {

struct X11Connection {
    xcb_connection_t* connection = nullptr;
    const xcb_screen_t* screen = nullptr;  // the one DISPLAY names
    bool local = false;  // over a socket of this machine: shared memory can reach the server
};

// Connects to the display DISPLAY names (`display_name`, as the user set it, for the reason),
// within `bound`, which watches the connection's socket from then on. False with why in
// `failure`, in words that name the display, and nothing left open.
bool x11_connect(const char* display_name, X11OpeningBound& bound, X11Connection& opened,
                 platform::Failure& failure) noexcept;

// What the user is told when the X server at `display_name` let the bound pass.
bool x11_not_answered(const char* display_name, platform::Failure& failure) noexcept;

// The core protocol's name and description of an error code, as X's own tools print them
// ("BadWindow (invalid Window parameter)"); "BadRequest"-style words for codes beyond the core.
const char* x11_error_text(std::uint8_t code) noexcept;

// Why the connection broke, for the user, from xcb_connection_has_error's code: in the words for
// a window being opened where `opening`, else for one the run was showing.
void x11_connection_broken(int code, bool opening, platform::Failure& reason) noexcept;

}  // namespace bgi::backend
