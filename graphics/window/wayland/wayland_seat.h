// Pointer and keyboard input for the surfaces the layer draws itself (the frame's title bar and
// buttons, the "Error" box), handed to whoever owns the surface the input is on. Keys come as
// evdev codes: the layer acts on a handful of keys and needs no keymap. Window thread only (or
// the thread a box runs on, with a connection of its own).
#pragma once

#include <cstddef>
#include <cstdint>

struct wl_keyboard;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_surface;

namespace bgi::backend {

// The evdev codes the layer acts on.
inline constexpr std::uint32_t button_left = 0x110;
inline constexpr std::uint32_t button_right = 0x111;
inline constexpr std::uint32_t key_escape = 1;
inline constexpr std::uint32_t key_enter = 28;
inline constexpr std::uint32_t key_space = 57;
inline constexpr std::uint32_t key_keypad_enter = 96;

struct WaylandInputHandler {
    void* context = nullptr;
    // A pointer button pressed or released at surface point (x, y), with the event's serial and
    // time.
    void (*button)(void* context, std::uint32_t serial, std::uint32_t time, std::uint32_t button,
                   bool pressed, int x, int y) noexcept = nullptr;
    // The pointer left the surface: a press on it ends without a release.
    void (*pointer_left)(void* context) noexcept = nullptr;
    // A key pressed or released while the surface had the keyboard.
    void (*key)(void* context, std::uint32_t key, bool pressed) noexcept = nullptr;
    // The surface lost the keyboard: keys pressed on it end without a release.
    void (*keyboard_left)(void* context) noexcept = nullptr;
};

struct WaylandSeat {
    wl_seat* seat = nullptr;
    std::uint32_t version = 0;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_surface* pointer_focus = nullptr;
    int pointer_x = 0;
    int pointer_y = 0;
    wl_surface* keyboard_focus = nullptr;

    struct Route {
        wl_surface* surface = nullptr;
        const WaylandInputHandler* handler = nullptr;
    };
    static constexpr std::size_t max_routes = 4;
    Route routes[max_routes] = {};
};

// Binds the seat the registry announced as `name`, and follows its pointer and keyboard.
void wayland_seat_bind(WaylandSeat& seat, wl_registry* registry, std::uint32_t name,
                       std::uint32_t version) noexcept;

void wayland_seat_release(WaylandSeat& seat) noexcept;

// Input on `surface` goes to `handler` (which outlives the route) until wayland_seat_unroute.
// False where too many surfaces are routed already.
bool wayland_seat_route(WaylandSeat& seat, wl_surface* surface,
                        const WaylandInputHandler* handler) noexcept;

// Before `surface` is destroyed.
void wayland_seat_unroute(WaylandSeat& seat, const wl_surface* surface) noexcept;

}  // namespace bgi::backend
