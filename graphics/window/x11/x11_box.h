// The "Error" box on X11, drawn by the layer itself: a small dialog window with the message in
// the server's core font and an OK button, needing no other program, toolkit or font library.
#pragma once

#include "window/x11/x11_xcb.h"  // libxcb, loaded when the session is X11

namespace bgi::backend {

// What the box's loop hands back to the window it stands over while it is up.
struct X11BoxOwner {
    xcb_window_t window = XCB_NONE;  // the box is transient for it; XCB_NONE: no window
    // Every event the loop reads that is not the box's own (the window's expose, a close
    // request, a ping, an error one of the window's requests caused), handled as the window's
    // loop would; may end the process. The box's own errors never come here.
    void (*other_event)(const xcb_generic_event_t* event) noexcept = nullptr;
};

// Shows a box titled "Error" with `message`, centred on `screen`, on a connection the caller
// owns, and returns once it is dismissed (OK, Return, Escape, Space, or the window manager's
// close). False when it could not be shown or the connection broke meanwhile.
bool x11_box_show(xcb_connection_t* connection, const xcb_screen_t* screen,
                  const X11BoxOwner& owner, const char* message) noexcept;

// The same box with no window of the program: on a connection of its own to DISPLAY. False
// where no X server accepts one, with nothing written to standard error: the caller says why.
bool x11_box_show_alone(const char* message) noexcept;

}  // namespace bgi::backend
