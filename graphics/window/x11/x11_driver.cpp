// The window on an X server, spoken natively over xcb: a window of a TrueColor visual, its
// framebuffer shared with the server through MIT-SHM where it can be (x11_image), the window
// manager told the window is fixed at its size and place (x11_window), and the "Error" box drawn
// by the layer itself (x11_box). The window thread blocks in poll() on the connection and the
// wake the drawing thread posts (event_wake); nothing of xcb ends the process, so every failure is
// the layer's to name.
#include <poll.h>
#include "window/x11/x11_xcb.h"  // libxcb, loaded when the session is X11

#include <chrono>
#include <cstring>
#include <type_traits>

#include "platform/failure.h"
#include "platform/messages.h"
#include "platform/poll_wait.h"
#include "window/backend.h"
#include "window/box_click.h"
#include "window/desktop_session.h"
#include "window/event_wake.h"
#include "window/x11/x11_box.h"
#include "window/x11/x11_connection.h"
#include "window/x11/x11_image.h"
#include "window/x11/x11_protocol.h"
#include "window/x11/x11_window.h"

namespace bgi::backend {

namespace {

// X does not say the display's refresh rate without RandR; presents are paced to a common one.
constexpr int frame_ms = 16;
// How long revealing the window waits for the window manager to map it. A window manager may be
// starting, busy or gone; the picture is drawn meanwhile and shown once the window is mapped.
constexpr auto map_bound = std::chrono::milliseconds(1000);

// The window thread's state. It uses it until the process ends, even while exit() runs on
// another thread, so it has no destructor. The wake descriptor is read by any thread once the
// window is open.
struct X11Window {
    X11Connection x;
    X11Atoms atoms;
    xcb_window_t window = XCB_NONE;
    xcb_gcontext_t gc = 0;
    X11Image image;
    EventWake wake;
    HostCalls host;
    bool mapped = false;
    Events pending;          // seen outside wait() (while revealing, under a box), reported by it
    platform::Failure lost;  // what the user is told of a protocol error
    platform::Failure destroyed;  // of the window destroyed by another program
    platform::Failure broken;     // of the connection broken
};

X11Window state;
static_assert(std::is_trivially_destructible_v<X11Window>,
              "the window thread may use its state while exit() runs");

// Leaves nothing of a failed open behind; `failure` says why already.
bool fail() noexcept
{
    if (state.x.connection != nullptr) {
        x11_image_destroy(state.image, state.x.connection);
        xcb_disconnect(state.x.connection);
    }
    state.wake.close();
    state = {};
    return false;
}

bool open_window(const WindowRequest& request, const HostCalls& host, Opened& opened,
                 platform::Failure& failure) noexcept;

bool x11_open(const WindowRequest& request, const HostCalls& host, Opened& opened,
              platform::Failure& failure) noexcept
{
    const char* display_name = session_variable("DISPLAY");
    // Opening is bounded as a whole: past the bound the socket is shut down under whichever
    // wait of libxcb's is going on, and the user is told the server did not answer.
    X11OpeningBound bound;
    if (!bound.start(failure)) {
        return false;
    }
    if (!x11_connect(display_name, bound, state.x, failure)) {
        return false;
    }
    if (!open_window(request, host, opened, failure)) {
        bound.finish();
        if (bound.expired()) {
            x11_not_answered(display_name, failure);
        }
        return fail();
    }
    bound.finish();
    if (bound.expired()) {
        x11_not_answered(display_name, failure);
        return fail();
    }
    return true;
}

// The window on the connection just made; false with why in `failure`, for fail() to clean up.
bool open_window(const WindowRequest& request, const HostCalls& host, Opened& opened,
                 platform::Failure& failure) noexcept
{
    X11Visual visual;
    if (!x11_choose_visual(state.x.screen, visual, failure) || !state.wake.open(failure) ||
        !x11_create_window(state.x.connection, state.x.screen, visual, request, state.window,
                           state.atoms, failure)) {
        return false;
    }
    state.gc = xcb_generate_id(state.x.connection);
    const std::uint32_t no_exposures = 0;
    xcb_create_gc(state.x.connection, state.gc, state.window, XCB_GC_GRAPHICS_EXPOSURES,
                  &no_exposures);
    if (!x11_image_create(state.image, state.x.connection, state.x.local, visual.depth,
                          request.width, request.height, failure)) {
        return false;
    }
    if (xcb_flush(state.x.connection) <= 0) {
        x11_connection_broken(xcb_connection_has_error(state.x.connection), true, failure);
        return false;
    }
    state.host = host;
    static_assert(sizeof opened.colors == sizeof visual.colors);
    std::memcpy(opened.colors, visual.colors, sizeof opened.colors);
    opened.frame_ms = frame_ms;
    opened.starts_black = true;  // the window's background pixel
    return true;
}

// Takes in one event of the window's; what the host must act on goes into `events`.
void handle(const xcb_generic_event_t* event, Events& events) noexcept
{
    if (x11_image_completed(state.image, event)) {
        events.ready = true;
        return;
    }
    switch (event->response_type & 0x7f) {
        case 0: {
            const auto* failed = reinterpret_cast<const xcb_generic_error_t*>(event);
            state.lost.set(message::window_system_error, x11_error_text(failed->error_code));
            events.lost = state.lost.text();
            break;
        }
        case XCB_EXPOSE:
            if (reinterpret_cast<const xcb_expose_event_t*>(event)->count == 0) {
                events.expose = true;
            }
            break;
        case XCB_BUTTON_PRESS: {
            // Only for a box that may follow: a click on the window does nothing else.
            const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event);
            if (press->detail == XCB_BUTTON_INDEX_1) {
                box_first_click(press->time);
            }
            break;
        }
        case XCB_MAP_NOTIFY:
            if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == state.window) {
                state.mapped = true;
            }
            break;
        case XCB_UNMAP_NOTIFY:
            if (reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == state.window) {
                state.mapped = false;
            }
            break;
        case XCB_DESTROY_NOTIFY:
            if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window ==
                state.window) {
                state.destroyed.set(message::window_system_error,
                                    "BadWindow (another program destroyed the window)");
                events.lost = state.destroyed.text();
            }
            break;
        case XCB_CLIENT_MESSAGE: {
            const auto& message = *reinterpret_cast<const xcb_client_message_event_t*>(event);
            switch (x11_protocol(message, state.atoms)) {
                case X11Protocol::delete_window:
                    events.close = true;
                    break;
                case X11Protocol::ping:
                    x11_answer_ping(state.x.connection, X11Errors::reported, state.x.screen->root,
                                    message);
                    break;
                case X11Protocol::none:
                    break;
            }
            break;
        }
        default:
            break;
    }
}

void merge(Events& into, const Events& from) noexcept
{
    into.wake = into.wake || from.wake;
    into.close = into.close || from.close;
    into.expose = into.expose || from.expose;
    into.ready = into.ready || from.ready;
    if (into.lost == nullptr) {
        into.lost = from.lost;
    }
}

bool reportable(const Events& events) noexcept
{
    return events.wake || events.close || events.expose || events.ready || events.lost != nullptr;
}

// Reads every event the connection holds; false once the connection has broken.
bool drain(Events& events) noexcept
{
    while (const X11Reply<xcb_generic_event_t> event{xcb_poll_for_event(state.x.connection)}) {
        handle(event.get(), events);
    }
    if (const int code = xcb_connection_has_error(state.x.connection); code != 0) {
        x11_connection_broken(code, false, state.broken);
        events.lost = state.broken.text();
        return false;
    }
    return true;
}

// Blocks until the connection or the wake has something, or timeout_ms pass (-1: no limit).
// True when the wake was posted.
bool block(int timeout_ms) noexcept
{
    pollfd watched[] = {{xcb_get_file_descriptor(state.x.connection), POLLIN, 0},
                        {state.wake.fd, POLLIN, 0}};
    const int ready = platform::poll_wait(watched, 2, timeout_ms);
    return ready > 0 && (watched[1].revents & POLLIN) != 0 && state.wake.take();
}

Events x11_wait(int timeout_ms) noexcept
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    Events events = state.pending;
    state.pending = {};
    for (;;) {
        const bool connected = drain(events);
        // What handling the events asked of the server (a ping's answer) goes out before any wait.
        xcb_flush(state.x.connection);
        if (!connected || reportable(events)) {
            return events;
        }
        int wait_ms = -1;
        if (timeout_ms >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return events;
            }
            wait_ms = static_cast<int>(left.count());
        }
        if (block(wait_ms)) {
            events.wake = true;
        }
    }
}

void x11_reveal() noexcept
{
    using Clock = std::chrono::steady_clock;
    xcb_map_window(state.x.connection, state.window);
    const auto deadline = Clock::now() + map_bound;
    while (!state.mapped) {
        xcb_flush(state.x.connection);
        const bool connected = drain(state.pending);
        xcb_flush(state.x.connection);
        if (!connected || state.pending.lost != nullptr || state.pending.close) {
            return;
        }
        if (state.mapped) {
            break;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            // A window manager that was not yet managing windows may have missed the first
            // request; a second one costs nothing where it is not needed. The picture goes on
            // being drawn, and shows when the window is mapped.
            xcb_map_window(state.x.connection, state.window);
            xcb_flush(state.x.connection);
            return;
        }
        if (block(static_cast<int>(left.count()))) {
            state.pending.wake = true;
        }
    }
}

bool x11_post_wake() noexcept
{
    return state.wake.post();
}

Framebuffer x11_framebuffer() noexcept
{
    return x11_image_framebuffer(state.image);
}

bool x11_ready() noexcept
{
    return x11_image_ready(state.image);
}

void x11_show(const Rect* rects, std::size_t count) noexcept
{
    x11_image_put(state.image, state.x.connection, state.window, state.gc, rects, count);
    xcb_flush(state.x.connection);
}

// Events of the window while a box is up: a close request is acted on at once, the window is
// repainted once the framebuffer is ready, and the rest waits for the next wait().
void event_under_box(const xcb_generic_event_t* event) noexcept
{
    Events events;
    handle(event, events);
    if (events.close && state.host.close_requested != nullptr) {
        state.host.close_requested();
        events.close = false;
    }
    merge(state.pending, events);
    if (state.pending.expose && x11_image_ready(state.image)) {
        const Rect all{0, 0, state.image.width, state.image.height};
        x11_show(&all, 1);
        state.pending.expose = false;
    }
}

bool x11_show_box(const char* message) noexcept
{
    if (state.x.connection == nullptr || xcb_connection_has_error(state.x.connection) != 0) {
        return false;
    }
    X11BoxOwner owner;
    owner.window = state.window;
    owner.other_event = event_under_box;
    return x11_box_show(state.x.connection, state.x.screen, owner, message);
}

bool x11_show_box_without_window(const char* message) noexcept
{
    return x11_box_show_alone(message);
}

}  // namespace

extern const Driver x11_driver;
const Driver x11_driver = {
    .name = "x11",
    .open = x11_open,
    .reveal = x11_reveal,
    .wait = x11_wait,
    .post_wake = x11_post_wake,
    .framebuffer = x11_framebuffer,
    .ready = x11_ready,
    .show = x11_show,
    .show_box = x11_show_box,
    .show_box_without_window = x11_show_box_without_window,
};

}  // namespace bgi::backend
