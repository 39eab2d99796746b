// What the process needs before any window system is asked for a window.
#pragma once

namespace bgi::platform {

// Opens the standard streams the program was started without (on /dev/null), so that a display
// connection opened next cannot take their place and receive text meant for the user.
void keep_standard_streams_open() noexcept;

// Sends what libraries write on standard error (a toolkit's warnings, a plugin's complaints) to
// /dev/null from now until the process ends, while the layer's own lines still reach the user's
// standard error through a duplicate of it that write_error_line uses. For libraries that may
// print at any moment; the first call does it, later ones find it done. False, with errno saying
// why, when the descriptors it takes could not be had: nothing changed then. Windows: nothing to
// do.
bool redirect_library_output() noexcept;

// Whether the process could open `count` more descriptors now (at most 64 are asked for), for
// libraries that take several as they start and fail badly without them. Windows: always.
bool descriptors_to_spare(int count) noexcept;

// Writes `text` and a line end to standard error, for the user. A closed or broken standard
// error loses the line but never the process: no SIGPIPE is raised by it, and a write that makes
// no progress is not retried. False when the line was not written whole.
bool write_error_line(const char* text) noexcept;

}  // namespace bgi::platform
