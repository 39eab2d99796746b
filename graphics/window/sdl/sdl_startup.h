// Starting SDL's video subsystem as the layer needs it: which video driver, which hints, and
// which process-wide settings hold while SDL starts.
#pragma once

#include <string>

namespace bgi::backend::sdl {

// Starts SDL's video subsystem. False with a reason for the user in `error`; the subsystem is
// then not running.
bool start_video(std::string& error) noexcept;

}  // namespace bgi::backend::sdl
