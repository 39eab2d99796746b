// Which window system a Linux desktop session offers the program, from the variables the desktop
// sets: the one decision between the drivers, which drivers.cpp turns into the driver to open.
#pragma once

#include "platform/messages.h"

struct sockaddr_un;

namespace bgi {

enum class DesktopSession { x11, wayland, none };

// Only the window systems the build serves count. DISPLAY first, so X11 is chosen where both
// displays are offered (only there can the window be placed where the program asks), then
// WAYLAND_DISPLAY. Where both are offered and DISPLAY names a local X server that does not answer
// while the compositor does, Wayland. An empty variable is unset.
DesktopSession desktop_session() noexcept;

// The display number of a local X display name (":N", ":N.S", "unix:N"); -1 for any other.
int local_x_display_number(const char* name) noexcept;

// Whether an X server listens on the local socket of display `number`.
bool local_x_server_answers(int number) noexcept;

// The path of the local socket of X display `number` into `path`; false where it does not fit.
bool local_x_socket_path(int number, char* path, unsigned size) noexcept;

// `address` for the local socket at `path`, by its abstract name where `abstract` (a zero byte
// first); the address's length, or 0 where the path is too long for one.
unsigned local_socket_address(const char* path, bool abstract, sockaddr_un& address) noexcept;

// The window systems this build serves (both, unless the build leaves one out).
#ifndef HEXSTAR_SERVES_X11
#define HEXSTAR_SERVES_X11 1
#endif
#ifndef HEXSTAR_SERVES_WAYLAND
#define HEXSTAR_SERVES_WAYLAND 1
#endif

// Why no window system serves a session that offers none the build serves.
#if HEXSTAR_SERVES_X11 && HEXSTAR_SERVES_WAYLAND
inline constexpr const char* no_display_message = message::no_display;
#elif HEXSTAR_SERVES_X11
inline constexpr const char* no_display_message = message::no_x11_display;
#else
inline constexpr const char* no_display_message = message::no_wayland_display;
#endif

// The value of an environment variable; null where it is unset or empty.
const char* session_variable(const char* name) noexcept;

}  // namespace bgi
