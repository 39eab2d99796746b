/*
 * Opens a connection to the compositor, serves it from one thread's poll loop and turns its
 * failures into messages for the user. wayland_connect hands back the raw display; the functions
 * after it work on a WaylandConnection, whose lost pointer is their shared sign that the
 * connection has ended. wayland_serve does one round of send, block, read and dispatch;
 * wayland_serve_until repeats it against a deadline, and wayland_roundtrip builds on that with a
 * sync callback. A missed deadline leaves lost null and instead sets a process-wide flag that
 * stays set.
 */
#include "window/wayland/wayland_connection.h"

#include <poll.h>
#include <sys/un.h>
#include "window/wayland/wayland_client.h"  // before any protocol header

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/messages.h"
#include "platform/poll_wait.h"
#include "platform/system_words.h"
#include "window/wayland/wayland_registry.h"

namespace bgi::backend {

namespace {

void drop_library_line(const char*, va_list) {}

// libwayland prints its complaints on stderr unless told otherwise; the layer says what went
// wrong in its own words instead, from the errors the calls return.
void keep_library_quiet() noexcept
{
    // The static's initialiser runs once even when several threads connect at the same time.
    static const bool quiet = [] {
        wl_log_set_handler_client(drop_library_line);
        return true;
    }();
    static_cast<void>(quiet);
}

// Set once a compositor took longer than answer_bound_s to answer.
std::atomic<bool> fell_silent{false};

// libwayland notes most errors on the display; a failed flush only returns its own.
int connection_error(wl_display* display, int returned) noexcept
{
    const int noted = wl_display_get_error(display);
    return noted != 0 ? noted : returned;
}

}  // namespace

// Loading the library comes first, since the later wl_ calls go through pointers it fills. The
// environment is checked before connecting so that each bad setting gets its own message instead
// of a bare errno.
wl_display* wayland_connect(platform::Failure& failure) noexcept
{
    if (const char* unloaded = nullptr; !wayland_library_load(&unloaded)) {
        failure.set("%s", unloaded);
        return nullptr;
    }
    keep_library_quiet();
    const char* name = wayland_compositor_name();
    const char* shown = wayland_compositor_shown_name();
    // A socket handed over by the parent is the connection, whatever the names say; an absolute
    // name is the socket's path; any other is a name in XDG_RUNTIME_DIR.
    if (std::getenv("WAYLAND_SOCKET") == nullptr) {
        std::size_t path_length = std::strlen(name);
        if (name[0] != '/') {
            const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
            if (runtime_dir == nullptr || *runtime_dir == '\0') {
                failure.set(message::wayland_no_runtime_dir, shown);
                return nullptr;
            }
            if (*runtime_dir != '/') {
                failure.set(message::wayland_relative_runtime_dir, shown);
                return nullptr;
            }
            // The one extra is the slash between directory and name: /run/user/1000 with wayland-0
            // gives 14 + 1 + 9 = 24.
            path_length += std::strlen(runtime_dir) + 1;
        }
        // Equality is refused too, because sun_path must also hold the terminating null.
        if (path_length >= sizeof(sockaddr_un::sun_path)) {
            failure.set(message::wayland_name_too_long, shown);
            return nullptr;
        }
    }
    wl_display* display = wl_display_connect(name);
    if (display == nullptr) {
        // Saved at once, before another call can overwrite errno.
        const int why = errno;
        if (why == ENAMETOOLONG) {
            failure.set(message::wayland_name_too_long, shown);
        } else {
            failure.set(message::wayland_connect_failed, shown, platform::system_words(why).text);
        }
    }
    return display;
}

void wayland_connection_ended(WaylandConnection& connection, int returned) noexcept
{
    // The first cause stays; later failures are usually only its consequences.
    if (connection.lost != nullptr) {
        return;
    }
    const int error = connection_error(connection.display, returned);
    platform::Failure& reason = connection.lost_reason;
    platform::Failure& opening = connection.opening_reason;
    const char* name = wayland_compositor_shown_name();
    switch (error) {
        case EPROTO: {
            const wl_interface* interface = nullptr;
            std::uint32_t id = 0;
            const std::uint32_t code =
                wl_display_get_protocol_error(connection.display, &interface, &id);
            const char* what = interface != nullptr ? interface->name : "protocol";
            reason.set(message::wayland_protocol_error, what, code);
            opening.set(message::wayland_open_refused, name, what, code);
            break;
        }
        // Zero means that neither the display nor the failed call gave an error; it is reported
        // like a closed socket.
        case 0:
        case EPIPE:
        case ECONNRESET:
        case ENOTCONN:
        case ESHUTDOWN:
            reason.set(message::lost);
            opening.set(message::wayland_open_closed, name);
            break;
        default: {
            // A limit reached (descriptors, memory) or another failure of the socket.
            const platform::SystemWords words = platform::system_words(error);
            reason.set(message::wayland_run_failed, words.text);
            opening.set(message::wayland_open_failed, name, words.text);
            break;
        }
    }
    connection.lost = reason.text();
}

bool wayland_serve(WaylandConnection& connection, int other, int timeout_ms,
                   const bool* reportable) noexcept
{
    wl_display* display = connection.display;
    if (connection.lost != nullptr) {
        return false;
    }
    // prepare_read refuses while events are still queued, so they are dispatched until the queue
    // is empty; blocking with events queued could wait for data already received.
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) {
            wayland_connection_ended(connection, errno);
            return false;
        }
    }
    // The thread now holds libwayland's read intent: every way on from here reads or cancels it.
    if (connection.lost != nullptr || (reportable != nullptr && *reportable)) {
        // The handlers run just above may have set either condition, and blocking now would delay
        // the caller's reaction to it.
        wl_display_cancel_read(display);
        return false;
    }
    short display_events = POLLIN;
    if (wl_display_flush(display) < 0) {
        const int why = errno;
        if (why != EAGAIN && why != EINTR) {
            wl_display_cancel_read(display);
            wayland_connection_ended(connection, why);
            return false;
        }
        display_events |= POLLOUT;  // the rest goes out once the socket takes it
    }
    // poll ignores a negative descriptor and leaves its revents 0, so passing -1 for other needs
    // no separate case.
    pollfd watched[] = {{wl_display_get_fd(display), display_events, 0}, {other, POLLIN, 0}};
    const int ready = platform::poll_wait(watched, 2, timeout_ms);
    // Errors and hangups also go to read_events, whose failure supplies the cause. A wake for
    // POLLOUT alone cancels the read, and the next call's flush sends the rest.
    if (ready > 0 && (watched[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
        if (wl_display_read_events(display) < 0) {
            wayland_connection_ended(connection, errno);
            return false;
        }
    } else {
        wl_display_cancel_read(display);
    }
    // A failure here does not return early, so a wake on the other descriptor is still reported;
    // the caller learns of the loss from lost.
    if (wl_display_dispatch_pending(display) < 0) {
        wayland_connection_ended(connection, errno);
    }
    return ready > 0 && (watched[1].revents & POLLIN) != 0;
}

bool wayland_serve_until(WaylandConnection& connection, const bool& done) noexcept
{
    return wayland_serve_until(
        connection, done, std::chrono::steady_clock::now() + std::chrono::seconds(answer_bound_s));
}

bool wayland_serve_until(WaylandConnection& connection, const bool& done,
                         std::chrono::steady_clock::time_point deadline) noexcept
{
    using Clock = std::chrono::steady_clock;
    // Testing done first lets an answer count even if the connection ended or the deadline passed
    // in the same round.
    while (!done) {
        // Recomputed each round, since unrelated events also end a wait. Rounding up keeps 0.4 ms
        // as 1; truncated to 0 it would count as expired too early.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (connection.lost != nullptr) {
            return false;
        }
        if (left <= 0) {
            fell_silent.store(true, std::memory_order_relaxed);
            return false;
        }
        wayland_serve(connection, -1, static_cast<int>(left), &done);
    }
    return true;
}

namespace {

void synced(void* data, wl_callback* callback, std::uint32_t)
{
    wl_callback_destroy(callback);
    *static_cast<bool*>(data) = true;
}

constexpr wl_callback_listener sync_listener = {synced};

}  // namespace

bool wayland_compositor_fell_silent() noexcept
{
    return fell_silent.load(std::memory_order_relaxed);
}

bool wayland_roundtrip(WaylandConnection& connection) noexcept
{
    if (connection.lost != nullptr) {
        return false;
    }
    wl_callback* callback = wl_display_sync(connection.display);
    if (callback == nullptr) {
        // A null callback is recorded as out of memory unless the display has noted another error.
        wayland_connection_ended(connection, ENOMEM);
        return false;
    }
    bool done = false;
    wl_callback_add_listener(callback, &sync_listener, &done);
    if (!wayland_serve_until(connection, done)) {
        // The callback still holds the address of this local, so it must be destroyed before
        // returning, or a later dispatch would write to a dead stack frame. Once synced has run,
        // it has already destroyed the callback itself.
        if (!done) {
            wl_callback_destroy(callback);
        }
        return false;
    }
    return true;
}

}  // namespace bgi::backend
