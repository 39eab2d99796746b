#include "window/desktop_session.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace bgi {

namespace {

// Whether something accepts a connection on the local socket at `path` (under its abstract name
// too, where `abstract`). A connect on this machine's sockets is answered or refused at once,
// unless the listener's queue is full (a server that has stopped accepting): without blocking,
// that is said at once too, and something does listen there.
bool local_socket_answers(const char* path, bool abstract) noexcept
{
    for (const bool as_abstract : {abstract, false}) {
        sockaddr_un address{};
        const unsigned length = local_socket_address(path, as_abstract, address);
        if (length == 0) {
            return false;
        }
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            return false;
        }
        const bool answered =
            connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 ||
            errno == EAGAIN;
        close(fd);
        if (answered) {
            return true;
        }
    }
    return false;
}

// Whether the compositor WAYLAND_DISPLAY names accepts a connection: a socket path of its own
// where it is absolute, else one in XDG_RUNTIME_DIR.
bool wayland_answers(const char* name) noexcept
{
    if (name[0] == '/') {
        return local_socket_answers(name, false);
    }
    const char* runtime = session_variable("XDG_RUNTIME_DIR");
    char path[sizeof(sockaddr_un{}.sun_path)];
    if (runtime == nullptr) {
        return false;
    }
    const int length = std::snprintf(path, sizeof path, "%s/%s", runtime, name);
    return length > 0 && static_cast<std::size_t>(length) < sizeof path &&
           local_socket_answers(path, false);
}

}  // namespace

const char* session_variable(const char* name) noexcept
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

int local_x_display_number(const char* name) noexcept
{
    // ":N", ":N.S" or "unix:N[.S]"; anything else names a host or a socket path.
    const char* colon = std::strrchr(name, ':');
    if (colon == nullptr ||
        !(colon == name || (colon - name == 4 && std::strncmp(name, "unix", 4) == 0))) {
        return -1;
    }
    char* end = nullptr;
    const long number = std::strtol(colon + 1, &end, 10);
    if (end == colon + 1 || number < 0 || number > 65535 || (*end != '\0' && *end != '.')) {
        return -1;
    }
    return static_cast<int>(number);
}

bool local_x_server_answers(int number) noexcept
{
    char path[64];
    return local_x_socket_path(number, path, sizeof path) && local_socket_answers(path, true);
}

bool local_x_socket_path(int number, char* path, unsigned size) noexcept
{
    const int length = std::snprintf(path, size, "/tmp/.X11-unix/X%d", number);
    return length > 0 && static_cast<unsigned>(length) < size;
}

unsigned local_socket_address(const char* path, bool abstract, sockaddr_un& address) noexcept
{
    address = {};
    address.sun_family = AF_UNIX;
    const std::size_t size = std::strlen(path);
    const std::size_t offset = abstract ? 1 : 0;  // abstract names start with a zero byte
    if (size + offset >= sizeof address.sun_path) {
        return 0;
    }
    std::memcpy(address.sun_path + offset, path, size);
    return static_cast<unsigned>(offsetof(sockaddr_un, sun_path) + offset + size);
}

DesktopSession desktop_session() noexcept
{
    const char* display = HEXSTAR_SERVES_X11 ? session_variable("DISPLAY") : nullptr;
    const char* wayland = HEXSTAR_SERVES_WAYLAND ? session_variable("WAYLAND_DISPLAY") : nullptr;
    if (display == nullptr) {
        return wayland != nullptr ? DesktopSession::wayland : DesktopSession::none;
    }
    if (wayland == nullptr) {
        return DesktopSession::x11;
    }
    // Both offered: X11, unless its local server is gone while the compositor answers. A remote
    // X display is taken as it is: only connecting would tell, and that may take long.
    const int number = local_x_display_number(display);
    if (number >= 0 && !local_x_server_answers(number) && wayland_answers(wayland)) {
        return DesktopSession::wayland;
    }
    return DesktopSession::x11;
}

}  // namespace bgi
