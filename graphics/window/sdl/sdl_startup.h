// Starting SDL's video subsystem as the layer needs it: which video driver, which hints, and
// which process-wide settings hold while SDL starts.
#pragma once

#include <string>

namespace bgi::backend::sdl {

// Whether the session is one this backend serves: an X display, or a video driver the user
// named in SDL_VIDEODRIVER other than Wayland (which the layer serves natively). Null when it
// is; otherwise why not.
const char* declines_session() noexcept;

// Starts SDL's video subsystem. False with a reason for the user in `error`; the subsystem is
// then not running.
bool start_video(std::string& error) noexcept;

}  // namespace bgi::backend::sdl
