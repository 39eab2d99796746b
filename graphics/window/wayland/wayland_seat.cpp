/*
 * Turns the events of one wl_seat into calls on the handlers routed by surface. Binding adds a
 * listener whose capabilities event creates and drops the pointer and keyboard proxies. Enter
 * events record the focused surface, and the motion, button and key events, which name no surface,
 * rely on that record to find their handler in the route table. The listeners get the address of
 * the WaylandSeat as their data, so it must not move between wayland_seat_bind and
 * wayland_seat_release.
 */
#include "window/wayland/wayland_seat.h"

#include <unistd.h>
#include "window/wayland/wayland_client.h"  // before any protocol header

#include <algorithm>

namespace bgi::backend {

namespace {

// Version 5 is the newest whose events the listeners below all answer.
constexpr std::uint32_t newest_seat_version = 5;

// Null for no focus and for a surface nobody routed; the callers then drop the event. Null is
// answered before the search because a free slot also has a null surface.
const WaylandInputHandler* handler_of(const WaylandSeat& seat, const wl_surface* surface) noexcept
{
    if (surface == nullptr) {
        return nullptr;
    }
    for (const WaylandSeat::Route& route : seat.routes) {
        if (route.surface == surface) {
            return route.handler;
        }
    }
    return nullptr;
}

WaylandSeat& seat_of(void* data) noexcept
{
    return *static_cast<WaylandSeat*>(data);
}

// The focus is recorded whether or not the surface is routed. Coordinates are 24.8 fixed point,
// cut toward zero: 12.75 arrives as 3264 and is kept as 12.
void pointer_enter(void* data, wl_pointer*, std::uint32_t, wl_surface* surface, wl_fixed_t x,
                   wl_fixed_t y)
{
    WaylandSeat& seat = seat_of(data);
    seat.pointer_focus = surface;
    seat.pointer_x = wl_fixed_to_int(x);
    seat.pointer_y = wl_fixed_to_int(y);
}

void pointer_leave(void* data, wl_pointer*, std::uint32_t, wl_surface*)
{
    WaylandSeat& seat = seat_of(data);
    // Looked up before the focus is cleared, as the handler is found through it. After
    // wayland_seat_unroute the focus is null, so a late leave event calls nothing.
    const WaylandInputHandler* handler = handler_of(seat, seat.pointer_focus);
    seat.pointer_focus = nullptr;
    if (handler != nullptr && handler->pointer_left != nullptr) {
        handler->pointer_left(handler->context);
    }
}

void pointer_motion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y)
{
    WaylandSeat& seat = seat_of(data);
    seat.pointer_x = wl_fixed_to_int(x);
    seat.pointer_y = wl_fixed_to_int(y);
}

// The event has no position of its own: the handler gets the point of the last enter or motion.
void pointer_button(void* data, wl_pointer*, std::uint32_t serial, std::uint32_t time,
                    std::uint32_t button, std::uint32_t state)
{
    WaylandSeat& seat = seat_of(data);
    const WaylandInputHandler* handler = handler_of(seat, seat.pointer_focus);
    if (handler != nullptr && handler->button != nullptr) {
        handler->button(handler->context, serial, time, button,
                        state == WL_POINTER_BUTTON_STATE_PRESSED, seat.pointer_x, seat.pointer_y);
    }
}

// Empty, but needed: libwayland aborts the process when an event arrives whose listener entry is
// null.
void pointer_axis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void pointer_frame(void*, wl_pointer*) {}
void pointer_axis_source(void*, wl_pointer*, std::uint32_t) {}
void pointer_axis_stop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void pointer_axis_discrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

// The listener's later entries belong to versions the seat is not bound at.
const wl_pointer_listener pointer_listener = [] {
    // Filled by name, so newer protocol headers may add entries, which stay null.
    wl_pointer_listener listener{};
    listener.enter = pointer_enter;
    listener.leave = pointer_leave;
    listener.motion = pointer_motion;
    listener.button = pointer_button;
    listener.axis = pointer_axis;
    listener.frame = pointer_frame;
    listener.axis_source = pointer_axis_source;
    listener.axis_stop = pointer_axis_stop;
    listener.axis_discrete = pointer_axis_discrete;
    return listener;
}();

// The descriptor belongs to the receiver: left open, one would leak with each keymap.
void keyboard_keymap(void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t)
{
    // Keys are known by their codes: the keymap is not needed.
    close(fd);
}

void keyboard_enter(void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*)
{
    seat_of(data).keyboard_focus = surface;
}

void keyboard_leave(void* data, wl_keyboard*, std::uint32_t, wl_surface*)
{
    WaylandSeat& seat = seat_of(data);
    // As for the pointer, the handler is found before the focus it depends on is cleared.
    const WaylandInputHandler* handler = handler_of(seat, seat.keyboard_focus);
    seat.keyboard_focus = nullptr;
    if (handler != nullptr && handler->keyboard_left != nullptr) {
        handler->keyboard_left(handler->context);
    }
}

// The code goes on as it came, without a keymap's offset, to match the key constants in the
// header. Any state but pressed counts as released.
void keyboard_key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
                  std::uint32_t state)
{
    WaylandSeat& seat = seat_of(data);
    const WaylandInputHandler* handler = handler_of(seat, seat.keyboard_focus);
    if (handler != nullptr && handler->key != nullptr) {
        handler->key(handler->context, key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
    }
}

void keyboard_modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                        std::uint32_t, std::uint32_t)
{
}

void keyboard_repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

const wl_keyboard_listener keyboard_listener = [] {
    wl_keyboard_listener listener{};
    listener.keymap = keyboard_keymap;
    listener.enter = keyboard_enter;
    listener.leave = keyboard_leave;
    listener.key = keyboard_key;
    listener.modifiers = keyboard_modifiers;
    listener.repeat_info = keyboard_repeat_info;
    return listener;
}();

// The release request tells the compositor; before the version that has it, the proxy can only be
// destroyed on this side. Does no harm when there is no pointer, which seat_capabilities relies
// on.
void release_pointer(WaylandSeat& seat) noexcept
{
    if (seat.pointer != nullptr) {
        if (wl_pointer_get_version(seat.pointer) >= WL_POINTER_RELEASE_SINCE_VERSION) {
            wl_pointer_release(seat.pointer);
        } else {
            wl_pointer_destroy(seat.pointer);
        }
    }
    seat.pointer = nullptr;
    seat.pointer_focus = nullptr;
}

void release_keyboard(WaylandSeat& seat) noexcept
{
    if (seat.keyboard != nullptr) {
        if (wl_keyboard_get_version(seat.keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
            wl_keyboard_release(seat.keyboard);
        } else {
            wl_keyboard_destroy(seat.keyboard);
        }
    }
    seat.keyboard = nullptr;
    seat.keyboard_focus = nullptr;
}

// Each event gives the full set, not a change, so it is compared with the proxies held. With
// pointer 1 and keyboard 2, a first value of 3 creates both, a repeated 3 does nothing, and a
// following 2 releases the pointer and keeps the keyboard.
void seat_capabilities(void* data, wl_seat* proxy, std::uint32_t capabilities)
{
    WaylandSeat& seat = seat_of(data);
    const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (pointer && seat.pointer == nullptr) {
        seat.pointer = wl_seat_get_pointer(proxy);
        if (seat.pointer != nullptr) {
            wl_pointer_add_listener(seat.pointer, &pointer_listener, &seat);
        }
    } else if (!pointer) {
        release_pointer(seat);
    }
    if (keyboard && seat.keyboard == nullptr) {
        seat.keyboard = wl_seat_get_keyboard(proxy);
        if (seat.keyboard != nullptr) {
            wl_keyboard_add_listener(seat.keyboard, &keyboard_listener, &seat);
        }
    } else if (!keyboard) {
        release_keyboard(seat);
    }
}

void seat_name(void*, wl_seat*, const char*) {}

constexpr wl_seat_listener seat_listener = {seat_capabilities, seat_name};

}  // namespace

// A compositor offering version 9 is bound at 5, one offering 3 at 3: asking for more than was
// announced is a protocol error. The capabilities come with a later dispatch, so pointer and
// keyboard are still null on return.
void wayland_seat_bind(WaylandSeat& seat, wl_registry* registry, std::uint32_t name,
                       std::uint32_t version) noexcept
{
    seat.version = std::min(version, newest_seat_version);
    seat.seat =
        static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, seat.version));
    if (seat.seat != nullptr) {
        wl_seat_add_listener(seat.seat, &seat_listener, &seat);
    }
}

// The devices go before the seat they came from. The reset also empties the route table, so
// surfaces must be routed again after another bind.
void wayland_seat_release(WaylandSeat& seat) noexcept
{
    release_pointer(seat);
    release_keyboard(seat);
    if (seat.seat != nullptr) {
        if (wl_seat_get_version(seat.seat) >= WL_SEAT_RELEASE_SINCE_VERSION) {
            wl_seat_release(seat.seat);
        } else {
            wl_seat_destroy(seat.seat);
        }
    }
    seat = {};
}

// Takes the first free slot, so `surface` must not be null, which is the mark of a free one. A
// surface routed twice takes two slots, and handler_of answers with the earlier in the table.
bool wayland_seat_route(WaylandSeat& seat, wl_surface* surface,
                        const WaylandInputHandler* handler) noexcept
{
    for (WaylandSeat::Route& route : seat.routes) {
        if (route.surface == nullptr) {
            route = {surface, handler};
            return true;
        }
    }
    return false;
}

void wayland_seat_unroute(WaylandSeat& seat, const wl_surface* surface) noexcept
{
    // Goes through the whole table, so a surface routed twice loses both slots.
    for (WaylandSeat::Route& route : seat.routes) {
        if (route.surface == surface) {
            route = {};
        }
    }
    // Forgotten too, so that no later event is matched by the address of a destroyed surface,
    // which a new one may reuse. The handler is not called.
    if (seat.pointer_focus == surface) {
        seat.pointer_focus = nullptr;
    }
    if (seat.keyboard_focus == surface) {
        seat.keyboard_focus = nullptr;
    }
}

}  // namespace bgi::backend
