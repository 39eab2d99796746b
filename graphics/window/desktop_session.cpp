#include "window/desktop_session.h"

#include <strings.h>

#include <cstdlib>

namespace bgi {

const char* session_variable(const char* name) noexcept
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

bool first_video_driver_is(std::string_view drivers, std::string_view name) noexcept
{
    const std::string_view first = drivers.substr(0, drivers.find(','));
    return first.size() == name.size() && strncasecmp(first.data(), name.data(), name.size()) == 0;
}

DesktopSession desktop_session() noexcept
{
    if (const char* drivers = session_variable("SDL_VIDEODRIVER")) {
        return first_video_driver_is(drivers, "wayland") ? DesktopSession::wayland
                                                         : DesktopSession::x11;
    }
    if (session_variable("DISPLAY") != nullptr) {
        return DesktopSession::x11;
    }
    return session_variable("WAYLAND_DISPLAY") != nullptr ? DesktopSession::wayland
                                                          : DesktopSession::none;
}

}  // namespace bgi
