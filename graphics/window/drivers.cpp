// The window drivers this build carries, and the one choice between them: the window system the
// session offers (on Linux, from the variables the desktop sets; on Windows and in the browser,
// the only one).
#include "window/backend.h"

#ifdef _WIN32

namespace bgi::backend {

extern const Driver win32_driver;

const Driver* session_driver(const char**) noexcept
{
    return &win32_driver;
}

}  // namespace bgi::backend

#elif defined(__EMSCRIPTEN__)

namespace bgi::backend {

extern const Driver web_driver;

const Driver* session_driver(const char**) noexcept
{
    return &web_driver;
}

}  // namespace bgi::backend

#else

#include "window/desktop_session.h"

namespace bgi::backend {

#if HEXSTAR_SERVES_X11
extern const Driver x11_driver;
#endif
#if HEXSTAR_SERVES_WAYLAND
extern const Driver wayland_driver;
#endif

namespace {

struct Served {
    DesktopSession session;
    const Driver* driver;
};

constexpr Served served[] = {
#if HEXSTAR_SERVES_X11
    {DesktopSession::x11, &x11_driver},
#endif
#if HEXSTAR_SERVES_WAYLAND
    {DesktopSession::wayland, &wayland_driver},
#endif
};

}  // namespace

const Driver* session_driver(const char** why) noexcept
{
    // desktop_session() names only the window systems this build serves.
    const DesktopSession session = desktop_session();
    for (const Served& entry : served) {
        if (entry.session == session) {
            return entry.driver;
        }
    }
    *why = no_display_message;
    return nullptr;
}

}  // namespace bgi::backend

#endif
