// The window on a Wayland compositor, natively: the picture is a wl_shm buffer (wayland_shm)
// in a libdecor frame, which asks for the compositor's decorations where it offers them and
// draws its own otherwise. The window is fixed at its size: min = max content size, so tiling
// compositors float it, and neither the resize capability (which in libdecor 0.1 also takes
// maximise away) nor fullscreen. Each present is one commit, paced by frame callbacks; the
// window thread otherwise blocks in poll() on the display and the wake.
#include <libdecor.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "app_id.h"
#include "palette.h"
#include "window/backend.h"
#include "window/desktop_session.h"
#include "window/wayland/wayland_box.h"
#include "window/wayland/wayland_connection.h"
#include "window/wayland/wayland_registry.h"
#include "window/wayland/wayland_shm.h"

namespace bgi::backend {

namespace {

// Wayland does not say the refresh rate without wl_output; frame callbacks pace the real rate.
constexpr int frame_ms = 16;

// The window thread's state. It uses it until the process ends, even while exit() runs on
// another thread, so it has no destructor. The wake descriptor is read by any thread once the
// window is open.
struct WaylandWindow {
    WaylandConnection connection;
    WaylandGlobals globals;
    int wake_fd = -1;
    WaylandBuffers buffers;
    wl_surface* surface = nullptr;
    libdecor* decor = nullptr;
    libdecor_frame* frame = nullptr;
    int width = 0;
    int height = 0;

    bool configured = false;           // the compositor's first configure was answered
    wl_callback* in_flight = nullptr;  // the last commit's frame callback, until it is done
    int shown = -1;                    // the buffer attached last
    int drawing = -1;                  // the buffer the next commit attaches, being drawn
    static constexpr std::size_t max_changed = 64;
    Rect changed[max_changed] = {};  // what the next commit changes
    std::size_t changed_count = 0;
    bool changed_everywhere = false;

    bool close = false;  // what the next wayland_wait() reports, with the connection's end
};

WaylandWindow state;
static_assert(std::is_trivially_destructible_v<WaylandWindow>,
              "the window thread may use its state while exit() runs");

void frame_done(void*, wl_callback* callback, std::uint32_t);
constexpr wl_callback_listener frame_listener = {frame_done};

// Commits the picture drawn since the last commit, unless a commit is still in flight or the
// compositor has not configured the window yet. True when it committed.
bool commit_drawn() noexcept
{
    if (!state.configured || state.in_flight != nullptr || state.drawing < 0 ||
        (state.changed_count == 0 && !state.changed_everywhere)) {
        return false;
    }
    WaylandBuffer& buffer = state.buffers.buffers[state.drawing];
    wl_surface_attach(state.surface, buffer.buffer, 0, 0);
    const auto damage = [](const Rect& rect) {
        if (state.globals.compositor_version >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
            wl_surface_damage_buffer(state.surface, rect.x, rect.y, rect.w, rect.h);
        } else {
            wl_surface_damage(state.surface, rect.x, rect.y, rect.w, rect.h);
        }
    };
    if (state.changed_everywhere) {
        damage(Rect{0, 0, state.width, state.height});
    } else {
        for (std::size_t i = 0; i < state.changed_count; ++i) {
            damage(state.changed[i]);
        }
    }
    state.in_flight = wl_surface_frame(state.surface);
    if (state.in_flight != nullptr) {
        wl_callback_add_listener(state.in_flight, &frame_listener, nullptr);
    }
    wl_surface_commit(state.surface);
    wayland_buffers_attached(state.buffers, state.drawing, state.changed, state.changed_count,
                             state.changed_everywhere);
    state.shown = state.drawing;
    state.drawing = -1;
    state.changed_count = 0;
    state.changed_everywhere = false;
    return true;
}

void frame_done(void*, wl_callback* callback, std::uint32_t)
{
    wl_callback_destroy(callback);
    state.in_flight = nullptr;
    commit_drawn();
}

void note_changed(const Rect* rects, std::size_t count) noexcept
{
    if (state.changed_everywhere) {
        return;
    }
    if (state.changed_count + count > WaylandWindow::max_changed) {
        state.changed_everywhere = true;
        state.changed_count = 0;
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        state.changed[state.changed_count++] = rects[i];
    }
}

void decor_error(libdecor*, libdecor_error, const char* message)
{
    std::snprintf(state.connection.lost_reason, sizeof state.connection.lost_reason,
                  "The window's decorations failed: %s", message);
    state.connection.lost = state.connection.lost_reason;
}

// libdecor's listener tables end in reserved entries, left empty.
libdecor_interface decor_interface = [] {
    libdecor_interface listener{};
    listener.error = decor_error;
    return listener;
}();

void frame_configure(libdecor_frame* frame, libdecor_configuration* configuration, void*)
{
    // The window keeps its size whatever the compositor suggests.
    libdecor_state* fixed = libdecor_state_new(state.width, state.height);
    libdecor_frame_commit(frame, fixed, configuration);
    libdecor_state_free(fixed);
    state.configured = true;
    if (!commit_drawn()) {
        wl_surface_commit(state.surface);
    }
}

void frame_close(libdecor_frame*, void*)
{
    state.close = true;
}

void frame_commit(libdecor_frame*, void*)
{
    wl_surface_commit(state.surface);
}

void frame_dismiss_popup(libdecor_frame*, const char*, void*) {}

libdecor_frame_interface frame_interface = [] {
    libdecor_frame_interface listener{};
    listener.configure = frame_configure;
    listener.close = frame_close;
    listener.commit = frame_commit;
    listener.dismiss_popup = frame_dismiss_popup;
    return listener;
}();

bool fail(const std::string& reason, std::string& error) noexcept
{
    error = reason;
    if (state.frame != nullptr) {
        libdecor_frame_unref(state.frame);
    }
    if (state.decor != nullptr) {
        libdecor_unref(state.decor);
    }
    if (state.surface != nullptr) {
        wl_surface_destroy(state.surface);
    }
    wayland_buffers_destroy(state.buffers);
    wayland_release_globals(state.globals);
    if (state.wake_fd >= 0) {
        close(state.wake_fd);
    }
    if (state.connection.display != nullptr) {
        wl_display_disconnect(state.connection.display);
    }
    state = {};
    return false;
}

bool wayland_open(const WindowRequest& request, const HostCalls&, Opened& opened,
                  std::string& error) noexcept
{
    state.connection.display = wl_display_connect(nullptr);
    if (state.connection.display == nullptr) {
        const int why = errno;
        return fail("Cannot connect to the Wayland compositor \"" + wayland_compositor_name() +
                        "\": " + std::strerror(why) + ".",
                    error);
    }
    std::string reason;
    if (!wayland_bind_globals(state.connection.display, state.globals, reason)) {
        return fail(reason, error);
    }
    state.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state.wake_fd < 0) {
        return fail(
            std::string("The window's wake-up could not be made: ") + std::strerror(errno) + ".",
            error);
    }
    state.width = request.width;
    state.height = request.height;
    if (!wayland_buffers_create(state.buffers, state.globals.shm, request.width, request.height,
                                reason)) {
        return fail(reason, error);
    }
    state.surface = wl_compositor_create_surface(state.globals.compositor);
    state.decor = state.surface != nullptr
                      ? libdecor_new(state.connection.display, &decor_interface)
                      : nullptr;
    state.frame = state.decor != nullptr
                      ? libdecor_decorate(state.decor, state.surface, &frame_interface, nullptr)
                      : nullptr;
    if (state.frame == nullptr) {
        return fail("The window's frame could not be made (libdecor).", error);
    }
    libdecor_frame_set_app_id(state.frame, app_id);
    libdecor_frame_set_title(state.frame, request.title.c_str());
    libdecor_frame_unset_capabilities(
        state.frame,
        static_cast<libdecor_capabilities>(LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_FULLSCREEN));
    libdecor_frame_set_min_content_size(state.frame, request.width, request.height);
    libdecor_frame_set_max_content_size(state.frame, request.width, request.height);
    // The compositor ignores XRGB8888's top byte, but screenshot tools read the screen back as
    // ARGB: an opaque top byte keeps the picture visible to them.
    for (std::size_t i = 0; i < palette.size(); ++i) {
        opened.colors[i] = 0xff000000u | static_cast<std::uint32_t>(palette[i].r) << 16 |
                           static_cast<std::uint32_t>(palette[i].g) << 8 | palette[i].b;
    }
    opened.frame_ms = frame_ms;
    return true;
}

const char* wayland_declines() noexcept
{
    switch (desktop_session()) {
        case DesktopSession::wayland:
            return nullptr;
        case DesktopSession::x11:
            return "The session is X11's.";
        case DesktopSession::none:
            break;
    }
    return no_display_message;
}

// Nothing shows until the first commit, and a commit needs a buffer: the host draws the first.
bool wayland_show_black_until_drawn() noexcept
{
    return false;
}

Framebuffer wayland_framebuffer() noexcept
{
    if (state.drawing < 0) {
        state.drawing = wayland_buffers_take(state.buffers, state.shown);
        if (state.drawing < 0) {
            return {};
        }
    }
    return {state.buffers.buffers[state.drawing].pixels, wayland_buffers_pitch(state.buffers),
            state.width, state.height};
}

void wayland_reveal() noexcept
{
    // The first commit shows whatever the first buffer holds: black where nothing was drawn.
    if (state.drawing < 0 && state.shown < 0) {
        state.drawing = wayland_buffers_take(state.buffers, state.shown);
    }
    state.changed_everywhere = true;
    libdecor_frame_map(state.frame);
    while (state.shown < 0 && state.connection.lost == nullptr) {
        if (wl_display_dispatch(state.connection.display) < 0) {
            wayland_connection_ended(state.connection);
        }
    }
}

Events wayland_wait(int timeout_ms) noexcept
{
    Events events;
    if (wayland_serve(state.connection, state.wake_fd, timeout_ms, [] { return state.close; })) {
        std::uint64_t posts = 0;
        events.wake = read(state.wake_fd, &posts, sizeof posts) == sizeof posts;
    }
    events.close = state.close;
    state.close = false;
    events.lost = state.connection.lost;
    return events;
}

bool wayland_post_wake() noexcept
{
    const std::uint64_t one = 1;
    return write(state.wake_fd, &one, sizeof one) == sizeof one;
}

void wayland_show(const Rect* rects, std::size_t count) noexcept
{
    if (state.drawing < 0) {
        return;
    }
    note_changed(rects, count);
    commit_drawn();
}

void wayland_show_all() noexcept
{
    // The compositor keeps what was committed: only a newly drawn picture needs a commit.
    if (state.drawing < 0) {
        return;
    }
    state.changed_everywhere = true;
    state.changed_count = 0;
    commit_drawn();
}

bool wayland_show_box(const char* message) noexcept
{
    // Without a seat nobody could dismiss the box, and the program would wait for ever.
    if (state.connection.lost != nullptr || !state.globals.has_seat) {
        return false;
    }
    pid_t pid = 0;
    int pidfd = -1;
    if (!wayland_box_start(message, pid, pidfd)) {
        return false;
    }
    // The window keeps answering the compositor while the box is up (pings, frame callbacks);
    // a close asked for meanwhile is reported by the next wayland_wait(). Where the system gives no
    // descriptor for the box, waiting for it is all there is.
    if (pidfd >= 0) {
        while (state.connection.lost == nullptr &&
               !wayland_serve(state.connection, pidfd, -1, [] { return false; })) {
        }
    }
    return wayland_box_finish(pid, pidfd);
}

bool wayland_show_box_without_window(const char* message) noexcept
{
    if (!wayland_compositor_can_show_box()) {
        return false;
    }
    pid_t pid = 0;
    int pidfd = -1;
    return wayland_box_start(message, pid, pidfd) && wayland_box_finish(pid, pidfd);
}

}  // namespace

extern const Driver wayland_driver;
const Driver wayland_driver = {
    .name = "wayland",
    .declines = wayland_declines,
    .open = wayland_open,
    .show_black_until_drawn = wayland_show_black_until_drawn,
    .reveal = wayland_reveal,
    .wait = wayland_wait,
    .post_wake = wayland_post_wake,
    .framebuffer = wayland_framebuffer,
    .show = wayland_show,
    .show_all = wayland_show_all,
    .show_box = wayland_show_box,
    .show_box_without_window = wayland_show_box_without_window,
};

}  // namespace bgi::backend
