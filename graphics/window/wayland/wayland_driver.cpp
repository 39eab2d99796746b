// The window on a Wayland compositor, natively: the picture is a wl_shm buffer (wayland_shm) on
// an xdg_toplevel. Where the compositor offers to draw the window's frame (xdg-decoration) and
// agrees to, it frames the window; everywhere else the layer draws its own frame (wayland_frame)
// into the same buffers, around the picture: one surface, one commit a present, and the frame
// at the output's scale exactly as the picture is. No toolkit is loaded for it.
//
// The window is fixed at its size: min = max size, so tiling compositors float it, and the frame
// offers no maximise button. A compositor that maximises the window once it is shown (a key
// binding) is asked at once to take that back; one that forces fullscreen or maximised from the
// start (a kiosk) gets the picture whole at its size, centred on black, under the title bar when
// maximised (so the window keeps its buttons), alone when fullscreen. The buffer follows the
// scale of the outputs the window is on, so the picture stays crisp on HiDPI screens.
//
// Each present is one commit, paced by frame callbacks; the window thread otherwise blocks in
// poll() on the display and the wake.
#include <unistd.h>
#include "window/wayland/wayland_client.h"  // before any protocol header

#include <cstdint>

#include "palette.h"
#include "platform/messages.h"
#include "platform/system_words.h"
#include "window/event_wake.h"
#include "window/wayland/wayland_box.h"
#include "window/wayland/wayland_window.h"

namespace bgi::backend::wayland {

// The outputs' refresh rates are not asked for: frame callbacks pace the real rate.
constexpr int frame_ms = 16;

WaylandWindow state;

// ---- Opening ----

// Leaves nothing of a failed open behind; `failure` says why already.
bool fail() noexcept
{
    if (state.in_flight != nullptr) {
        wl_callback_destroy(state.in_flight);
    }
    destroy_toplevel();
    destroy_surface();
    wayland_buffers_destroy(state.buffers);
    std::free(state.picture);
    wayland_release_globals(state.globals);
    state.wake.close();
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

// Makes the toplevel and waits, within answer_bound_s, for its first configure, which says which
// frame the window has. False with the reason.
bool make_window(const WindowRequest& request, platform::Failure& failure) noexcept
{
    if (!make_surface(failure) || !make_toplevel(request, failure)) {
        return false;
    }
    if (!wayland_serve_until(state.connection, state.configured) || connection_failed()) {
        if (connection_failed()) {
            return failure.set("%s", state.connection.opening_reason.text());
        }
        static_assert(answer_bound_s == 5, "the message says 5 seconds");
        return failure.set(message::wayland_unconfigured, wayland_compositor_shown_name());
    }
    return true;
}

// Everything that can fail happens here, up to the compositor's first configure, so that
// reveal() has only to commit the first picture: a failure is one of opening the window.
bool wayland_open(const WindowRequest& request, const HostCalls& host, Opened& opened,
                  platform::Failure& failure) noexcept
{
    state.host = host;
    state.connection.display = wayland_connect(failure);
    if (state.connection.display == nullptr ||
        !wayland_bind_globals(state.connection, state.globals, failure)) {
        return fail();
    }
    state.globals.output_changed = output_changed;
    if (!state.wake.open(failure)) {
        return fail();
    }
    // The compositor ignores XRGB8888's top byte, but screenshot tools read the screen back
    // as ARGB: an opaque top byte keeps the picture visible to them.
    for (std::size_t i = 0; i < palette.size(); ++i) {
        opened.colors[i] = 0xff000000u | static_cast<std::uint32_t>(palette[i].r) << 16 |
                           static_cast<std::uint32_t>(palette[i].g) << 8 | palette[i].b;
    }
    state.black = opened.colors[0];
    state.picture_width = request.width;
    state.picture_height = request.height;
    try {
        // The title is converted into a string of its own, as long as the program's title.
        const std::string title = frame_title(request.title);
        std::snprintf(state.title, sizeof state.title, "%s", title.c_str());
    } catch (const std::bad_alloc&) {
        failure.set(message::window_not_made, platform::system_words(ENOMEM).text);
        return fail();
    }
    if (!make_window(request, failure)) {
        return fail();
    }
    // The buffers for the frame and state the first configure gave.
    if (!remake_buffers(&failure) && !(state.buffers.geometry == wanted_geometry())) {
        return fail();
    }
    update_look();
    opened.frame_ms = frame_ms;
    return true;
}

// The picture at the window's size, whatever the scale or the state: its place in the first
// buffer, or the picture the buffers are drawn from as each commit goes out.
Framebuffer wayland_framebuffer() noexcept
{
    if (direct()) {
        return {picture_in_buffer(),
                static_cast<std::ptrdiff_t>(state.buffers.geometry.buffer_width) * 4};
    }
    return {state.picture, static_cast<std::ptrdiff_t>(state.picture_width) * 4};
}

// The last commit's frame is done, and a buffer is free to draw the next into (at scale 1 the
// one buffer, which the compositor copies from; scaled, the other of the two).
bool wayland_ready() noexcept
{
    if (!state.configured || !state.revealed || state.in_flight != nullptr) {
        return false;
    }
    if (direct() || state.shown < 0) {
        return true;
    }
    return !state.buffers.buffers[state.shown].held || !state.buffers.buffers[1 - state.shown].held;
}

void wayland_reveal() noexcept
{
    // The window was configured in open(): the first commit shows the picture as the host has
    // drawn it, in its frame. A failure to send it is the connection's end, which the next
    // wait() reports.
    state.revealed = true;
    change_everywhere();
    commit_drawn(false);
    if (wl_display_flush(state.connection.display) < 0 && errno != EAGAIN && errno != EINTR) {
        wayland_connection_ended(state.connection, errno);
    }
}

Events wayland_wait(int timeout_ms) noexcept
{
    Events events;
    if (wayland_serve(state.connection, state.wake.fd, timeout_ms, &state.report)) {
        events.wake = state.wake.take();
    }
    events.close = state.close;
    state.close = false;
    events.ready = state.became_ready;
    state.became_ready = false;
    state.report = false;
    events.lost = state.connection.lost;
    return events;
}

bool wayland_post_wake() noexcept
{
    return state.wake.post();
}

void wayland_show(const Rect* rects, std::size_t count) noexcept
{
    note_changed(rects, count);
    commit_drawn(false);
}

bool wayland_show_box(const char* message) noexcept
{
    // Without a seat nobody could dismiss the box, and the program would wait for ever.
    if (state.connection.lost != nullptr || state.globals.seat.seat == nullptr) {
        return false;
    }
    for (;;) {
        // The window keeps answering the compositor while the box is up (pings, frame
        // callbacks, its own frame's buttons).
        switch (wayland_box_run(state.connection, state.globals, state.toplevel, message,
                                &state.close)) {
            case WaylandBoxEnd::dismissed:
                return true;
            case WaylandBoxEnd::failed:
                return false;
            case WaylandBoxEnd::stopped:
                break;
        }
        // A close request while the box is up is acted on at once; the box went with it.
        state.close = false;
        state.host.close_requested();
        // The program keeps its window: the box it was showing is shown again.
    }
}

bool wayland_show_box_without_window(const char* message) noexcept
{
    return wayland_box_alone(message);
}

}  // namespace bgi::backend::wayland

namespace bgi::backend {

extern const Driver wayland_driver;
const Driver wayland_driver = {
    .name = "wayland",
    .open = wayland::wayland_open,
    .reveal = wayland::wayland_reveal,
    .wait = wayland::wayland_wait,
    .post_wake = wayland::wayland_post_wake,
    .framebuffer = wayland::wayland_framebuffer,
    .ready = wayland::wayland_ready,
    .show = wayland::wayland_show,
    .show_box = wayland::wayland_show_box,
    .show_box_without_window = wayland::wayland_show_box_without_window,
};

}  // namespace bgi::backend
