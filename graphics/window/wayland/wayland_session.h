// Whether the session is the Wayland backend's to serve, from the environment a desktop sets.
#pragma once

namespace bgi::backend {

// Null where the session is Wayland's: SDL_VIDEODRIVER's first entry is "wayland" (the way to
// choose Wayland where both displays are offered), or it is unset and WAYLAND_DISPLAY is set
// while DISPLAY is not. Otherwise why not, in words for the user where no driver serves.
const char* wayland_declines_session() noexcept;

}  // namespace bgi::backend
