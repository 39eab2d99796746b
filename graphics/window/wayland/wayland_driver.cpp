// The window on a Wayland compositor, natively: the picture is a wl_shm buffer (wayland_shm)
// in a libdecor frame, which asks for the compositor's decorations where it offers them and
// draws its own otherwise. The window is fixed at its size: min = max content size, so tiling
// compositors float it, and neither the resize capability (which in libdecor 0.1 also takes
// maximise away) nor fullscreen. Each present is one commit, paced by frame callbacks; the
// window thread otherwise blocks in poll() on the display and the wake.
#include <fcntl.h>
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
    HostCalls host;      // for a close request while a box is up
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

// libdecor 0.1 prints on stderr where it cannot load its plugin (a limit reached, say), and its
// plugin where it cannot make a buffer for the decorations; the layer reports failures itself.
// While the window opens, libdecor's work (loading the plugin, the first decorations) runs with
// stderr set aside on /dev/null: the thread that called initwindow, the only other one that
// writes there, waits meanwhile.
class StderrSetAside {
  public:
    StderrSetAside() = default;
    StderrSetAside(const StderrSetAside&) = delete;
    StderrSetAside& operator=(const StderrSetAside&) = delete;
    ~StderrSetAside() { restore(); }

    // False, with errno saying why, when the descriptors it takes could not be had.
    bool set_aside() noexcept
    {
        std::fflush(stderr);
        saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (saved_ < 0) {
            return false;
        }
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0) {
            const int why = errno;
            close(saved_);
            saved_ = -1;
            errno = why;
            return false;
        }
        dup2(null, STDERR_FILENO);
        close(null);
        return true;
    }

    void restore() noexcept
    {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }

  private:
    int saved_ = -1;
};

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

// Why the connection failed while the window was being made, where libwayland noted it.
bool connection_failed() noexcept
{
    if (state.connection.lost == nullptr && wl_display_get_error(state.connection.display) != 0) {
        wayland_connection_ended(state.connection, 0);
    }
    return state.connection.lost != nullptr;
}

// Everything that can fail happens here, up to the compositor's first configure, so that
// reveal() has only to commit the first picture: a failure is one of opening the window.
bool wayland_open(const WindowRequest& request, const HostCalls& host, Opened& opened,
                  std::string& error) noexcept
{
    std::string reason;
    state.host = host;
    state.connection.display = wayland_connect(reason);
    if (state.connection.display == nullptr) {
        return fail(reason, error);
    }
    if (!wayland_bind_globals(state.connection, state.globals, reason)) {
        return fail(reason, error);
    }
    state.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state.wake_fd < 0) {
        return fail("The window's wake-up could not be made: " + wayland_failure_words(errno) + ".",
                    error);
    }
    state.width = request.width;
    state.height = request.height;
    if (!wayland_buffers_create(state.buffers, state.connection.display, state.globals.shm,
                                request.width, request.height, reason)) {
        return fail(reason, error);
    }
    state.surface = wl_compositor_create_surface(state.globals.compositor);
    if (state.surface == nullptr) {
        return fail("The window could not be made: " + wayland_failure_words(ENOMEM) + ".", error);
    }
    StderrSetAside quiet;
    if (!quiet.set_aside()) {
        return fail("The window's frame could not be made: " + wayland_failure_words(errno) + ".",
                    error);
    }
    state.decor = libdecor_new(state.connection.display, &decor_interface);
    state.frame = state.decor != nullptr
                      ? libdecor_decorate(state.decor, state.surface, &frame_interface, nullptr)
                      : nullptr;
    if (connection_failed()) {
        return fail(state.connection.lost, error);
    }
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
    // The frame is mapped now, but nothing shows until reveal() commits a buffer.
    libdecor_frame_map(state.frame);
    if (!wayland_serve_until(state.connection, state.configured)) {
        if (connection_failed()) {
            return fail(state.connection.lost, error);
        }
        return fail("The Wayland compositor \"" + wayland_compositor_name() +
                        "\" did not configure the window within " + std::to_string(answer_bound_s) +
                        " seconds.",
                    error);
    }
    if (connection_failed()) {
        return fail(state.connection.lost, error);
    }
    quiet.restore();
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
    // The window was configured in open(): the first commit shows whatever the first buffer
    // holds, black where nothing was drawn. A failure to send it is the connection's end, which
    // the next wait() reports.
    if (state.drawing < 0 && state.shown < 0) {
        state.drawing = wayland_buffers_take(state.buffers, state.shown);
    }
    state.changed_everywhere = true;
    commit_drawn();
    if (wl_display_flush(state.connection.display) < 0 && errno != EAGAIN) {
        wayland_connection_ended(state.connection, errno);
    }
}

Events wayland_wait(int timeout_ms) noexcept
{
    Events events;
    if (wayland_serve(state.connection, state.wake_fd, timeout_ms, &state.close)) {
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
    for (;;) {
        if (write(state.wake_fd, &one, sizeof one) == sizeof one) {
            return true;
        }
        if (errno != EINTR) {
            // A full counter holds wakes the window thread has not read yet: this one is among
            // them.
            return errno == EAGAIN;
        }
    }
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
    for (;;) {
        WaylandBox box;
        if (!wayland_box_start(message, box)) {
            return false;
        }
        // The window keeps answering the compositor while the box is up (pings, frame
        // callbacks). Where the system gives no descriptor for the box, it is looked at now and
        // then.
        bool dismissed = false;
        bool ended = false;
        while (!(ended = wayland_box_ended(box, dismissed)) && !state.close) {
            if (state.connection.lost != nullptr) {
                return wayland_box_finish(box);
            }
            wayland_serve(state.connection, box.pidfd, box.pidfd >= 0 ? -1 : 100, &state.close);
        }
        if (ended) {
            return dismissed;  // a close request with it is reported by the next wait()
        }
        // A close request while the box is up is acted on at once. The box goes first: it
        // belongs to the window, and would otherwise stay on the desktop after the program has
        // ended, as no box of the program does on other systems.
        state.close = false;
        wayland_box_withdraw(box);
        state.host.close_requested();
        // The program keeps its window: the box it was showing is shown again.
        wayland_box_finish(box);
    }
}

bool wayland_show_box_without_window(const char* message) noexcept
{
    if (!wayland_compositor_can_show_box()) {
        return false;
    }
    WaylandBox box;
    return wayland_box_start(message, box) && wayland_box_finish(box);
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
