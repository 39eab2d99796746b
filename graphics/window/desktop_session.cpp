#include "window/desktop_session.h"

#include <cstdlib>

namespace bgi {

const char* session_variable(const char* name) noexcept
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

DesktopSession desktop_session() noexcept
{
    if (session_variable("DISPLAY") != nullptr) {
        return DesktopSession::x11;
    }
    return session_variable("WAYLAND_DISPLAY") != nullptr ? DesktopSession::wayland
                                                          : DesktopSession::none;
}

}  // namespace bgi
