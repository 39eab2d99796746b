/*
 * Binds the compositor's globals into a WaylandGlobals, keeps the outputs' scales up to date and
 * releases it all again. wayland_bind_globals adds the registry listener and waits; the callbacks
 * then run inside that wait and fill in the structure. The registry and output listeners keep its
 * address as their data, so it must stay in place until wayland_release_globals. Output events may
 * go on arriving after binding, and reach the window through output_changed. Where binding fails
 * after the registry was made, everything bound so far is released before the reason is returned.
 */
#include "window/wayland/wayland_registry.h"

#include "window/wayland/wayland_client.h"  // before any protocol header

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "fractional-scale-v1-client-protocol.h"
#include "platform/messages.h"
#include "platform/shown_text.h"
#include "platform/system_words.h"
#include "viewporter-client-protocol.h"
#include "window/desktop_session.h"
#include "window/wayland/wayland_connection.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace bgi::backend {

namespace {

// wl_surface.damage_buffer came with version 4; older compositors take surface damage, which is
// the same at scale 1. Version 6 tells the surface its preferred buffer scale, where libwayland's
// headers know that event.
#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
constexpr std::uint32_t newest_compositor_version = 6;
#else
constexpr std::uint32_t newest_compositor_version = 4;
#endif
// Version 5 is the newest whose events the listeners below all answer.
constexpr std::uint32_t newest_wm_base_version = 5;
// The scale came with version 2; version 3 lets an output go with a release.
constexpr std::uint32_t oldest_output_version = 2;
constexpr std::uint32_t newest_output_version = 3;

void pinged(void*, xdg_wm_base* wm_base, std::uint32_t serial)
{
    // The pong must carry the ping's own serial; a compositor may treat a client that does not
    // answer as hung.
    xdg_wm_base_pong(wm_base, serial);
}

constexpr xdg_wm_base_listener wm_base_listener = {pinged};

// The pointer leads into the outputs array, where global_remove moves entries, so it must not be
// kept across events.
WaylandOutput* find_output(WaylandGlobals& globals, const wl_output* output) noexcept
{
    for (std::size_t i = 0; i < globals.output_count; ++i) {
        if (globals.outputs[i].output == output) {
            return &globals.outputs[i];
        }
    }
    return nullptr;
}

// Nothing here is needed, but libwayland aborts the program when an event arrives for a null
// listener entry, so the unused events have empty handlers.
void output_geometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                     std::int32_t, const char*, const char*, std::int32_t)
{
}

void output_mode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}

// Output properties take effect together at this event. A scale of 2 waits in pending_scale and
// becomes current here, with one call to output_changed; an unchanged scale makes no call. The
// false tells the callback that the output stays.
void output_done(void* data, wl_output* output)
{
    auto& globals = *static_cast<WaylandGlobals*>(data);
    WaylandOutput* described = find_output(globals, output);
    if (described == nullptr || described->scale == described->pending_scale) {
        return;
    }
    described->scale = described->pending_scale;
    if (globals.output_changed != nullptr) {
        globals.output_changed(output, false);
    }
}

void output_scale(void* data, wl_output* output, std::int32_t scale)
{
    if (WaylandOutput* described = find_output(*static_cast<WaylandGlobals*>(data), output)) {
        // A scale of 0 or less counts as 1, so the scales kept here are at least 1.
        described->pending_scale = std::max(scale, 1);
    }
}

// Name and description events come with version 4 of wl_output, above the newest version bound
// here; the handlers only complete the table.
void output_name(void*, wl_output*, const char*) {}

void output_description(void*, wl_output*, const char*) {}

constexpr wl_output_listener output_listener = {output_geometry, output_mode, output_done,
                                                output_scale,    output_name, output_description};

void bind_output(WaylandGlobals& globals, wl_registry* registry, std::uint32_t name,
                 std::uint32_t version) noexcept
{
    // Scales up to the sixteenth output are followed; a window is rarely shown across more.
    if (version < oldest_output_version || globals.output_count == WaylandGlobals::max_outputs) {
        // An output skipped here is not in the list, and wayland_output_scale answers 1 for it.
        return;
    }
    auto* output = static_cast<wl_output*>(wl_registry_bind(
        registry, name, &wl_output_interface, std::min(version, newest_output_version)));
    if (output == nullptr) {
        return;
    }
    // The listener finds the entry again by its proxy through globals, not by a pointer to the
    // slot, since slots are reused.
    wl_output_add_listener(output, &output_listener, &globals);
    // Both scales start at 1, so the entry is usable before the output has described itself, and
    // an output that reports 1 causes no change.
    globals.outputs[globals.output_count++] = WaylandOutput{output, name, 1, 1};
}

void release_output(wl_output* output) noexcept
{
    // The release request tells the compositor that the output is no longer used; it does not
    // exist before version 3, where only the proxy on this side can be destroyed.
    if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
        wl_output_release(output);
    } else {
        wl_output_destroy(output);
    }
}

template <class Proxy>
Proxy* bind(wl_registry* registry, std::uint32_t name, const wl_interface& interface,
            std::uint32_t version) noexcept
{
    // The cast is unchecked: Proxy and interface have to name the same protocol object. The result
    // is null where the proxy could not be made.
    return static_cast<Proxy*>(wl_registry_bind(registry, name, &interface, version));
}

// Called once for each global, during the first round trip and again whenever one appears later.
// The first compositor, wl_shm and xdg_wm_base are used and repeats ignored, while outputs are
// collected up to the array's limit.
void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t version)
{
    auto& globals = *static_cast<WaylandGlobals*>(data);
    const auto is = [interface](const wl_interface& known) {
        return std::strcmp(interface, known.name) == 0;
    };
    if (is(wl_compositor_interface) && !globals.announced_compositor) {
        // Set apart from the pointer, so that wayland_bind_globals can tell a global the
        // compositor lacks from one whose proxy could not be made.
        globals.announced_compositor = true;
        // Binding above the announced version is a protocol error, and binding above the newest
        // known one could bring events that have no handler. An offer of 3 stays 3; a higher offer
        // than the limit is cut to it.
        globals.compositor_version = std::min(version, newest_compositor_version);
        globals.compositor = bind<wl_compositor>(registry, name, wl_compositor_interface,
                                                 globals.compositor_version);
    } else if (is(wl_shm_interface) && !globals.announced_shm) {
        globals.announced_shm = true;
        globals.shm = bind<wl_shm>(registry, name, wl_shm_interface, 1);
    } else if (is(xdg_wm_base_interface) && !globals.announced_wm_base) {
        globals.announced_wm_base = true;
        globals.wm_base_version = std::min(version, newest_wm_base_version);
        globals.wm_base =
            bind<xdg_wm_base>(registry, name, xdg_wm_base_interface, globals.wm_base_version);
        if (globals.wm_base != nullptr) {
            xdg_wm_base_add_listener(globals.wm_base, &wm_base_listener, nullptr);
        }
    } else if (is(wl_seat_interface) && globals.seat.seat == nullptr) {
        wayland_seat_bind(globals.seat, registry, name, version);
    } else if (is(zxdg_decoration_manager_v1_interface) && globals.decoration_manager == nullptr) {
        // This manager, the viewporter and the fractional scale manager are optional:
        // wayland_bind_globals does not check them, so their pointers may stay null.
        globals.decoration_manager = bind<zxdg_decoration_manager_v1>(
            registry, name, zxdg_decoration_manager_v1_interface, 1);
    } else if (is(wp_viewporter_interface) && globals.viewporter == nullptr) {
        globals.viewporter = bind<wp_viewporter>(registry, name, wp_viewporter_interface, 1);
    } else if (is(wp_fractional_scale_manager_v1_interface) &&
               globals.fractional_scale_manager == nullptr) {
        globals.fractional_scale_manager = bind<wp_fractional_scale_manager_v1>(
            registry, name, wp_fractional_scale_manager_v1_interface, 1);
    } else if (is(wl_output_interface)) {
        bind_output(globals, registry, name, version);
    }
}

// The name is the registry's number for the global. Only outputs are looked up by it; the removal
// of anything else matches no entry and changes nothing.
void global_remove(void* data, wl_registry*, std::uint32_t name)
{
    auto& globals = *static_cast<WaylandGlobals*>(data);
    for (std::size_t i = 0; i < globals.output_count; ++i) {
        if (globals.outputs[i].name == name) {
            wl_output* output = globals.outputs[i].output;
            if (globals.output_changed != nullptr) {
                // Called before the release, while the proxy is alive and still listed, so the
                // receiver can match it against outputs it remembers. The true says that the
                // output goes.
                globals.output_changed(output, true);
            }
            release_output(output);
            // The last entry fills the gap: removing the first of three moves the third to slot 0
            // and clears slot 2. The order of outputs therefore changes, and for the last entry
            // this is a copy onto itself.
            globals.outputs[i] = globals.outputs[--globals.output_count];
            globals.outputs[globals.output_count] = {};
            return;
        }
    }
}

constexpr wl_registry_listener registry_listener = {global, global_remove};

}  // namespace

const char* wayland_compositor_name() noexcept
{
    const char* name = session_variable("WAYLAND_DISPLAY");
    // The same default libwayland uses when the variable is not set.
    return name != nullptr ? name : "wayland-0";
}

bool wayland_bind_globals(WaylandConnection& connection, WaylandGlobals& globals,
                          platform::Failure& failure) noexcept
{
    // Whatever the structure held is overwritten, not released, so it must not own proxies from an
    // earlier call.
    globals = {};
    globals.registry = wl_display_get_registry(connection.display);
    if (globals.registry == nullptr) {
        return failure.set(message::window_not_made, platform::system_words(ENOMEM).text);
    }
    // Added before the first round trip, which is when the announcements are dispatched.
    wl_registry_add_listener(globals.registry, &registry_listener, &globals);
    // The outputs describe themselves once bound: a second round trip has their scales.
    const bool listed = wayland_roundtrip(connection) &&
                        (globals.output_count == 0 || wayland_roundtrip(connection));
    if (!listed) {
        wayland_release_globals(globals);
        // A lost connection has its own reason; otherwise the compositor did not answer within the
        // bound. The connection is separate from globals, so it can still be read after the
        // release.
        if (connection.lost != nullptr) {
            return failure.set("%s", connection.opening_reason.text());
        }
        static_assert(answer_bound_s == 5, "the message says 5 seconds");
        return failure.set(message::wayland_silent, wayland_compositor_shown_name());
    }
    // Each one the compositor lacks, named in the order they are listed here.
    const struct {
        bool offered;
        const char* what;
    } required[] = {
        {globals.announced_compositor, "surfaces (wl_compositor)"},
        {globals.announced_shm, "shared-memory buffers (wl_shm)"},
        {globals.announced_wm_base, "desktop windows (xdg_wm_base)"},
    };
    const char* missing[std::size(required)] = {};
    std::size_t missing_count = 0;
    for (const auto& global : required) {
        if (!global.offered) {
            missing[missing_count++] = global.what;
        }
    }
    if (missing_count > 0) {
        wayland_release_globals(globals);
        static_assert(std::size(required) == 3, "the list below names three at most");
        // Entries past missing_count are null and must not reach a text format, hence the tests.
        // With wl_shm and xdg_wm_base missing, the arguments are the first name, a comma, the
        // second name and two empty texts.
        return failure.set(message::wayland_missing_globals, wayland_compositor_shown_name(),
                           missing[0], missing_count > 1 ? ", " : "",
                           missing_count > 1 ? missing[1] : "", missing_count > 2 ? ", " : "",
                           missing_count > 2 ? missing[2] : "");
    }
    // Offered, but libwayland could not make the proxy to bind it with.
    if (globals.compositor == nullptr || globals.shm == nullptr || globals.wm_base == nullptr) {
        wayland_release_globals(globals);
        return failure.set(message::window_not_made, platform::system_words(ENOMEM).text);
    }
    return true;
}

const char* wayland_compositor_shown_name() noexcept
{
    // Once: the environment does not change while the program runs.
    static const platform::ShownText shown = platform::shown_text(wayland_compositor_name());
    return shown.text;
}

// Also serves a half-finished binding, since each pointer is tested. The display must still be
// connected, because the proxies belong to it and some of these calls send requests.
void wayland_release_globals(WaylandGlobals& globals) noexcept
{
    wayland_seat_release(globals.seat);
    for (std::size_t i = 0; i < globals.output_count; ++i) {
        release_output(globals.outputs[i].output);
    }
    if (globals.fractional_scale_manager != nullptr) {
        wp_fractional_scale_manager_v1_destroy(globals.fractional_scale_manager);
    }
    if (globals.viewporter != nullptr) {
        wp_viewporter_destroy(globals.viewporter);
    }
    if (globals.decoration_manager != nullptr) {
        zxdg_decoration_manager_v1_destroy(globals.decoration_manager);
    }
    if (globals.wm_base != nullptr) {
        // The protocol forbids this while xdg surfaces made from it are alive, so the window's own
        // must be destroyed earlier.
        xdg_wm_base_destroy(globals.wm_base);
    }
    if (globals.shm != nullptr) {
        wl_shm_destroy(globals.shm);
    }
    if (globals.compositor != nullptr) {
        wl_compositor_destroy(globals.compositor);
    }
    if (globals.registry != nullptr) {
        wl_registry_destroy(globals.registry);
    }
    // No pointer to a destroyed proxy is left behind, and the output count returns to its initial
    // value.
    globals = {};
}

int wayland_output_scale(const WaylandGlobals& globals, const wl_output* output) noexcept
{
    for (std::size_t i = 0; i < globals.output_count; ++i) {
        if (globals.outputs[i].output == output) {
            return globals.outputs[i].scale;
        }
    }
    // Also the answer for an output that was never bound or has been removed.
    return 1;
}

int wayland_largest_output_scale(const WaylandGlobals& globals) noexcept
{
    // With no outputs listed the result is 1; with scales 1 and 2 it is 2, which wanted_scale120
    // turns into 240.
    int largest = 1;
    for (std::size_t i = 0; i < globals.output_count; ++i) {
        largest = std::max(largest, globals.outputs[i].scale);
    }
    return largest;
}

}  // namespace bgi::backend
