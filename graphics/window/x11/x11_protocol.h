// What the program's window and its "Error" box say to the X server alike: the connection made
// with nothing of libxcb's reaching standard error, the screen, the atoms, the properties that
// tell the window manager what a window is, the answer to its ping, and the replies xcb hands
// over to be freed.
#pragma once

#include "window/x11/x11_xcb.h"  // libxcb, loaded when the session is X11

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/failure.h"
#include "window/x11/x11_dial.h"

namespace bgi::backend {

// A reply, event or error of xcb's, which the caller owns: freed with the holder.
struct X11Free {
    void operator()(void* reply) const noexcept { std::free(reply); }
};
template <typename T>
using X11Reply = std::unique_ptr<T, X11Free>;

// How quiet a connection must be: `if_possible` connects even where standard error cannot be
// pointed elsewhere (so that the connection is not refused the descriptors the pipe would take);
// `always` makes none then.
enum class X11Quiet { if_possible, always };

// Connects to the display `name` (DISPLAY as given) within `bound`: the socket the layer's own
// (x11_dial), watched by `bound` from then on, with its authorisation handed to libxcb for the
// handshake. libxcb writes an X server's refusal (its "setup failed" reason) straight to
// standard error; meanwhile standard error goes into a pipe instead (or /dev/null, where no
// pipe can be had), and what was written there comes back in `refusal`, trimmed (and cut short
// where it is longer than a Failure holds), for the caller to tell in its own words. `dialed`
// says how the display was reached or why it was not, `system_error` is the errno the handshake
// left. The connection is xcb's, broken or not: the caller checks xcb_connection_has_error and
// disconnects it. Null where the socket could not be had (why in `dialed`), or where `quiet` is
// `always` and standard error could not be pointed elsewhere.
xcb_connection_t* x11_connect_quietly(X11Quiet quiet, const char* name, X11OpeningBound& bound,
                                      X11Dialed& dialed, int& system_error,
                                      platform::Failure& refusal) noexcept;

// The connection's screen `number`; null where the server has none of that number.
const xcb_screen_t* x11_screen(xcb_connection_t* connection, int number) noexcept;

// The atoms the program's windows speak that have no predefined number.
struct X11Atoms {
    xcb_atom_t wm_protocols = XCB_ATOM_NONE;
    xcb_atom_t wm_delete_window = XCB_ATOM_NONE;
    xcb_atom_t net_wm_ping = XCB_ATOM_NONE;
    xcb_atom_t net_wm_name = XCB_ATOM_NONE;
    xcb_atom_t utf8_string = XCB_ATOM_NONE;
    xcb_atom_t net_wm_pid = XCB_ATOM_NONE;
    xcb_atom_t net_wm_icon = XCB_ATOM_NONE;
    xcb_atom_t motif_wm_hints = XCB_ATOM_NONE;
    xcb_atom_t net_wm_window_type = XCB_ATOM_NONE;
    xcb_atom_t net_wm_window_type_normal = XCB_ATOM_NONE;
    xcb_atom_t net_wm_window_type_dialog = XCB_ATOM_NONE;
};

// The atoms asked for, all at once; answered by x11_atoms_answer, so that other questions can
// go in the same round trip.
struct X11AtomQuestion {
    static constexpr std::size_t count = 11;
    xcb_intern_atom_cookie_t cookies[count];
};
X11AtomQuestion x11_atoms_ask(xcb_connection_t* connection) noexcept;
// False where the server did not answer them all (the connection broke): those unanswered are
// XCB_ATOM_NONE.
bool x11_atoms_answer(xcb_connection_t* connection, const X11AtomQuestion& question,
                      X11Atoms& atoms) noexcept;

// Where an error a request causes goes: `reported` to the event queue, where the window's loop
// reads it; `dropped`, the request sent checked and its outcome discarded, so that it never
// reaches the queue (the box's requests: every error its loop reads belongs to its owner).
enum class X11Errors { reported, dropped };

// Drops the outcome of a request sent checked: its error, if any, goes nowhere.
void x11_drop_errors(xcb_connection_t* connection, xcb_void_cookie_t checked) noexcept;

// Replaces the window's `property`; nothing where the atom is XCB_ATOM_NONE.
void x11_set_property(xcb_connection_t* connection, X11Errors errors, xcb_window_t window,
                      xcb_atom_t property, xcb_atom_t type, std::uint8_t format, std::size_t count,
                      const void* data) noexcept;

// What the window manager and pagers are told of a window (ICCCM and EWMH).
struct X11WindowDescription {
    std::string_view title;
    xcb_atom_t window_type = XCB_ATOM_NONE;  // _NET_WM_WINDOW_TYPE_NORMAL, _DIALOG
    // Its place and its size, which is fixed; the place is the program's, not the manager's.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool frame_at_place = false;  // the place is the frame's outer corner (north-west gravity)
    xcb_window_t transient_for = XCB_NONE;
};

// Sets the window's title (WM_NAME, _NET_WM_NAME), class (the application id as instance and
// class), size and place hints, input and initial-state hints, type, the window it stands over,
// its machine and process (only together: a process id means nothing without its machine) and
// the protocols it answers (WM_DELETE_WINDOW, _NET_WM_PING).
void x11_describe_window(xcb_connection_t* connection, X11Errors errors, xcb_window_t window,
                         const X11Atoms& atoms, const X11WindowDescription& description) noexcept;

// What a ClientMessage of the WM_PROTOCOLS kind asks of the window.
enum class X11Protocol { none, delete_window, ping };
X11Protocol x11_protocol(const xcb_client_message_event_t& message, const X11Atoms& atoms) noexcept;

// Answers a _NET_WM_PING: EWMH has the ping itself sent back to the root window.
void x11_answer_ping(xcb_connection_t* connection, X11Errors errors, xcb_window_t root,
                     const xcb_client_message_event_t& ping) noexcept;

}  // namespace bgi::backend
