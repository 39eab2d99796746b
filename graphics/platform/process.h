// What the process needs before any window system is asked for a window.
#pragma once

namespace bgi::platform {

// Opens the standard streams the program was started without (on /dev/null), so that a display
// connection opened next cannot take their place and receive text meant for the user.
void keep_standard_streams_open() noexcept;

// Whether the process runs under a memory limit of its own (ulimit -v or -d), so that memory it
// cannot have is its limit rather than the system's. Windows: never.
bool memory_limited() noexcept;

// Writes `text` and a line end to standard error, for the user. A closed or broken standard
// error loses the line but never the process: no SIGPIPE is raised by it, and a write that makes
// no progress is not retried. One that stays full (a pipe nobody reads) loses it after a bound
// of two seconds (POSIX). False when the line was not written whole.
bool write_error_line(const char* text) noexcept;

}  // namespace bgi::platform
