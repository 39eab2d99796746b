// Error boxes on Wayland, which has no box of its own: the desktop's dialog program, zenity, as
// SDL uses it, or KDE's kdialog where zenity is not installed. The message is one argument of the
// program, never read by a shell.
#pragma once

#include <sys/types.h>

namespace bgi::backend {

// A running box: the dialog program's process, and a descriptor that becomes readable when it ends
// (-1 where the system has none).
struct WaylandBox {
    pid_t pid = -1;
    int pidfd = -1;
};

// Starts zenity, else kdialog, showing `message` in a box titled "Error". False when neither
// could be started (neither is installed).
bool wayland_box_start(const char* message, WaylandBox& box) noexcept;

// Whether the box has ended, without waiting; once it has, `dismissed` says whether it was shown
// and dismissed (false: the program could not show it), and the box is released.
bool wayland_box_ended(WaylandBox& box, bool& dismissed) noexcept;

// Waits for the box to end; true when it was shown and dismissed. The box is released.
bool wayland_box_finish(WaylandBox& box) noexcept;

// Takes the box off the screen: the program is asked to end (SIGTERM). wayland_box_finish releases
// it.
void wayland_box_withdraw(const WaylandBox& box) noexcept;

}  // namespace bgi::backend
