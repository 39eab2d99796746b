// The "Error" box on Wayland, drawn by the layer itself as it draws the window's frame: a
// toplevel of its own titled "Error", in the layer's frame (or the compositor's, where it draws
// frames), the message word-wrapped in the layer's font over an OK button. Dismissed by Return,
// keypad Enter, Escape or space, a click on OK, or a close of the box. A box is a surface of
// the process: when the process ends, whatever way, it goes with it.
#pragma once

struct xdg_toplevel;

namespace bgi::backend {

struct WaylandConnection;
struct WaylandGlobals;

enum class WaylandBoxEnd {
    dismissed,  // shown, and dismissed by the user
    stopped,    // `*stop` became true (a close request of the main window); the box is gone
    failed,     // it could not be shown, or the connection ended
};

// Shows `message` in a box on `connection`, over `parent` (null: none), and serves the
// connection until the box ends. Needs a seat in `globals`; the caller's thread serves it.
WaylandBoxEnd wayland_box_run(WaylandConnection& connection, WaylandGlobals& globals,
                              xdg_toplevel* parent, const char* message, const bool* stop) noexcept;

// A box on a connection of its own, where no window is open: true when it was shown and
// dismissed. Any thread.
bool wayland_box_alone(const char* message) noexcept;

}  // namespace bgi::backend
