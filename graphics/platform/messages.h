// Every line the layer can print or show, in one list: its name, the exit status the run ends with
// after it, its printf format and what it means. Each format is a constant of bgi::message, which
// the failing step hands to Failure::set as it would the literal, so that printf's checks still
// see the format; the README's table "What it can say" is this list, row for row (a test compares
// the two). A "%s" in quotes is shown as NAME there, any other "%s" as "…", a number as N.
#pragma once

// X(name, status, format, meaning)
#define BGI_MESSAGES(X)                                                                              \
    X(no_display, 0, "No display is available: neither DISPLAY nor WAYLAND_DISPLAY is set.",         \
      "started outside a desktop session (an empty variable counts as unset)")                       \
    X(no_x11_display, 0,                                                                             \
      "No display is available: DISPLAY is not set (this build of hexstar serves X11 only).",        \
      "a build for X11 alone started where `DISPLAY` is unset or empty")                             \
    X(no_wayland_display, 0,                                                                         \
      "No display is available: WAYLAND_DISPLAY is not set (this build of hexstar serves "           \
      "Wayland only).",                                                                              \
      "a build for Wayland alone started where `WAYLAND_DISPLAY` is unset or empty")                 \
    X(xcb_missing, 0,                                                                                \
      "Cannot show a window on X11: its client library, libxcb.so.1, is not installed or could "     \
      "not be loaded.",                                                                              \
      "the session is X11's but libxcb is missing")                                                  \
    X(xcb_shm_missing, 0,                                                                            \
      "Cannot show a window on X11: the MIT-SHM part of its client library, libxcb-shm.so.0, is "    \
      "not installed or could not be loaded.",                                                       \
      "the session is X11's but libxcb's MIT-SHM part is missing")                                   \
    X(x11_library_limit, 0,                                                                          \
      "Cannot show a window on X11: its client library could not be loaded: %s.",                    \
      "the program ran out of memory loading libxcb: \"the process has reached a limit (…)\" "     \
      "(`ulimit -v`; or the system)")                                                                \
    X(xcb_too_old, 0,                                                                                \
      "Cannot show a window on X11: the installed libxcb is too old (1.13 or later, with its "       \
      "MIT-SHM part, is needed).",                                                                   \
      "the installed libxcb lacks a call the program makes")                                         \
    X(wayland_missing, 0,                                                                            \
      "Cannot show a window on Wayland: its client library, libwayland-client.so.0, is not "         \
      "installed or could not be loaded.",                                                           \
      "the session is Wayland's but libwayland-client is missing")                                   \
    X(wayland_library_limit, 0,                                                                      \
      "Cannot show a window on Wayland: its client library could not be loaded: %s.",                \
      "the program ran out of memory loading libwayland-client: \"the process has reached a "        \
      "limit "                                                                                       \
      "(…)\" (`ulimit -v`; or the system)")                                                          \
    X(wayland_too_old, 0,                                                                            \
      "Cannot show a window on Wayland: the installed libwayland-client.so.0 is too old (1.20 or "   \
      "later is needed).",                                                                           \
      "the installed libwayland-client lacks a call the program makes")                              \
    X(x11_not_a_display_name, 0,                                                                     \
      "Cannot open display \"%s\": it is not an X display name (such as \":0\").",                   \
      "`DISPLAY` holds something else")                                                              \
    X(x11_no_server, 0, "Cannot open display \"%s\": no X server answers there.",                    \
      "`DISPLAY` names a display of this machine where no X server runs")                            \
    X(x11_refused, 0,                                                                                \
      "Cannot open display \"%s\": the X server there did not accept the connection (%s).",          \
      "an X server runs there but refused the program, usually for want of authorisation "           \
      "(`xauth`); in brackets the server's own reason (or \"it closed the connection\")")            \
    X(x11_unreachable, 0,                                                                            \
      "Cannot open display \"%s\": no X server could be reached there, or it did not accept the "    \
      "connection (%s).",                                                                            \
      "`DISPLAY` names a display on another host, which did not answer or refused the program")      \
    X(x11_no_screen, 0, "Cannot open display \"%s\": the X server there has no screen %d.",          \
      "`DISPLAY` names a screen the X server does not have")                                         \
    X(x11_connect_limit, 0, "Cannot open display \"%s\": %s.",                                       \
      "the program ran out of file descriptors or memory while connecting: \"the process has "       \
      "reached a limit (…)\" (`ulimit -n`, `ulimit -v`; \"the system has reached a limit (…)\" " \
      "where the system, not the process, ran short)")                                               \
    X(x11_silent, 0, "The X server \"%s\" did not answer within 5 seconds.",                         \
      "`DISPLAY` names a display whose socket takes the connection, but nothing there finishes "     \
      "the X handshake or the window's set-up in time (a stuck server, or some other program "       \
      "listening there); the boxes would be on that server too, so both lines go to standard "       \
      "error")                                                                                       \
    X(x11_no_visual, 0,                                                                              \
      "The X server cannot show the window: its screen offers no TrueColor visual of depth 16 to "   \
      "32.",                                                                                         \
      "the X server runs in 8-bit or other colour modes only")                                       \
    X(x11_pixel_layout, 0,                                                                           \
      "The X server stores pixels of depth %d in %d bits, which the window cannot use.",             \
      "the X server's pixel layout is one the window cannot fill")                                   \
    X(x11_framebuffer, 0, "The window's framebuffer could not be made: %s.",                         \
      "the window's pixels for the X server could not be had: \"the process has reached a limit "    \
      "(…)\" (or the system)")                                                                       \
    X(x11_open_closed, 0, "The X server closed the connection while the window was being opened.",   \
      "the X server went away, or ended the connection, before the window was shown")                \
    X(x11_open_too_long, 0,                                                                          \
      "The X server refused to open the window: a request was longer than the X server takes.",      \
      "the X server takes requests too short for the window")                                        \
    X(x11_open_limit, 0, "The window could not be opened on the X server: %s.",                      \
      "libxcb ran out of memory while the window was being opened: \"the process has reached a "     \
      "limit (…)\" (or the system)")                                                                 \
    X(wayland_connect_failed, 0, "Cannot connect to the Wayland compositor \"%s\": %s.",             \
      "`WAYLAND_DISPLAY` names a compositor that does not answer (and `DISPLAY` is unset): the "     \
      "system's words, or \"the process has reached a limit (…)\" where descriptors or memory "    \
      "ran "                                                                                         \
      "short")                                                                                       \
    X(wayland_no_runtime_dir, 0,                                                                     \
      "Cannot connect to the Wayland compositor \"%s\": XDG_RUNTIME_DIR is not set.",                \
      "`WAYLAND_DISPLAY` names a compositor by a relative name, but the runtime directory its "      \
      "socket lies in is not set")                                                                   \
    X(wayland_relative_runtime_dir, 0,                                                               \
      "Cannot connect to the Wayland compositor \"%s\": XDG_RUNTIME_DIR is not an absolute path.",   \
      "the runtime directory is given by a relative path")                                           \
    X(wayland_name_too_long, 0,                                                                      \
      "Cannot connect to the Wayland compositor \"%s\": the name is too long for a socket path.",    \
      "the compositor's socket path would be longer than a socket's path can be")                    \
    X(wayland_missing_globals, 0,                                                                    \
      "The Wayland compositor \"%s\" cannot show the window: it does not offer %s%s%s%s%s.",         \
      "the compositor lacks what a desktop window needs: surfaces (wl_compositor), "                 \
      "shared-memory buffers (wl_shm) or desktop windows (xdg_wm_base), each named that way")        \
    X(wayland_silent, 0, "The Wayland compositor \"%s\" did not answer within 5 seconds.",           \
      "the compositor accepted the connection but answered nothing")                                 \
    X(wayland_unconfigured, 0,                                                                       \
      "The Wayland compositor \"%s\" did not configure the window within 5 seconds.",                \
      "the compositor accepted the window but never said how to show it")                            \
    X(wayland_open_refused, 0,                                                                       \
      "The Wayland compositor \"%s\" refused to open the window: %s error %u.",                      \
      "the compositor ended the connection with a protocol error while the window was being "        \
      "opened")                                                                                      \
    X(wayland_open_closed, 0,                                                                        \
      "The Wayland compositor \"%s\" closed the connection while the window was being opened.",      \
      "the compositor went away before the window was shown")                                        \
    X(wayland_open_failed, 0,                                                                        \
      "The window could not be opened on the Wayland compositor \"%s\": %s.",                        \
      "the connection failed while the window was being opened: \"the process has reached a "        \
      "limit (…)\" where descriptors or memory ran short, else the system's words")                  \
    X(wayland_too_large, 0,                                                                          \
      "The window is too large to share with the Wayland compositor: its pixels take %llu bytes, "   \
      "and at most %d can be shared.",                                                               \
      "a window larger than a Wayland shared-memory pool can be")                                    \
    X(wayland_pixels, 0, "The window's pixels could not be allocated (%s): %s.",                     \
      "the window's pixels could not be had (the call named in brackets): \"the process has "        \
      "reached a limit (…)\" (`ulimit -n`, `ulimit -v`)")                                            \
    X(wayland_share, 0, "The window's pixels could not be shared with the compositor: %s.",          \
      "the pixels' memory could not be handed to the compositor: \"the process has reached a "       \
      "limit (…)\"")                                                                                 \
    X(window_not_made, 0, "The window could not be made: %s.",                                       \
      "the window system refused the window: the X server's error (such as \"BadAlloc "              \
      "(insufficient resources for operation)\"), \"the process has reached a limit (…)\", or on " \
      "Windows the system's own words")                                                              \
    X(win32_no_reason, 0,                                                                            \
      "The window could not be made, and the system did not say why: there may be no desktop to "    \
      "show it on.",                                                                                 \
      "Windows refused the window without an error code, as where there is no desktop")              \
    X(web_no_canvas, 0,                                                                              \
      "The window could not be made: the page has no canvas with the id \"canvas\".",                \
      "the web page that runs the program lacks its `<canvas id=\"canvas\">`")                       \
    X(web_no_2d, 0,                                                                                  \
      "The window could not be made: the browser will not draw on the page's canvas.",               \
      "the browser gives the page's canvas no 2D context (canvas drawing switched off, or the "      \
      "canvas already taken by another kind of drawing)")                                            \
    X(window_not_opened, 0, "The window could not be opened: %s.",                                   \
      "the program ran out of memory while opening its window: \"the process has reached a limit "   \
      "(…)\" (`ulimit -v`; or the system)")                                                          \
    X(window_not_opened_unsaid, 0, "The window could not be opened.",                                \
      "the window system failed without saying why")                                                 \
    X(picture_not_made, 0, "The window's picture could not be made: %s.",                            \
      "the program ran out of memory for the picture it draws: \"the process has reached a limit "   \
      "(…)\" (`ulimit -v`; or the system)")                                                          \
    X(thread_not_started, 0, "The window's thread could not be started: %s.",                        \
      "the system refused the window's thread: \"the process has reached a limit (…)\" "           \
      "(`ulimit -u`, `ulimit -v`; or the system), or on Windows the system's own words")             \
    X(wake_not_made, 0, "The window's wake-up could not be made: %s.",                               \
      "the program ran out of file descriptors or memory for the window thread's wake-up: \"the "    \
      "process has reached a limit (…)\"")                                                           \
    X(bad_size, 0, "Cannot open a window of %d x %d pixels: each side must be 1 to %d.",             \
      "a program asked for a window of no size or larger than the layer draws (hexstar never "       \
      "does)")                                                                                       \
    X(already_open, 0, "A window is already open: this program can have only one.",                  \
      "a program asked for a second window (hexstar never does): the call fails, the window "        \
      "stays")                                                                                       \
    X(no_current_window, 0, "Drawing operation was attempted when there was no current window.",     \
      "always follows one of the above: nothing can be drawn")                                       \
    X(lost, 1, "The connection to the display was lost.",                                            \
      "the X server or the Wayland compositor went away during the run")                             \
    X(window_system_error, 1, "The window system reported an error: %s.",                            \
      "another program destroyed the window, or the X server refused a request")                     \
    X(wayland_protocol_error, 1, "The window system reported an error: %s error %u.",                \
      "the Wayland compositor ended the connection with a protocol error during the run")            \
    X(x11_run_failed, 1, "The window could not go on talking to the X server: %s.",                  \
      "libxcb ran out of memory during the run: \"the process has reached a limit (…)\" (or the "  \
      "system)")                                                                                     \
    X(wayland_run_failed, 1, "The window could not go on talking to the Wayland compositor: %s.",    \
      "the connection failed during the run: \"the process has reached a limit (…)\" where "       \
      "descriptors or memory ran short, else the system's words")                                    \
    X(not_woken, 1, "The window stopped receiving events: its thread could not be woken.",           \
      "the window's thread could not be woken to show new drawing")                                  \
    X(win32_quit, 1, "The window stopped receiving events: its message loop was told to quit.",      \
      "something posted a quit to the window's thread (Windows)")                                    \
    X(win32_wait_failed, 1, "The window stopped receiving events: it stopped receiving messages.",   \
      "the window's wait for messages failed (Windows)")

namespace bgi::message {

// This picks two columns out of each row, the name and the format, and drops the status and the
// meaning, so neither of those reaches the program through these constants. The row lost, for
// instance, becomes inline constexpr char lost[] = "The connection to the display was lost."; the
// array takes its size from the text. A format written as several adjacent literals is still one
// macro argument, because commas inside quotes do not separate arguments and the compiler joins
// the pieces. Being inline, a constant is one object however many source files include this
// header. The name must be a valid identifier, used by one row only.
#define BGI_MESSAGE_FORMAT(name, status, format, meaning) inline constexpr char name[] = format;
// No semicolon follows, since each row's expansion ends with its own. The conversions in a format
// are a contract with the step that passes it to Failure::set: their order and types must change
// together with the arguments there. bad_size takes three ints, so 0, 480 and 100 read "Cannot
// open a window of 0 x 480 pixels: each side must be 1 to 100."; wayland_too_large takes an
// unsigned long long and then an int. wayland_missing_globals runs five strings together, so any
// separators between names must come from the arguments. BGI_MESSAGES stays defined afterwards, so
// an includer can expand the other columns with a macro of its own.
BGI_MESSAGES(BGI_MESSAGE_FORMAT)
#undef BGI_MESSAGE_FORMAT

}  // namespace bgi::message
