// Naming why an X display could not be opened: asks the local socket directly, since SDL and
// Xlib report every failure alike.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "window/sdl/sdl_x11.h"

namespace bgi::backend::sdl {

namespace {

// Whether an X server listens on the local socket of display `number`, under its abstract
// name or its file name.
bool local_x_server_answers(long number) noexcept
{
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    for (const bool abstract : {true, false}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;  // abstract names start with a zero byte
        if (path.size() + offset >= sizeof address.sun_path) {
            return false;
        }
        std::memcpy(address.sun_path + offset, path.data(), path.size());
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
        const bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
        close(fd);
        if (answered) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string x11_display_failure(const char* name, const char* sdl_reason)
{
    if (name == nullptr) {
        return "No display is available: DISPLAY is not set.";
    }
    std::string quoted = std::string("Cannot open display \"") + name + "\": ";
    // A local display is ":N", ":N.S" or "unix:N"; anything else names a host or a socket path.
    const char* colon = std::strrchr(name, ':');
    const std::string host = colon != nullptr ? std::string(name, colon) : std::string();
    char* end = nullptr;
    const long number = colon != nullptr ? std::strtol(colon + 1, &end, 10) : -1;
    const bool well_formed =
        colon != nullptr && end != colon + 1 && number >= 0 && (*end == '\0' || *end == '.');
    if (!well_formed) {
        return quoted + "it is not an X display name (such as \":0\").";
    }
    if (host.empty() || host == "unix") {
        if (!local_x_server_answers(number)) {
            return quoted + "no X server answers there.";
        }
        return quoted + "the X server there did not accept the connection (" + sdl_reason + ").";
    }
    return quoted + "no X server could be reached there, or it did not accept the connection (" +
           sdl_reason + ").";
}

}  // namespace bgi::backend::sdl
