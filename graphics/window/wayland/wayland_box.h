// Error boxes on Wayland, which has no box of its own: the desktop's dialog program, zenity, as
// SDL uses it. The message is one argument of the program, never read by a shell.
#pragma once

#include <sys/types.h>

namespace bgi::backend {

// Starts zenity showing `message` in a box titled "Error". False when it could not be started
// (it is not installed); otherwise `pid` is the running box and `pidfd` a descriptor that
// becomes readable when it ends (-1 where the system has none).
bool wayland_box_start(const char* message, pid_t& pid, int& pidfd) noexcept;

// Waits for the box started as `pid` to end; true when it was shown and dismissed, false when
// zenity could not show it.
bool wayland_box_finish(pid_t pid, int pidfd) noexcept;

}  // namespace bgi::backend
