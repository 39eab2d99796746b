// What the process needs before any window system is asked for a window.
#pragma once

namespace bgi::platform {

// Opens the standard streams the program was started without (on /dev/null), so that a display
// connection opened next cannot take their place and receive text meant for the user.
void keep_standard_streams_open() noexcept;

}  // namespace bgi::platform
