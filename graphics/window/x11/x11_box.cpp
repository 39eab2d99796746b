#include "window/x11/x11_box.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pipe_signal.h"
#include "window/box_click.h"
#include "window/box_text.h"
#include "window/desktop_session.h"
#include "window/x11/x11_protocol.h"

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

// A box takes only what was meant for it. A key counts when it is pressed while the box is up,
// and not as a repeat of one held down from before (X's autorepeat sends a release and a press of
// the same time; what is down when the box is mapped or focused the server tells): holding Return
// on one box leaves the next one up. Clicks: box_click.h.

// The keys down, one bit per keycode, as QueryKeymap and KeymapNotify give them.
class KeysDown {
  public:
    bool operator[](xcb_keycode_t key) const noexcept
    {
        return (bits_[key / 8] & (1u << (key % 8))) != 0;
    }
    void set(xcb_keycode_t key, bool down) noexcept
    {
        const auto bit = static_cast<std::uint8_t>(1u << (key % 8));
        bits_[key / 8] =
            static_cast<std::uint8_t>(down ? bits_[key / 8] | bit : bits_[key / 8] & ~bit);
    }
    // `count` bytes of a keymap vector from keycode `first_byte` * 8 on.
    void assign(const std::uint8_t* vector, std::size_t first_byte, std::size_t count) noexcept
    {
        for (std::size_t i = 0; i < count && first_byte + i < sizeof bits_; ++i) {
            bits_[first_byte + i] = vector[i];
        }
    }

  private:
    std::uint8_t bits_[32] = {};
};

struct Disconnect {
    void operator()(xcb_connection_t* connection) const noexcept { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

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

// The replies the box needs before it can be laid out, asked for together so that they cost
// one round trip.
struct Questions {
    X11AtomQuestion atoms;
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
    const X11Reply<xcb_get_keyboard_mapping_reply_t> reply(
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
    const X11Reply<xcb_query_font_reply_t> reply(xcb_query_font_reply(connection, cookie, nullptr));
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
    const X11Reply<xcb_alloc_color_reply_t> reply(
        xcb_alloc_color_reply(connection, cookie, nullptr));
    allocated = reply != nullptr;
    if (!reply) {
        return screen.white_pixel;
    }
    constexpr std::uint16_t light = 0xb000;
    if (reply->red >= light && reply->green >= light && reply->blue >= light) {
        return reply->pixel;
    }
    x11_drop_errors(connection, xcb_free_colors_checked(connection, screen.default_colormap, 0, 1,
                                                        &reply->pixel));
    allocated = false;
    return screen.white_pixel;
}

// One box on the screen, from its window's creation to its answer; what it made of the
// server's goes with it. Its own requests are sent checked and their outcome dropped: an error
// one of them causes (its window destroyed by another client, say) never reaches the event
// queue, so every error the loop reads belongs to the owner.
class Box {
  public:
    // `pipe_signal` is the hold of a thread that holds SIGPIPE back only for the box's sake;
    // null on the window thread, which holds it back for good.
    Box(xcb_connection_t* connection, const xcb_screen_t& screen, const X11BoxOwner& owner,
        platform::PipeSignalHold* pipe_signal) noexcept
        : connection_(connection), screen_(screen), owner_(owner), pipe_signal_(pipe_signal)
    {
    }
    ~Box() { release(); }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    // Creates and maps the window; false when the server would not have it.
    bool open(std::string_view message)
    {
        Questions questions{};
        questions.atoms = x11_atoms_ask(connection_);
        font_ = xcb_generate_id(connection_);
        static constexpr char font_name[] = "fixed";
        const xcb_void_cookie_t font_opened =
            xcb_open_font_checked(connection_, font_, sizeof font_name - 1, font_name);
        x11_drop_errors(connection_, font_opened);
        questions.font = xcb_query_font(connection_, font_);
        questions.keyboard = ask_keyboard(connection_);
        constexpr std::uint16_t grey = 0xd8d8;
        questions.grey = xcb_alloc_color(connection_, screen_.default_colormap, grey, grey, grey);
        questions.root = xcb_get_window_attributes(connection_, screen_.root);

        const bool atoms_known = x11_atoms_answer(connection_, questions.atoms, atoms_);
        Font font;
        const bool font_known = read_font(connection_, questions.font, font);
        read_keyboard(connection_, questions.keyboard, keymap_);
        background_ = read_background(connection_, questions.grey, screen_, grey_allocated_);
        {
            const X11Reply<xcb_get_window_attributes_reply_t> root(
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
            while (X11Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) {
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
            XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                XCB_EVENT_MASK_KEYMAP_STATE | XCB_EVENT_MASK_FOCUS_CHANGE |
                XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        const xcb_void_cookie_t created = xcb_create_window_checked(
            connection_, XCB_COPY_FROM_PARENT, window_, screen_.root, static_cast<std::int16_t>(x),
            static_cast<std::int16_t>(y), static_cast<std::uint16_t>(layout_.width),
            static_cast<std::uint16_t>(layout_.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            screen_.root_visual, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK,
            window_values);
        if (const X11Reply<xcb_generic_error_t> error{xcb_request_check(connection_, created)};
            error || xcb_connection_has_error(connection_) != 0) {
            window_ = XCB_NONE;
            return false;
        }
        describe_window(x, y);

        gc_ = xcb_generate_id(connection_);
        const std::uint32_t gc_values[] = {screen_.black_pixel, background_, font_, 0};
        x11_drop_errors(connection_,
                        xcb_create_gc_checked(connection_, gc_, window_,
                                              XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT |
                                                  XCB_GC_GRAPHICS_EXPOSURES,
                                              gc_values));
        x11_drop_errors(connection_, xcb_map_window_checked(connection_, window_));
        // What is down as the box appears was pressed for something else.
        if (const X11Reply<xcb_query_keymap_reply_t> keys{
                xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr)}) {
            keys_down_.assign(keys->keys, 0, sizeof keys->keys);
        }
        xcb_flush(connection_);
        return true;
    }

    // What window managers and pagers read of the window: fixed size, and the place it was given
    // (centred) rather than one of the manager's choosing; a dialog over its owner's window.
    void describe_window(int x, int y) noexcept
    {
        X11WindowDescription description;
        description.title = "Error";
        description.window_type = atoms_.net_wm_window_type_dialog;
        description.x = x;
        description.y = y;
        description.width = layout_.width;
        description.height = layout_.height;
        description.transient_for = owner_.window;
        x11_describe_window(connection_, X11Errors::dropped, window_, atoms_, description);
    }

    void set_colors(std::uint32_t foreground, std::uint32_t background) noexcept
    {
        const std::uint32_t values[] = {foreground, background};
        x11_drop_errors(
            connection_,
            xcb_change_gc_checked(connection_, gc_, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, values));
    }

    void draw_text(std::string_view text, int x, int baseline) noexcept
    {
        x11_drop_errors(connection_, xcb_image_text_8_checked(
                                         connection_, static_cast<std::uint8_t>(text.size()),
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
        x11_drop_errors(connection_,
                        xcb_poly_fill_rectangle_checked(connection_, window_, gc_, 1, &whole));
        // A rectangle's outline covers width + 1 by height + 1 pixels.
        const xcb_rectangle_t frame = {whole.x, whole.y, static_cast<std::uint16_t>(b.w - 1),
                                       static_cast<std::uint16_t>(b.h - 1)};
        set_colors(screen_.black_pixel, face);
        x11_drop_errors(connection_,
                        xcb_poly_rectangle_checked(connection_, window_, gc_, 1, &frame));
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
        if (type == XCB_KEYMAP_NOTIFY) {
            // Follows the box's FocusIn: keys released while another window had the focus.
            // It names no window, and only the box asks for it.
            keys_down_.assign(reinterpret_cast<const xcb_keymap_notify_event_t*>(event)->keys, 1,
                              31);
            return;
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
                const bool repeat = keys_down_[key->detail] ||
                                    (last_release_.known && last_release_.key == key->detail &&
                                     last_release_.time == key->time);
                keys_down_.set(key->detail, true);
                answered_ = !repeat && keymap_.answers_box(key->detail);
                break;
            }
            case XCB_KEY_RELEASE: {
                const auto* key = reinterpret_cast<const xcb_key_release_event_t*>(event);
                keys_down_.set(key->detail, false);
                last_release_ = {true, key->detail, key->time};
                break;
            }
            case XCB_BUTTON_PRESS: {
                const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event);
                if (press->detail == mouse_button_left &&
                    layout_.button.holds(press->event_x, press->event_y) &&
                    !box_press_is_second_click(press->time)) {
                    pressed_ = true;
                    press_time_ = press->time;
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
                    if (answered_) {
                        box_first_click(press_time_);
                    } else {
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
                    x11_drop_errors(connection_, xcb_set_input_focus_checked(
                                                     connection_, XCB_INPUT_FOCUS_POINTER_ROOT,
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
        switch (x11_protocol(*message, atoms_)) {
            case X11Protocol::delete_window:
                answered_ = true;
                break;
            case X11Protocol::ping:
                x11_answer_ping(connection_, X11Errors::dropped, screen_.root, *message);
                break;
            case X11Protocol::none:
                break;
        }
    }

    // A SIGPIPE sent meanwhile acts, as it would without the box.
    bool wait_for_input() noexcept
    {
        pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
        int ready = 0;
        do {
            if (pipe_signal_ != nullptr) {
                pipe_signal_->take_raised();
            }
            ready = ppoll(&readable, 1, nullptr,
                          pipe_signal_ != nullptr ? pipe_signal_->wait_mask() : nullptr);
        } while (ready < 0 && errno == EINTR);
        return ready > 0 && xcb_connection_has_error(connection_) == 0;
    }

    // The box's end once answered: its window and resources go, then one round trip brings in
    // every event the box caused (its DestroyNotify among them), so that none of them reaches
    // the owner's loop afterwards; the owner's events read meanwhile are handed on.
    bool finish()
    {
        release();
        const X11Reply<xcb_get_input_focus_reply_t> synced(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        const xcb_window_t gone = destroyed_window_;
        while (X11Reply<xcb_generic_event_t> event{xcb_poll_for_queued_event(connection_)}) {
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
            x11_drop_errors(connection_, xcb_destroy_window_checked(connection_, window_));
            destroyed_window_ = window_;
            window_ = XCB_NONE;
        }
        if (gc_ != XCB_NONE) {
            x11_drop_errors(connection_, xcb_free_gc_checked(connection_, gc_));
            gc_ = XCB_NONE;
        }
        if (font_ != XCB_NONE) {
            x11_drop_errors(connection_, xcb_close_font_checked(connection_, font_));
            font_ = XCB_NONE;
        }
        if (grey_allocated_) {
            x11_drop_errors(
                connection_,
                xcb_free_colors_checked(connection_, screen_.default_colormap, 0, 1, &background_));
            grey_allocated_ = false;
        }
        xcb_flush(connection_);
    }

    xcb_connection_t* const connection_;
    const xcb_screen_t& screen_;
    const X11BoxOwner& owner_;
    platform::PipeSignalHold* const pipe_signal_;
    X11Atoms atoms_;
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
    xcb_timestamp_t press_time_ = 0;
    KeysDown keys_down_;
    struct {
        bool known = false;
        xcb_keycode_t key = 0;
        xcb_timestamp_t time = 0;
    } last_release_;
    bool answered_ = false;
};

// The box on `connection`; `opening`, where the connection is the box's own, is finished once
// the box is up, so that the user may take as long as they like to answer it.
bool show(xcb_connection_t* connection, const xcb_screen_t* screen, const X11BoxOwner& owner,
          const char* message, X11OpeningBound* opening,
          platform::PipeSignalHold* pipe_signal) noexcept
{
    if (connection == nullptr || screen == nullptr || xcb_connection_has_error(connection) != 0) {
        return false;
    }
    try {
        Box box(connection, *screen, owner, pipe_signal);
        if (!box.open(message != nullptr ? message : "")) {
            return false;
        }
        if (opening != nullptr) {
            opening->finish();
            if (opening->expired()) {
                return false;
            }
        }
        return box.run();
    } catch (...) {
        // The message's lines are wrapped into strings of their own (box_lines), as long as the
        // message is: without memory for them the box cannot be shown.
        return false;
    }
}

}  // namespace

bool x11_box_show(xcb_connection_t* connection, const xcb_screen_t* screen,
                  const X11BoxOwner& owner, const char* message) noexcept
{
    return show(connection, screen, owner, message, nullptr, nullptr);
}

bool x11_box_show_alone(const char* message) noexcept
{
    // Without libxcb no box can be shown; the caller tells the user in its own words.
    if (const char* unloaded = nullptr; !x11_library_load(&unloaded)) {
        return false;
    }
    if (X11OpeningBound::any_expired()) {
        return false;
    }
    // This is the drawing thread, which runs the program's own code too.
    platform::PipeSignalHold pipe_signal_held;
    // The box's own connection, bounded as the window's is: a server that does not answer costs
    // the box, and the caller says why on standard error. Where no thread can be had for the
    // watch (the process is at its limit of them, and the caller is telling the user so), the
    // box is still tried, its connect bounded but not the handshake that follows. The bound is
    // declared after the connection, so that it is finished before the connection is closed.
    Connection connection;
    X11OpeningBound bound;
    platform::Failure unused;
    bound.start(unused);
    // libxcb's words for a refusal are caught and dropped, and where they cannot be, no box is
    // tried: the caller tells the user about a box that could not be shown in its own words.
    X11Dialed dialed;
    int system_error = 0;
    platform::Failure refusal;
    connection.reset(x11_connect_quietly(X11Quiet::always, session_variable("DISPLAY"), bound,
                                         dialed, system_error, refusal));
    if (!connection || xcb_connection_has_error(connection.get()) != 0) {
        return false;
    }
    const xcb_screen_t* screen = x11_screen(connection.get(), dialed.screen);
    if (screen == nullptr) {
        return false;
    }
    return show(connection.get(), screen, X11BoxOwner{}, message, &bound, &pipe_signal_held);
}

}  // namespace bgi::backend
