// Watches one run on an X display from outside, as a user sees it: when the window titled
// "Windows BGI" becomes viewable, and when its finished picture is on screen.
//   x11_watch
// It connects to $DISPLAY and prints "ready" on a line of its own once it listens to the root
// window, so that the run can start. It takes the first top-level window of that title (the
// client's own window, under the window manager's frame), creates a DAMAGE object on it and stamps
// each damage event as it arrives. 2.5 s after the window was created, when the picture is long
// finished, it reads the window's contents once (GetImage); the finished picture was on screen
// with the last damage event the server sent before that read. It ends when the window is
// destroyed, with one line:
//   CREATED_NS VIEWABLE_NS FINISHED_NS DAMAGE_EVENTS LATE_EVENTS PICTURE
// the times in CLOCK_MONOTONIC nanoseconds as the events reached the watcher (FINISHED_NS is 0
// when nothing was drawn before the read), LATE_EVENTS the damage events after the read (any
// means the picture was not yet final at the read), PICTURE a hash of the pixels read. Status 1,
// with the reason on standard error, when the display fails, the window never comes or never
// goes (20 s), or DAMAGE is missing. bench/whole_run.sh runs it beside each run on X11.
#include <poll.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace {

constexpr std::string_view title = "Windows BGI";
constexpr std::int64_t read_after_ns = 2'500'000'000;
constexpr std::int64_t bound_ns = 20'000'000'000;

struct Free {
    void operator()(void* reply) const noexcept { std::free(reply); }
};
template <typename Reply>
using Owned = std::unique_ptr<Reply, Free>;

std::int64_t monotonic_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// What the watcher has seen of the window.
struct Watched {
    xcb_window_t window = XCB_WINDOW_NONE;
    std::int64_t created_ns = 0;
    std::int64_t viewable_ns = 0;
    std::int64_t last_damage_ns = 0;
    long damage_events = 0;
    long late_events = 0;
    bool read = false;
    std::uint32_t read_sequence = 0;
    std::uint64_t picture = 0;
};

bool titled(xcb_connection_t* connection, xcb_window_t window)
{
    Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
        nullptr));
    if (!reply || reply->format != 8) {
        return false;
    }
    const std::string_view name(
        static_cast<const char*>(xcb_get_property_value(reply.get())),
        static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    return name == title;
}

bool viewable(xcb_connection_t* connection, xcb_window_t window)
{
    Owned<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

// FNV-1a over the pixels' colour bits, for 32-bit pixels of depth 24 (the pad byte is left out)
// and over every byte otherwise.
std::uint64_t hash(const xcb_get_image_reply_t* image)
{
    const auto* bytes = xcb_get_image_data(image);
    const int length = xcb_get_image_data_length(image);
    std::uint64_t h = 0xcbf29ce484222325;
    for (int i = 0; i < length; ++i) {
        if (image->depth == 24 && i % 4 == 3) {
            continue;
        }
        h = (h ^ bytes[i]) * 0x100000001b3;
    }
    return h;
}

// Reads the window's contents, and marks which damage events came before the read: the server
// handles requests in order, so an event stamped with an earlier request's sequence number was
// sent before it read the window.
bool read_picture(xcb_connection_t* connection, Watched& watched)
{
    Owned<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, watched.window), nullptr));
    if (!geometry) {
        std::fprintf(stderr, "x11_watch: the window went before its picture was read\n");
        return false;
    }
    const auto cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, watched.window, 0, 0,
                                      geometry->width, geometry->height, ~0u);
    watched.read_sequence = cookie.sequence;
    Owned<xcb_get_image_reply_t> image(xcb_get_image_reply(connection, cookie, nullptr));
    if (!image) {
        std::fprintf(stderr, "x11_watch: the window's contents could not be read\n");
        return false;
    }
    watched.picture = hash(image.get());
    watched.read = true;
    return true;
}

}  // namespace

int main(int argc, char**)
{
    if (argc != 1) {
        std::fprintf(stderr, "usage: x11_watch\n");
        return 2;
    }
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "x11_watch: cannot connect to the X server\n");
        return 1;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen_number; ++i) {
        xcb_screen_next(&screens);
    }
    const xcb_window_t root = screens.data->root;
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection, &xcb_damage_id);
    if (damage == nullptr || damage->present == 0) {
        std::fprintf(stderr, "x11_watch: the X server lacks DAMAGE\n");
        return 1;
    }
    // The extension answers nothing before its version is asked.
    Owned<xcb_damage_query_version_reply_t> version(xcb_damage_query_version_reply(
        connection, xcb_damage_query_version(connection, 1, 1), nullptr));
    if (!version) {
        std::fprintf(stderr, "x11_watch: the X server's DAMAGE does not answer\n");
        return 1;
    }
    const auto damage_notify = static_cast<std::uint8_t>(damage->first_event + XCB_DAMAGE_NOTIFY);
    const std::uint32_t root_events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    Owned<xcb_generic_error_t> refused(xcb_request_check(
        connection,
        xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &root_events)));
    if (refused) {
        std::fprintf(stderr, "x11_watch: cannot listen to the root window\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    Watched watched;
    std::unordered_map<xcb_window_t, std::int64_t> created_at;
    const std::int64_t end_ns = monotonic_ns() + bound_ns;
    // Takes `window` for the one watched when it carries the title, and makes it report its damage.
    const auto consider = [&](xcb_window_t window, std::int64_t now) {
        if (watched.window != XCB_WINDOW_NONE || !titled(connection, window)) {
            return;
        }
        watched.window = window;
        watched.created_ns = created_at[window];
        xcb_damage_create(connection, xcb_generate_id(connection), window,
                          XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        if (viewable(connection, window)) {
            watched.viewable_ns = now;
        }
    };
    for (;;) {
        // Every event of one wake-up is stamped with the moment the watcher woke to it.
        const std::int64_t now = monotonic_ns();
        while (xcb_generic_event_t* raw = xcb_poll_for_event(connection)) {
            const Owned<xcb_generic_event_t> event(raw);
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == 0) {
                // A window that went before it was asked about draws BadWindow: nothing to watch.
                continue;
            }
            if (type == damage_notify) {
                const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(raw);
                if (notify->drawable != watched.window) {
                    continue;
                }
                ++watched.damage_events;
                if (watched.read && event->full_sequence >= watched.read_sequence) {
                    ++watched.late_events;
                } else {
                    watched.last_damage_ns = now;
                }
            } else if (type == XCB_CREATE_NOTIFY) {
                const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(raw);
                if (created->override_redirect != 0 || created->parent != root ||
                    watched.window != XCB_WINDOW_NONE) {
                    continue;
                }
                // Its own map and destruction, and a title given after the create.
                created_at[created->window] = now;
                const std::uint32_t events =
                    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(connection, created->window, XCB_CW_EVENT_MASK,
                                             &events);
                consider(created->window, now);
            } else if (type == XCB_PROPERTY_NOTIFY) {
                const auto* changed = reinterpret_cast<const xcb_property_notify_event_t*>(raw);
                if (changed->atom == XCB_ATOM_WM_NAME && created_at.count(changed->window) != 0) {
                    consider(changed->window, now);
                }
            } else if (type == XCB_MAP_NOTIFY) {
                // The window's own map, or its frame's: viewable once both are mapped.
                if (watched.window != XCB_WINDOW_NONE && watched.viewable_ns == 0 &&
                    viewable(connection, watched.window)) {
                    watched.viewable_ns = now;
                }
            } else if (type == XCB_DESTROY_NOTIFY) {
                const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(raw);
                if (watched.window == XCB_WINDOW_NONE || destroyed->window != watched.window) {
                    continue;
                }
                if (!watched.read) {
                    std::fprintf(stderr,
                                 "x11_watch: the window went before its picture was read\n");
                    return 1;
                }
                std::printf("%lld %lld %lld %ld %ld %016llx\n",
                            static_cast<long long>(watched.created_ns),
                            static_cast<long long>(watched.viewable_ns),
                            static_cast<long long>(watched.last_damage_ns), watched.damage_events,
                            watched.late_events, static_cast<unsigned long long>(watched.picture));
                return 0;
            }
        }
        if (xcb_connection_has_error(connection) != 0) {
            std::fprintf(stderr, "x11_watch: the X server closed the connection\n");
            return 1;
        }
        if (now >= end_ns) {
            std::fprintf(stderr, watched.window == XCB_WINDOW_NONE
                                     ? "x11_watch: no window titled \"Windows BGI\" came in 20 s\n"
                                     : "x11_watch: the window did not go in 20 s\n");
            return 1;
        }
        std::int64_t wake_ns = end_ns;
        if (watched.window != XCB_WINDOW_NONE && !watched.read) {
            wake_ns = watched.created_ns + read_after_ns;
            if (wake_ns <= now) {
                if (!read_picture(connection, watched)) {
                    return 1;
                }
                continue;
            }
        }
        pollfd display = {xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&display, 1, static_cast<int>((wake_ns - now + 999'999) / 1'000'000));
    }
}
