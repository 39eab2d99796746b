#include "window/wayland/wayland_box.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include "window/wayland/wayland_client.h"  // before any protocol header

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "window/box_click.h"
#include "window/box_text.h"
#include "window/font/font.h"
#include "window/wayland/wayland_connection.h"
#include "window/wayland/wayland_frame.h"
#include "window/wayland/wayland_registry.h"
#include "window/wayland/wayland_seat.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace bgi::backend {

namespace {

// The box's layout inside its frame, in surface pixels: as the X11 box's.
constexpr int margin = 12;
constexpr int button_width = 80;
constexpr int button_height = 24;
constexpr int line_height = font_height + 2;
constexpr int wrap_columns = 60;  // the widest line, in characters
constexpr int min_width = 200;    // a short message still makes a box that looks like one
constexpr std::size_t max_lines = 30;

constexpr std::uint32_t background = 0xffd8d8d8u;
constexpr std::uint32_t ink = 0xff000000u;
constexpr std::uint32_t button_face = 0xffe8e8e8u;
constexpr std::uint32_t button_edge = 0xff505050u;

// Buffers made for the box, each kept until the box ends: the compositor may still read the
// one shown before. More redraws than this reuse the oldest, long released by then.
constexpr std::size_t max_buffers = 4;

struct BoxBuffer {
    wl_buffer* buffer = nullptr;
    void* memory = nullptr;
    std::size_t bytes = 0;
};

struct Box {
    WaylandConnection* connection = nullptr;
    WaylandGlobals* globals = nullptr;

    std::vector<std::string> lines;
    int content_width = 0;
    int content_height = 0;

    wl_surface* surface = nullptr;
    xdg_surface* shell_surface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    std::uint32_t decoration_mode = 0;

    bool configured = false;
    bool activated = false;
    bool pending_activated = false;
    // A size the compositor insists on (maximised, fullscreen): the box is drawn that large,
    // its content centred; 0 for its own size. A maximised state is asked back once.
    int forced_width = 0;
    int forced_height = 0;
    int pending_width = 0;
    int pending_height = 0;
    bool pending_maximized = false;
    bool unmaximize_asked = false;
    int content_x = 0;  // the content's top-left corner on the surface
    int content_y = 0;
    int scale = 1;  // whole buffer scale; a fractional output gets the next whole one
    int drawn_scale = 0;
    FrameLook look;
    BoxBuffer buffers[max_buffers] = {};
    std::size_t next_buffer = 0;

    FramePart pressed_frame = FramePart::none;
    bool pressed_ok = false;
    std::uint32_t press_time = 0;  // of the left button's last press
    bool keys_down[128] = {};      // pressed while the box had the keyboard
    bool dismissed = false;
    bool failed = false;
};

FrameStyle style_of(const Box& box) noexcept
{
    FrameStyle style;
    style.title_bar = box.decoration_mode != ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE;
    style.border = true;
    style.minimise = false;
    style.active = box.activated;
    return style;
}

// The OK button, in surface pixels.
Rect ok_button(const Box& box) noexcept
{
    return Rect{box.content_x + (box.content_width - button_width) / 2,
                box.content_y + box.content_height - margin - button_height, button_width,
                button_height};
}

bool inside(const Rect& rect, int x, int y) noexcept
{
    return x >= rect.x && y >= rect.y && x < rect.x + rect.w && y < rect.y + rect.h;
}

bool glyph_pixel(unsigned char c, int x, int y) noexcept
{
    return (font_glyph(c)[y] & (0x80u >> x)) != 0;
}

// Surface pixel (x, y) of the box, frame and all.
std::uint32_t box_pixel(const Box& box, int x, int y) noexcept
{
    const int cx = x - box.content_x;
    const int cy = y - box.content_y;
    if (cx < 0 || cy < 0 || cx >= box.content_width || cy >= box.content_height) {
        return frame_pixel(box.look, x, y, background);
    }
    const Rect button = ok_button(box);
    if (inside(button, x, y)) {
        const int bx = x - button.x;
        const int by = y - button.y;
        if (bx == 0 || by == 0 || bx == button.w - 1 || by == button.h - 1) {
            return button_edge;
        }
        const int label_x = bx - (button.w - 2 * font_width) / 2;
        const int label_y = by - (button.h - font_height) / 2;
        if (label_x >= 0 && label_x < 2 * font_width && label_y >= 0 && label_y < font_height) {
            const unsigned char c = label_x < font_width ? 'O' : 'K';
            return glyph_pixel(c, label_x % font_width, label_y) ? ink : button_face;
        }
        return button_face;
    }
    const int tx = cx - margin;
    const int ty = cy - margin;
    if (tx < 0 || ty < 0) {
        return background;
    }
    const auto line = static_cast<std::size_t>(ty / line_height);
    const int in_line = ty % line_height;
    if (line >= box.lines.size() || in_line >= font_height) {
        return background;
    }
    const auto column = static_cast<std::size_t>(tx / font_width);
    if (column >= box.lines[line].size()) {
        return background;
    }
    const auto c = static_cast<unsigned char>(box.lines[line][column]);
    return glyph_pixel(c, tx % font_width, in_line) ? ink : background;
}

void destroy_buffer(BoxBuffer& buffer) noexcept
{
    if (buffer.buffer != nullptr) {
        wl_buffer_destroy(buffer.buffer);
    }
    if (buffer.memory != nullptr) {
        munmap(buffer.memory, buffer.bytes);
    }
    buffer = {};
}

// Draws the box whole at its scale into a new buffer and commits it. False where the memory
// for it could not be had.
bool draw(Box& box) noexcept
{
    box.look.style = style_of(box);
    const FrameInsets insets = frame_insets(box.look.style);
    const int own_width = box.content_width + insets.left + insets.right;
    const int own_height = box.content_height + insets.top + insets.bottom;
    box.look.width = std::max(own_width, box.forced_width);
    box.look.height = std::max(own_height, box.forced_height);
    box.content_x = insets.left + (box.look.width - own_width) / 2;
    box.content_y = insets.top + (box.look.height - own_height) / 2;
    const int scale = box.scale;
    const int width = box.look.width * scale;
    const int height = box.look.height * scale;
    const std::size_t bytes =
        std::size_t{4} * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (bytes > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return false;
    }
    BoxBuffer& made = box.buffers[box.next_buffer];
    box.next_buffer = (box.next_buffer + 1) % max_buffers;
    destroy_buffer(made);
    const int fd = memfd_create("hexstar-box", MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        close(fd);
        return false;
    }
    made.memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (made.memory == MAP_FAILED) {
        made.memory = nullptr;
        close(fd);
        return false;
    }
    made.bytes = bytes;
    wl_shm_pool* pool = wl_shm_create_pool(box.globals->shm, fd, static_cast<std::int32_t>(bytes));
    close(fd);
    if (pool == nullptr) {
        destroy_buffer(made);
        return false;
    }
    made.buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    if (made.buffer == nullptr) {
        destroy_buffer(made);
        return false;
    }
    // Each surface pixel an exact scale x scale block, as the window's.
    auto* pixels = static_cast<std::uint32_t*>(made.memory);
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * width;
        if (y % scale != 0) {
            std::memcpy(row, row - width, static_cast<std::size_t>(width) * 4);
            continue;
        }
        for (int x = 0; x < box.look.width; ++x) {
            std::fill_n(row + x * scale, scale, box_pixel(box, x, y / scale));
        }
    }
    if (box.globals->compositor_version >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION) {
        wl_surface_set_buffer_scale(box.surface, scale);
    }
    wl_surface_attach(box.surface, made.buffer, 0, 0);
    wl_surface_damage(box.surface, 0, 0, box.look.width, box.look.height);
    wl_surface_commit(box.surface);
    box.drawn_scale = scale;
    return true;
}

Box& box_of(void* data) noexcept
{
    return *static_cast<Box*>(data);
}

void toplevel_configure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height,
                        wl_array* states)
{
    Box& box = box_of(data);
    box.pending_activated = false;
    box.pending_maximized = false;
    bool forced = false;
    const auto* listed = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
        box.pending_activated = box.pending_activated || listed[i] == XDG_TOPLEVEL_STATE_ACTIVATED;
        box.pending_maximized = box.pending_maximized || listed[i] == XDG_TOPLEVEL_STATE_MAXIMIZED;
        forced = forced || listed[i] == XDG_TOPLEVEL_STATE_MAXIMIZED ||
                 listed[i] == XDG_TOPLEVEL_STATE_FULLSCREEN;
    }
    box.pending_width = forced ? std::max(width, 0) : 0;
    box.pending_height = forced ? std::max(height, 0) : 0;
}

void toplevel_close(void* data, xdg_toplevel*)
{
    box_of(data).dismissed = true;
}

void toplevel_configure_bounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}

void toplevel_wm_capabilities(void*, xdg_toplevel*, wl_array*) {}

constexpr xdg_toplevel_listener toplevel_listener = {
    toplevel_configure, toplevel_close, toplevel_configure_bounds, toplevel_wm_capabilities};

void shell_surface_configure(void* data, xdg_surface* shell_surface, std::uint32_t serial)
{
    Box& box = box_of(data);
    box.activated = box.pending_activated;
    // As the window does: a size the compositor insists on is taken, a maximised state asked
    // back once.
    if (box.pending_maximized && !box.unmaximize_asked) {
        xdg_toplevel_unset_maximized(box.toplevel);
        box.unmaximize_asked = true;
    } else if (!box.pending_maximized) {
        box.unmaximize_asked = false;
    }
    box.forced_width = box.pending_width;
    box.forced_height = box.pending_height;
    xdg_surface_ack_configure(shell_surface, serial);
    if (!draw(box)) {
        box.failed = true;
    }
    box.configured = true;
}

constexpr xdg_surface_listener shell_surface_listener = {shell_surface_configure};

void decoration_configure(void* data, zxdg_toplevel_decoration_v1*, std::uint32_t mode)
{
    box_of(data).decoration_mode = mode;
}

constexpr zxdg_toplevel_decoration_v1_listener decoration_listener = {decoration_configure};

void surface_enter(void* data, wl_surface*, wl_output* output)
{
    Box& box = box_of(data);
    const int scale = std::max(box.scale, wayland_output_scale(*box.globals, output));
    if (scale != box.scale) {
        box.scale = scale;
        if (box.configured && !draw(box)) {
            box.failed = true;
        }
    }
}

void surface_leave(void*, wl_surface*, wl_output*) {}

#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
void surface_preferred_buffer_scale(void* data, wl_surface*, std::int32_t scale)
{
    Box& box = box_of(data);
    box.scale = std::max(scale, 1);
    if (box.configured && box.scale != box.drawn_scale && !draw(box)) {
        box.failed = true;
    }
}

void surface_preferred_buffer_transform(void*, wl_surface*, std::uint32_t) {}

constexpr wl_surface_listener surface_listener = {surface_enter, surface_leave,
                                                  surface_preferred_buffer_scale,
                                                  surface_preferred_buffer_transform};
#else
constexpr wl_surface_listener surface_listener = {surface_enter, surface_leave};
#endif

void box_button(void* data, std::uint32_t serial, std::uint32_t time, std::uint32_t button,
                bool pressed, int x, int y) noexcept
{
    Box& box = box_of(data);
    const FramePart part = frame_part_at(box.look.style, box.look.width, box.look.height, x, y);
    const bool on_ok = inside(ok_button(box), x, y);
    wl_seat* seat = box.globals->seat.seat;
    if (button == button_left && pressed) {
        // The second click of a double click that answered the box before is not this box's.
        const bool taken = !box_press_is_second_click(time);
        box.pressed_frame = taken ? part : FramePart::none;
        box.pressed_ok = taken && on_ok;
        box.press_time = time;
        if (part == FramePart::title) {
            box.pressed_frame = FramePart::none;
            xdg_toplevel_move(box.toplevel, seat, serial);
        }
    } else if (button == button_left) {
        // As buttons do: released where they were pressed.
        if ((box.pressed_ok && on_ok) ||
            (box.pressed_frame == FramePart::close && part == FramePart::close)) {
            box.dismissed = true;
            box_first_click(box.press_time);
        }
        box.pressed_frame = FramePart::none;
        box.pressed_ok = false;
    } else if (button == button_right && pressed && part != FramePart::none) {
        xdg_toplevel_show_window_menu(box.toplevel, seat, serial, x, y);
    }
}

void box_pointer_left(void* data) noexcept
{
    Box& box = box_of(data);
    box.pressed_frame = FramePart::none;
    box.pressed_ok = false;
}

// A key answers the box when it is released, and only a key pressed while the box had the
// keyboard: a key held down from before, or from a box before it, passes.
void box_key(void* data, std::uint32_t key, bool pressed) noexcept
{
    Box& box = box_of(data);
    if (key >= std::size(box.keys_down)) {
        return;
    }
    if (pressed) {
        box.keys_down[key] = true;
        return;
    }
    const bool answers =
        key == key_enter || key == key_keypad_enter || key == key_escape || key == key_space;
    if (answers && box.keys_down[key]) {
        box.dismissed = true;
    }
    box.keys_down[key] = false;
}

void box_keyboard_left(void* data) noexcept
{
    Box& box = box_of(data);
    std::fill(std::begin(box.keys_down), std::end(box.keys_down), false);
}

// Lays out the message; throws std::bad_alloc only.
void lay_out(Box& box, const char* message)
{
    BoxGlyphWidths widths{};
    for (int c = 0; c < 256; ++c) {
        widths[static_cast<std::size_t>(c)] =
            font_has_glyph(static_cast<unsigned char>(c)) ? font_width : 0;
    }
    const std::string text = box_latin1(message, widths);
    box.lines = box_lines(text, widths, wrap_columns * font_width, max_lines);
    int widest = 0;
    for (const std::string& line : box.lines) {
        widest = std::max(widest, box_text_width(line, widths));
    }
    box.content_width = std::max(min_width, widest + 2 * margin);
    box.content_height =
        margin + static_cast<int>(box.lines.size()) * line_height + margin + button_height + margin;
}

void destroy(Box& box) noexcept
{
    if (box.surface != nullptr) {
        wayland_seat_unroute(box.globals->seat, box.surface);
    }
    if (box.decoration != nullptr) {
        zxdg_toplevel_decoration_v1_destroy(box.decoration);
    }
    if (box.toplevel != nullptr) {
        xdg_toplevel_destroy(box.toplevel);
    }
    if (box.shell_surface != nullptr) {
        xdg_surface_destroy(box.shell_surface);
    }
    if (box.surface != nullptr) {
        wl_surface_destroy(box.surface);
    }
    for (BoxBuffer& buffer : box.buffers) {
        destroy_buffer(buffer);
    }
    // What was destroyed goes out now: the box leaves the screen before anything else happens.
    if (box.connection->lost == nullptr) {
        wl_display_flush(box.connection->display);
    }
}

// Makes the box's toplevel; false where the compositor's objects could not be made.
bool make(Box& box, xdg_toplevel* parent, const WaylandInputHandler& input) noexcept
{
    WaylandGlobals& globals = *box.globals;
    box.scale = wayland_largest_output_scale(globals);
    box.surface = wl_compositor_create_surface(globals.compositor);
    if (box.surface == nullptr) {
        return false;
    }
    wl_surface_add_listener(box.surface, &surface_listener, &box);
    box.shell_surface = xdg_wm_base_get_xdg_surface(globals.wm_base, box.surface);
    box.toplevel =
        box.shell_surface != nullptr ? xdg_surface_get_toplevel(box.shell_surface) : nullptr;
    if (box.toplevel == nullptr) {
        return false;
    }
    if (globals.decoration_manager != nullptr) {
        box.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(
            globals.decoration_manager, box.toplevel);
        if (box.decoration == nullptr) {
            return false;
        }
        zxdg_toplevel_decoration_v1_add_listener(box.decoration, &decoration_listener, &box);
        zxdg_toplevel_decoration_v1_set_mode(box.decoration,
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    xdg_surface_add_listener(box.shell_surface, &shell_surface_listener, &box);
    xdg_toplevel_add_listener(box.toplevel, &toplevel_listener, &box);
    xdg_toplevel_set_title(box.toplevel, "Error");
    if (parent != nullptr) {
        xdg_toplevel_set_parent(box.toplevel, parent);
    }
    // Its size with the frame it will have: the compositor's, where it offers to draw one (it
    // says which before the first configure ends), else the layer's.
    box.look.style = style_of(box);
    box.look.title = "Error";
    if (!wayland_seat_route(globals.seat, box.surface, &input)) {
        return false;
    }
    wl_surface_commit(box.surface);
    return true;
}

// A fixed size for the frame the compositor chose: set once it is known, before the first
// buffer.
void limit_size(Box& box) noexcept
{
    const FrameInsets insets = frame_insets(style_of(box));
    const int width = box.content_width + insets.left + insets.right;
    const int height = box.content_height + insets.top + insets.bottom;
    xdg_toplevel_set_min_size(box.toplevel, width, height);
    xdg_toplevel_set_max_size(box.toplevel, width, height);
}

}  // namespace

WaylandBoxEnd wayland_box_run(WaylandConnection& connection, WaylandGlobals& globals,
                              xdg_toplevel* parent, const char* message, const bool* stop) noexcept
{
    if (connection.lost != nullptr || globals.seat.seat == nullptr) {
        return WaylandBoxEnd::failed;
    }
    Box box;
    box.connection = &connection;
    box.globals = &globals;
    try {
        lay_out(box, message);
    } catch (const std::bad_alloc&) {
        // The message's lines are wrapped into strings of their own (box_lines), as long as the
        // message is: without memory for them the box cannot be shown.
        return WaylandBoxEnd::failed;
    }
    const WaylandInputHandler input = {&box, box_button, box_pointer_left, box_key,
                                       box_keyboard_left};
    bool made = make(box, parent, input);
    // The first configure says which frame it has; the size follows with the first buffer.
    if (made) {
        limit_size(box);
        made = wayland_serve_until(connection, box.configured) && !box.failed;
    }
    if (made && box.decoration_mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE) {
        limit_size(box);
        wl_surface_commit(box.surface);
    }
    WaylandBoxEnd end = made ? WaylandBoxEnd::dismissed : WaylandBoxEnd::failed;
    while (made && !box.dismissed) {
        if (box.failed || connection.lost != nullptr) {
            end = WaylandBoxEnd::failed;
            break;
        }
        if (stop != nullptr && *stop) {
            end = WaylandBoxEnd::stopped;
            break;
        }
        wayland_serve(connection, -1, -1, stop);
    }
    destroy(box);
    return end;
}

bool wayland_box_alone(const char* message) noexcept
{
    if (wayland_compositor_fell_silent()) {
        return false;
    }
    // Why no box could be shown is the caller's to say: the reason is not kept.
    platform::Failure unused;
    WaylandConnection connection;
    connection.display = wayland_connect(unused);
    if (connection.display == nullptr) {
        return false;
    }
    WaylandGlobals globals;
    bool shown = false;
    if (wayland_bind_globals(connection, globals, unused)) {
        // The seat says what it has in the round trip after it is bound: without a pointer
        // or a keyboard nobody could answer the box.
        shown = globals.seat.seat != nullptr &&
                wayland_box_run(connection, globals, nullptr, message, nullptr) ==
                    WaylandBoxEnd::dismissed;
    }
    wayland_release_globals(globals);
    wl_display_disconnect(connection.display);
    return shown;
}

}  // namespace bgi::backend
