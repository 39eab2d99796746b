#include "window/x11/x11_box.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app_id.h"
#include "window/box_text.h"

namespace bgi::backend {

namespace {

// The box's layout, in pixels. The OK button's place is part of the box's contract: tests click
// its centre at (width / 2, height - margin - button_height / 2).
constexpr int margin = 12;
constexpr int button_width = 80;
constexpr int button_height = 24;
constexpr int wrap_columns = 60;  // the widest line, in the font's widest characters
constexpr int min_width = 200;    // a short message still makes a box that looks like one

// Keysyms that answer the box.
constexpr xcb_keysym_t keysym_return = 0xff0d;
constexpr xcb_keysym_t keysym_kp_enter = 0xff8d;
constexpr xcb_keysym_t keysym_escape = 0xff1b;
constexpr xcb_keysym_t keysym_space = 0x0020;

constexpr std::uint8_t mouse_button_left = 1;

// WM_HINTS and WM_NORMAL_HINTS, as ICCCM lays them out.
constexpr std::uint32_t hint_input = 1;
constexpr std::uint32_t hint_state = 2;
constexpr std::uint32_t state_normal = 1;
constexpr std::uint32_t size_us_position = 1;
constexpr std::uint32_t size_p_position = 4;
constexpr std::uint32_t size_p_size = 8;
constexpr std::uint32_t size_p_min_size = 16;
constexpr std::uint32_t size_p_max_size = 32;

struct FreeReply {
    void operator()(void* reply) const noexcept { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

struct Disconnect {
    void operator()(xcb_connection_t* connection) const noexcept { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// The box's own requests are sent checked and their outcome dropped: an error one of them
// causes (its window destroyed by another client, say) never reaches the event queue, so every
// error the loop reads belongs to the owner.
void quietly(xcb_connection_t* connection, xcb_void_cookie_t cookie) noexcept
{
    xcb_discard_reply(connection, cookie.sequence);
}

// The window an event is about, for the events that name one; XCB_NONE for the rest.
xcb_window_t event_window(const xcb_generic_event_t* event) noexcept
{
    switch (event->response_type & 0x7f) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
            return reinterpret_cast<const xcb_key_press_event_t*>(event)->event;
        case XCB_MOTION_NOTIFY:
            return reinterpret_cast<const xcb_motion_notify_event_t*>(event)->event;
        case XCB_ENTER_NOTIFY:
        case XCB_LEAVE_NOTIFY:
            return reinterpret_cast<const xcb_enter_notify_event_t*>(event)->event;
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT:
            return reinterpret_cast<const xcb_focus_in_event_t*>(event)->event;
        case XCB_EXPOSE:
            return reinterpret_cast<const xcb_expose_event_t*>(event)->window;
        case XCB_GRAPHICS_EXPOSURE:
            return reinterpret_cast<const xcb_graphics_exposure_event_t*>(event)->drawable;
        case XCB_NO_EXPOSURE:
            return reinterpret_cast<const xcb_no_exposure_event_t*>(event)->drawable;
        case XCB_VISIBILITY_NOTIFY:
            return reinterpret_cast<const xcb_visibility_notify_event_t*>(event)->window;
        case XCB_CREATE_NOTIFY:
            return reinterpret_cast<const xcb_create_notify_event_t*>(event)->parent;
        case XCB_DESTROY_NOTIFY:
            return reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->event;
        case XCB_UNMAP_NOTIFY:
            return reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->event;
        case XCB_MAP_NOTIFY:
            return reinterpret_cast<const xcb_map_notify_event_t*>(event)->event;
        case XCB_MAP_REQUEST:
            return reinterpret_cast<const xcb_map_request_event_t*>(event)->parent;
        case XCB_REPARENT_NOTIFY:
            return reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->event;
        case XCB_CONFIGURE_NOTIFY:
            return reinterpret_cast<const xcb_configure_notify_event_t*>(event)->event;
        case XCB_CONFIGURE_REQUEST:
            return reinterpret_cast<const xcb_configure_request_event_t*>(event)->parent;
        case XCB_GRAVITY_NOTIFY:
            return reinterpret_cast<const xcb_gravity_notify_event_t*>(event)->event;
        case XCB_RESIZE_REQUEST:
            return reinterpret_cast<const xcb_resize_request_event_t*>(event)->window;
        case XCB_CIRCULATE_NOTIFY:
        case XCB_CIRCULATE_REQUEST:
            return reinterpret_cast<const xcb_circulate_notify_event_t*>(event)->event;
        case XCB_PROPERTY_NOTIFY:
            return reinterpret_cast<const xcb_property_notify_event_t*>(event)->window;
        case XCB_SELECTION_CLEAR:
            return reinterpret_cast<const xcb_selection_clear_event_t*>(event)->owner;
        case XCB_SELECTION_REQUEST:
            return reinterpret_cast<const xcb_selection_request_event_t*>(event)->owner;
        case XCB_SELECTION_NOTIFY:
            return reinterpret_cast<const xcb_selection_notify_event_t*>(event)->requestor;
        case XCB_COLORMAP_NOTIFY:
            return reinterpret_cast<const xcb_colormap_notify_event_t*>(event)->window;
        case XCB_CLIENT_MESSAGE:
            return reinterpret_cast<const xcb_client_message_event_t*>(event)->window;
        default:
            return XCB_NONE;
    }
}

// The atoms the box speaks that have no predefined number.
struct Atoms {
    xcb_atom_t wm_protocols = XCB_ATOM_NONE;
    xcb_atom_t wm_delete_window = XCB_ATOM_NONE;
    xcb_atom_t net_wm_ping = XCB_ATOM_NONE;
    xcb_atom_t net_wm_name = XCB_ATOM_NONE;
    xcb_atom_t utf8_string = XCB_ATOM_NONE;
    xcb_atom_t net_wm_window_type = XCB_ATOM_NONE;
    xcb_atom_t net_wm_window_type_dialog = XCB_ATOM_NONE;
    xcb_atom_t net_wm_pid = XCB_ATOM_NONE;
};

// Each of them by name.
struct AtomName {
    const char* name;
    xcb_atom_t Atoms::*slot;
};
constexpr AtomName atom_names[] = {
    {"WM_PROTOCOLS", &Atoms::wm_protocols},
    {"WM_DELETE_WINDOW", &Atoms::wm_delete_window},
    {"_NET_WM_PING", &Atoms::net_wm_ping},
    {"_NET_WM_NAME", &Atoms::net_wm_name},
    {"UTF8_STRING", &Atoms::utf8_string},
    {"_NET_WM_WINDOW_TYPE", &Atoms::net_wm_window_type},
    {"_NET_WM_WINDOW_TYPE_DIALOG", &Atoms::net_wm_window_type_dialog},
    {"_NET_WM_PID", &Atoms::net_wm_pid},
};
constexpr std::size_t atom_count = std::size(atom_names);

// The replies the box needs before it can be laid out, asked for together so that they cost
// one round trip.
struct Questions {
    xcb_intern_atom_cookie_t atoms[atom_count];
    xcb_query_font_cookie_t font;
    xcb_get_keyboard_mapping_cookie_t keyboard;
    xcb_alloc_color_cookie_t grey;
    xcb_get_window_attributes_cookie_t root;
};

// The keyboard as keysyms, one row of `per_keycode` columns for each keycode from `first`.
struct Keymap {
    xcb_keycode_t first = 0;
    std::uint8_t per_keycode = 0;
    std::vector<xcb_keysym_t> keysyms;

    bool answers_box(xcb_keycode_t keycode) const noexcept
    {
        if (keycode < first || per_keycode == 0) {
            return false;
        }
        const std::size_t row = static_cast<std::size_t>(keycode - first) * per_keycode;
        for (std::size_t column = 0; column < per_keycode && row + column < keysyms.size();
             ++column) {
            const xcb_keysym_t keysym = keysyms[row + column];
            if (keysym == keysym_return || keysym == keysym_kp_enter || keysym == keysym_escape ||
                keysym == keysym_space) {
                return true;
            }
        }
        return false;
    }
};

xcb_get_keyboard_mapping_cookie_t ask_keyboard(xcb_connection_t* connection) noexcept
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    return xcb_get_keyboard_mapping(connection, setup->min_keycode, count);
}

// False without a reply: keys then do not answer the box, the button and the close still do.
bool read_keyboard(xcb_connection_t* connection, xcb_get_keyboard_mapping_cookie_t cookie,
                   Keymap& keymap)
{
    const Reply<xcb_get_keyboard_mapping_reply_t> reply(
        xcb_get_keyboard_mapping_reply(connection, cookie, nullptr));
    if (!reply) {
        return false;
    }
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    keymap.first = xcb_get_setup(connection)->min_keycode;
    keymap.per_keycode = reply->keysyms_per_keycode;
    keymap.keysyms.assign(keysyms, keysyms + std::max(length, 0));
    return true;
}

// The core font's metrics, as the box draws with them.
struct Font {
    int ascent = 0;
    int descent = 0;
    int widest = 0;  // the widest character's advance
    BoxGlyphWidths widths{};
};

// The advances of the font's 8-bit characters (row 0 of a two-byte font). A character the
// font has no glyph for reports all-zero metrics, and so an advance of 0.
bool read_font(xcb_connection_t* connection, xcb_query_font_cookie_t cookie, Font& font) noexcept
{
    const Reply<xcb_query_font_reply_t> reply(xcb_query_font_reply(connection, cookie, nullptr));
    if (!reply) {
        return false;
    }
    font.ascent = reply->font_ascent;
    font.descent = reply->font_descent;
    font.widest = reply->max_bounds.character_width;
    const xcb_charinfo_t* infos = xcb_query_font_char_infos(reply.get());
    const int info_count = xcb_query_font_char_infos_length(reply.get());
    const int row_length = reply->max_char_or_byte2 - reply->min_char_or_byte2 + 1;
    if (reply->min_byte1 == 0) {
        for (int c = reply->min_char_or_byte2; c <= std::min<int>(reply->max_char_or_byte2, 255);
             ++c) {
            const int index = c - reply->min_char_or_byte2;
            // No list: every character has the font's one set of metrics.
            const int advance = info_count == 0 ? reply->max_bounds.character_width
                                : index < info_count && index < row_length
                                    ? infos[index].character_width
                                    : 0;
            font.widths[static_cast<std::size_t>(c)] = std::max(advance, 0);
        }
    }
    return font.widest > 0 && font.ascent + font.descent > 0 && font.widths['?'] > 0;
}

struct Area {
    int x, y, w, h;

    bool holds(int px, int py) const noexcept
    {
        return px >= x && px < x + w && py >= y && py < y + h;
    }
};

// Where everything in the box goes, from the message and the font.
struct Layout {
    std::vector<std::string> lines;
    int width = 0;
    int height = 0;
    int line_height = 0;
    Area button{};
};

// Text wraps at wrap_columns of the widest character, or sooner where the screen is narrower;
// lines beyond what the screen's height holds are left out. The box is as wide as its widest
// line plus the margins (at least min_width), and as high as the margin, the lines, the margin,
// the button and the margin.
Layout lay_out(std::string_view message, const Font& font, const xcb_screen_t& screen)
{
    Layout layout;
    layout.line_height = font.ascent + font.descent;
    const int screen_width = screen.width_in_pixels;
    const int screen_height = screen.height_in_pixels;
    const int wrap_width =
        std::max(std::min(wrap_columns * font.widest, screen_width - 2 * margin), font.widest);
    const int room = screen_height - 3 * margin - button_height;
    const auto max_lines = static_cast<std::size_t>(std::max(room / layout.line_height, 1));
    layout.lines = box_lines(box_latin1(message, font.widths), font.widths, wrap_width, max_lines);
    int widest_line = 0;
    for (const std::string& line : layout.lines) {
        widest_line = std::max(widest_line, box_text_width(line, font.widths));
    }
    layout.width = std::max({widest_line + 2 * margin, button_width + 2 * margin, min_width});
    const auto line_count = static_cast<int>(layout.lines.size());
    layout.height = margin + line_count * layout.line_height + margin + button_height + margin;
    layout.button = {(layout.width - button_width) / 2, layout.height - margin - button_height,
                     button_width, button_height};
    return layout;
}

// A light grey where the colormap has one near enough; white otherwise (and on one- or two-
// colour screens, where the nearest to grey may be black).
std::uint32_t read_background(xcb_connection_t* connection, xcb_alloc_color_cookie_t cookie,
                              const xcb_screen_t& screen, bool& allocated) noexcept
{
    const Reply<xcb_alloc_color_reply_t> reply(xcb_alloc_color_reply(connection, cookie, nullptr));
    allocated = reply != nullptr;
    if (!reply) {
        return screen.white_pixel;
    }
    constexpr std::uint16_t light = 0xb000;
    if (reply->red >= light && reply->green >= light && reply->blue >= light) {
        return reply->pixel;
    }
    quietly(connection,
            xcb_free_colors_checked(connection, screen.default_colormap, 0, 1, &reply->pixel));
    allocated = false;
    return screen.white_pixel;
}

// One box on the screen, from its window's creation to its answer; what it made of the
// server's goes with it.
class Box {
  public:
    Box(xcb_connection_t* connection, const xcb_screen_t& screen, const X11BoxOwner& owner) noexcept
        : connection_(connection), screen_(screen), owner_(owner)
    {
    }
    ~Box() { release(); }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    // Creates and maps the window; false when the server would not have it.
    bool open(std::string_view message)
    {
        Questions questions{};
        for (std::size_t i = 0; i < atom_count; ++i) {
            const char* name = atom_names[i].name;
            questions.atoms[i] = xcb_intern_atom(
                connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        }
        font_ = xcb_generate_id(connection_);
        static constexpr char font_name[] = "fixed";
        const xcb_void_cookie_t font_opened =
            xcb_open_font_checked(connection_, font_, sizeof font_name - 1, font_name);
        quietly(connection_, font_opened);
        questions.font = xcb_query_font(connection_, font_);
        questions.keyboard = ask_keyboard(connection_);
        constexpr std::uint16_t grey = 0xd8d8;
        questions.grey = xcb_alloc_color(connection_, screen_.default_colormap, grey, grey, grey);
        questions.root = xcb_get_window_attributes(connection_, screen_.root);

        bool atoms_known = true;
        for (std::size_t i = 0; i < atom_count; ++i) {
            const Reply<xcb_intern_atom_reply_t> reply(
                xcb_intern_atom_reply(connection_, questions.atoms[i], nullptr));
            xcb_atom_t& atom = atoms_.*atom_names[i].slot;
            atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
            atoms_known = atoms_known && atom != XCB_ATOM_NONE;
        }
        Font font;
        const bool font_known = read_font(connection_, questions.font, font);
        read_keyboard(connection_, questions.keyboard, keymap_);
        background_ = read_background(connection_, questions.grey, screen_, grey_allocated_);
        {
            const Reply<xcb_get_window_attributes_reply_t> root(
                xcb_get_window_attributes_reply(connection_, questions.root, nullptr));
            // A window manager is the client that redirects the root's children's maps.
            window_manager_ =
                !root || (root->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
        }
        if (!atoms_known || !font_known || xcb_connection_has_error(connection_) != 0) {
            return false;
        }
        font_metrics_ = font;
        layout_ = lay_out(message, font, screen_);
        return create_window();
    }

    // Runs the box until it is answered: true then; false when the connection broke first.
    bool run()
    {
        while (true) {
            while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) {
                handle(event.get());
                if (answered_) {
                    return finish();
                }
            }
            if (xcb_connection_has_error(connection_) != 0) {
                return false;
            }
            xcb_flush(connection_);
            if (!wait_for_input()) {
                return false;
            }
        }
    }

  private:
    bool create_window()
    {
        window_ = xcb_generate_id(connection_);
        const int x = (screen_.width_in_pixels - layout_.width) / 2;
        const int y = (screen_.height_in_pixels - layout_.height) / 2;
        const std::uint32_t window_values[] = {
            background_, screen_.black_pixel,
            XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS |
                XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        const xcb_void_cookie_t created = xcb_create_window_checked(
            connection_, XCB_COPY_FROM_PARENT, window_, screen_.root, static_cast<std::int16_t>(x),
            static_cast<std::int16_t>(y), static_cast<std::uint16_t>(layout_.width),
            static_cast<std::uint16_t>(layout_.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            screen_.root_visual, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK,
            window_values);
        if (const Reply<xcb_generic_error_t> error{xcb_request_check(connection_, created)};
            error || xcb_connection_has_error(connection_) != 0) {
            window_ = XCB_NONE;
            return false;
        }
        describe_window(x, y);

        gc_ = xcb_generate_id(connection_);
        const std::uint32_t gc_values[] = {screen_.black_pixel, background_, font_, 0};
        quietly(connection_, xcb_create_gc_checked(connection_, gc_, window_,
                                                   XCB_GC_FOREGROUND | XCB_GC_BACKGROUND |
                                                       XCB_GC_FONT | XCB_GC_GRAPHICS_EXPOSURES,
                                                   gc_values));
        quietly(connection_, xcb_map_window_checked(connection_, window_));
        xcb_flush(connection_);
        return true;
    }

    void set_property(xcb_atom_t property, xcb_atom_t type, std::uint8_t format, std::size_t count,
                      const void* data) noexcept
    {
        quietly(connection_,
                xcb_change_property_checked(connection_, XCB_PROP_MODE_REPLACE, window_, property,
                                            type, format, static_cast<std::uint32_t>(count), data));
    }

    // What window managers and pagers read of the window: see ICCCM and EWMH.
    void describe_window(int x, int y) noexcept
    {
        static constexpr char title[] = "Error";
        set_property(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1, title);
        set_property(atoms_.net_wm_name, atoms_.utf8_string, 8, sizeof title - 1, title);

        // Instance and class, each ending in a zero byte.
        char wm_class[2 * sizeof app_id];
        std::memcpy(wm_class, app_id, sizeof app_id);
        std::memcpy(wm_class + sizeof app_id, app_id, sizeof app_id);
        set_property(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wm_class, wm_class);

        set_property(atoms_.net_wm_window_type, XCB_ATOM_ATOM, 32, 1,
                     &atoms_.net_wm_window_type_dialog);
        if (owner_.window != XCB_NONE) {
            set_property(XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner_.window);
        }

        // _NET_WM_PID means something only with the machine it is a process of.
        char host[256] = "";
        if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
            set_property(XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8, std::strlen(host), host);
            const auto pid = static_cast<std::uint32_t>(getpid());
            set_property(atoms_.net_wm_pid, XCB_ATOM_CARDINAL, 32, 1, &pid);
        }

        const xcb_atom_t protocols[] = {atoms_.wm_delete_window, atoms_.net_wm_ping};
        set_property(atoms_.wm_protocols, XCB_ATOM_ATOM, 32, 2, protocols);

        // Fixed size, and the place it was given (centred) rather than one of the manager's
        // choosing.
        std::uint32_t size_hints[18] = {};
        size_hints[0] =
            size_us_position | size_p_position | size_p_size | size_p_min_size | size_p_max_size;
        size_hints[1] = static_cast<std::uint32_t>(x);
        size_hints[2] = static_cast<std::uint32_t>(y);
        size_hints[3] = size_hints[5] = size_hints[7] = static_cast<std::uint32_t>(layout_.width);
        size_hints[4] = size_hints[6] = size_hints[8] = static_cast<std::uint32_t>(layout_.height);
        set_property(XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, size_hints);

        // Takes keyboard focus when the manager offers it: the box answers to keys.
        std::uint32_t wm_hints[9] = {};
        wm_hints[0] = hint_input | hint_state;
        wm_hints[1] = 1;
        wm_hints[2] = state_normal;
        set_property(XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, wm_hints);
    }

    void set_colors(std::uint32_t foreground, std::uint32_t background) noexcept
    {
        const std::uint32_t values[] = {foreground, background};
        quietly(connection_, xcb_change_gc_checked(connection_, gc_,
                                                   XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, values));
    }

    void draw_text(std::string_view text, int x, int baseline) noexcept
    {
        quietly(connection_,
                xcb_image_text_8_checked(connection_, static_cast<std::uint8_t>(text.size()),
                                         window_, gc_, static_cast<std::int16_t>(x),
                                         static_cast<std::int16_t>(baseline), text.data()));
    }

    // The button: white with a black frame, drawn black on press until release.
    void draw_button() noexcept
    {
        const Area& b = layout_.button;
        const std::uint32_t face = pressed_ ? screen_.black_pixel : screen_.white_pixel;
        const std::uint32_t ink = pressed_ ? screen_.white_pixel : screen_.black_pixel;
        const xcb_rectangle_t whole = {
            static_cast<std::int16_t>(b.x), static_cast<std::int16_t>(b.y),
            static_cast<std::uint16_t>(b.w), static_cast<std::uint16_t>(b.h)};
        set_colors(face, face);
        quietly(connection_, xcb_poly_fill_rectangle_checked(connection_, window_, gc_, 1, &whole));
        // A rectangle's outline covers width + 1 by height + 1 pixels.
        const xcb_rectangle_t frame = {whole.x, whole.y, static_cast<std::uint16_t>(b.w - 1),
                                       static_cast<std::uint16_t>(b.h - 1)};
        set_colors(screen_.black_pixel, face);
        quietly(connection_, xcb_poly_rectangle_checked(connection_, window_, gc_, 1, &frame));
        static constexpr std::string_view label = "OK";
        const int label_width = box_text_width(label, font_metrics_.widths);
        const int text_height = font_metrics_.ascent + font_metrics_.descent;
        set_colors(ink, face);
        draw_text(label, b.x + (b.w - label_width) / 2,
                  b.y + (b.h - text_height) / 2 + font_metrics_.ascent);
    }

    void draw() noexcept
    {
        set_colors(screen_.black_pixel, background_);
        int baseline = margin + font_metrics_.ascent;
        for (const std::string& line : layout_.lines) {
            draw_text(line, margin, baseline);
            baseline += layout_.line_height;
        }
        draw_button();
    }

    void handle(const xcb_generic_event_t* event)
    {
        const int type = event->response_type & 0x7f;
        if (type == XCB_MAPPING_NOTIFY &&
            reinterpret_cast<const xcb_mapping_notify_event_t*>(event)->request ==
                XCB_MAPPING_KEYBOARD) {
            keymap_stale_ = true;
        }
        if (type == 0 || event_window(event) != window_) {
            if (owner_.other_event != nullptr) {
                owner_.other_event(event);
            }
            return;
        }
        switch (type) {
            case XCB_EXPOSE:
                if (reinterpret_cast<const xcb_expose_event_t*>(event)->count == 0) {
                    draw();
                }
                break;
            case XCB_KEY_PRESS: {
                if (keymap_stale_) {
                    keymap_stale_ = false;
                    Keymap fresh;
                    if (read_keyboard(connection_, ask_keyboard(connection_), fresh)) {
                        keymap_ = std::move(fresh);
                    }
                }
                const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
                answered_ = keymap_.answers_box(key->detail);
                break;
            }
            case XCB_BUTTON_PRESS: {
                const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event);
                if (press->detail == mouse_button_left &&
                    layout_.button.holds(press->event_x, press->event_y)) {
                    pressed_ = true;
                    draw_button();
                }
                break;
            }
            case XCB_BUTTON_RELEASE: {
                // The press's implicit grab sends the release here wherever the pointer is.
                const auto* release = reinterpret_cast<const xcb_button_release_event_t*>(event);
                if (release->detail == mouse_button_left && pressed_) {
                    pressed_ = false;
                    answered_ = layout_.button.holds(release->event_x, release->event_y);
                    if (!answered_) {
                        draw_button();
                    }
                }
                break;
            }
            case XCB_CLIENT_MESSAGE:
                client_message(reinterpret_cast<const xcb_client_message_event_t*>(event));
                break;
            case XCB_MAP_NOTIFY:
                // With no window manager to give it, the box takes the focus itself; when it
                // goes, the focus goes back to the window under the pointer, X's own default.
                if (!window_manager_) {
                    quietly(connection_,
                            xcb_set_input_focus_checked(connection_, XCB_INPUT_FOCUS_POINTER_ROOT,
                                                        window_, XCB_CURRENT_TIME));
                }
                break;
            case XCB_DESTROY_NOTIFY:
                // Another client destroyed it: as answered as the box can be.
                destroyed_window_ = window_;
                window_ = XCB_NONE;
                answered_ = true;
                break;
            default:
                break;
        }
    }

    void client_message(const xcb_client_message_event_t* message) noexcept
    {
        if (message->type != atoms_.wm_protocols || message->format != 32) {
            return;
        }
        const xcb_atom_t protocol = message->data.data32[0];
        if (protocol == atoms_.wm_delete_window) {
            answered_ = true;
        } else if (protocol == atoms_.net_wm_ping) {
            // EWMH: the answer is the ping itself, sent back to the root window.
            xcb_client_message_event_t pong = *message;
            pong.response_type = XCB_CLIENT_MESSAGE;
            pong.window = screen_.root;
            quietly(connection_, xcb_send_event_checked(connection_, 0, screen_.root,
                                                        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                                            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                                                        reinterpret_cast<const char*>(&pong)));
        }
    }

    bool wait_for_input() noexcept
    {
        pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
        int ready = 0;
        do {
            ready = poll(&readable, 1, -1);
        } while (ready < 0 && errno == EINTR);
        return ready > 0 && xcb_connection_has_error(connection_) == 0;
    }

    // The box's end once answered: its window and resources go, then one round trip brings in
    // every event the box caused (its DestroyNotify among them), so that none of them reaches
    // the owner's loop afterwards; the owner's events read meanwhile are handed on.
    bool finish()
    {
        release();
        const Reply<xcb_get_input_focus_reply_t> synced(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        const xcb_window_t gone = destroyed_window_;
        while (Reply<xcb_generic_event_t> event{xcb_poll_for_queued_event(connection_)}) {
            if ((event->response_type & 0x7f) != 0 && event_window(event.get()) == gone) {
                continue;
            }
            if (owner_.other_event != nullptr) {
                owner_.other_event(event.get());
            }
        }
        xcb_flush(connection_);
        return true;
    }

    void release() noexcept
    {
        if (window_ != XCB_NONE) {
            quietly(connection_, xcb_destroy_window_checked(connection_, window_));
            destroyed_window_ = window_;
            window_ = XCB_NONE;
        }
        if (gc_ != XCB_NONE) {
            quietly(connection_, xcb_free_gc_checked(connection_, gc_));
            gc_ = XCB_NONE;
        }
        if (font_ != XCB_NONE) {
            quietly(connection_, xcb_close_font_checked(connection_, font_));
            font_ = XCB_NONE;
        }
        if (grey_allocated_) {
            quietly(connection_, xcb_free_colors_checked(connection_, screen_.default_colormap, 0,
                                                         1, &background_));
            grey_allocated_ = false;
        }
        xcb_flush(connection_);
    }

    xcb_connection_t* const connection_;
    const xcb_screen_t& screen_;
    const X11BoxOwner& owner_;
    Atoms atoms_;
    Keymap keymap_;
    bool keymap_stale_ = false;
    Font font_metrics_;
    Layout layout_;
    std::uint32_t background_ = 0;
    bool grey_allocated_ = false;
    bool window_manager_ = true;
    xcb_window_t window_ = XCB_NONE;
    xcb_window_t destroyed_window_ = XCB_NONE;
    xcb_gcontext_t gc_ = XCB_NONE;
    xcb_font_t font_ = XCB_NONE;
    bool pressed_ = false;
    bool answered_ = false;
};

// libxcb writes an X server's refusal straight to standard error while it connects; the box's
// caller tells the user about a box that could not be shown in its own words. So meanwhile
// standard error points at /dev/null (nothing else of the layer runs then).
xcb_connection_t* connect_quietly(int& screen_number) noexcept
{
    errno = 0;
    const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    // Closed standard error stays closed; one that cannot be saved stays as it is.
    const bool was_closed = saved < 0 && errno == EBADF;
    const int quiet = saved >= 0 || was_closed ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    const bool redirected =
        quiet >= 0 && (quiet == STDERR_FILENO || dup2(quiet, STDERR_FILENO) == STDERR_FILENO);
    xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
    if (redirected) {
        if (saved >= 0) {
            dup2(saved, STDERR_FILENO);
        } else {
            close(STDERR_FILENO);
        }
    }
    if (quiet >= 0 && quiet != STDERR_FILENO) {
        close(quiet);
    }
    if (saved >= 0) {
        close(saved);
    }
    return connection;
}

// libxcb writes to the server's socket without MSG_NOSIGNAL, so a server that has just gone
// away would end the process with SIGPIPE rather than break the connection. While the box runs
// on a connection of its own, this thread holds the signal back and takes one raised meanwhile
// before letting it through again; libxcb sees EPIPE and reports the connection broken.
class PipeSignalHeld {
  public:
    PipeSignalHeld() noexcept
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        held_ = pthread_sigmask(SIG_BLOCK, &pipe_, &before_) == 0 &&
                sigismember(&before_, SIGPIPE) == 0;
    }
    ~PipeSignalHeld()
    {
        if (!held_) {
            return;
        }
        sigset_t pending;
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{};
            sigtimedwait(&pipe_, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

  private:
    sigset_t pipe_{};
    sigset_t before_{};
    bool held_ = false;
};

}  // namespace

bool x11_box_show(xcb_connection_t* connection, const xcb_screen_t* screen,
                  const X11BoxOwner& owner, const char* message) noexcept
{
    if (connection == nullptr || screen == nullptr || xcb_connection_has_error(connection) != 0) {
        return false;
    }
    try {
        Box box(connection, *screen, owner);
        return box.open(message != nullptr ? message : "") && box.run();
    } catch (...) {
        // Out of memory for the message's lines: the box cannot be shown.
        return false;
    }
}

bool x11_box_show_alone(const char* message) noexcept
{
    const PipeSignalHeld pipe_signal_held;
    int screen_number = 0;
    const Connection connection(connect_quietly(screen_number));
    if (xcb_connection_has_error(connection.get()) != 0) {
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return false;
    }
    return x11_box_show(connection.get(), screens.data, X11BoxOwner{}, message);
}

}  // namespace bgi::backend
