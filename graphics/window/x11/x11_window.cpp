/*
 * Chooses how the window's pixels are encoded, then creates the window and tells the window
 * manager about it. x11_choose_visual picks a visual and turns the palette into pixel values for
 * it through x11_pixel. x11_create_window takes that result, so it has to run second: the visual's
 * id, depth and colour 0 go into the creation request. Creation is the one request whose answer is
 * awaited here; the properties that follow are queued without a check. The window is not mapped
 * here.
 */
#include "window/x11/x11_window.h"

#include <unistd.h>

#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app_id.h"
#include "palette.h"
#include "window/icon/program_icon.h"
#include "window/x11/x11_connection.h"

namespace bgi::backend {

namespace {

// ICCCM's WM_SIZE_HINTS flags and win_gravity.
constexpr std::uint32_t us_position = 1;
constexpr std::uint32_t p_position = 4;
constexpr std::uint32_t p_size = 8;
constexpr std::uint32_t p_min_size = 16;
constexpr std::uint32_t p_max_size = 32;
constexpr std::uint32_t p_win_gravity = 512;
constexpr std::uint32_t north_west_gravity = 1;

// Motif's hints: which functions the window manager offers for the window.
constexpr std::uint32_t mwm_hints_functions = 1;
constexpr std::uint32_t mwm_func_move = 4;
constexpr std::uint32_t mwm_func_minimize = 8;
constexpr std::uint32_t mwm_func_close = 32;

// ICCCM's WM_HINTS: the window takes focus and starts in its normal state.
constexpr std::uint32_t input_hint = 1;
constexpr std::uint32_t state_hint = 2;
constexpr std::uint32_t normal_state = 1;

// Fits an 8-bit value into the bits of mask, taking the mask's bits as contiguous. With 0xf800,
// shift is 11 and bits is 5, so 255 becomes 31 and then 0xf800. With a 10-bit mask, 255 becomes
// 1020 | 3 = 1023, and 0 stays 0.
std::uint32_t channel(std::uint8_t value, std::uint32_t mask) noexcept
{
    // A zero mask would give a shift of 32, which is undefined for a 32-bit value.
    if (mask == 0) {
        return 0;
    }
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    std::uint32_t widened = value;
    if (bits > 8) {
        // Repeats the top bits into the new low ones, so 255 stays the channel's full value.
        widened = (widened << (bits - 8)) | (widened >> (16 - std::min(bits, 16)));
    } else {
        widened >>= 8 - bits;
    }
    return (widened << shift) & mask;
}

// The best visual seen so far. The depth is kept beside it because the visual's own record does
// not hold it. A null type means none was found.
struct Candidate {
    const xcb_visualtype_t* type = nullptr;
    std::uint8_t depth = 0;
};

// The order visuals are preferred in, beyond the screen's own: 24 bits first, then deeper, then
// 16 and 15.
int rank(std::uint8_t depth) noexcept
{
    switch (depth) {
        case 24:
            return 0;
        case 30:
            return 1;
        case 32:
            return 2;
        case 16:
            return 3;
        default:
            return 4;
    }
}

// count is in units of format bits, not bytes: 18 for 18 values of 32 bits. The data is taken
// before the call returns, so callers may pass locals.
void set_property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                  xcb_atom_t type, std::uint8_t format, std::size_t count, const void* data)
{
    // A name that has no atom is skipped, so the window opens without that hint instead of causing
    // a protocol error.
    if (property == XCB_ATOM_NONE) {
        return;
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, format,
                        static_cast<std::uint32_t>(count), data);
}

}  // namespace

std::uint32_t x11_pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint32_t red_mask,
                        std::uint32_t green_mask, std::uint32_t blue_mask,
                        std::uint8_t depth) noexcept
{
    // Shifting a 32-bit 1 by 32 is undefined, so depth 32 gets its full mask separately.
    const std::uint32_t all = depth >= 32 ? 0xffffffffu : (1u << depth) - 1;
    // With three 8-bit masks, depth 32 leaves 0xff000000 here, which makes the pixel opaque where
    // those bits are alpha; depth 24 leaves 0.
    const std::uint32_t other = all & ~(red_mask | green_mask | blue_mask);
    return channel(r, red_mask) | channel(g, green_mask) | channel(b, blue_mask) | other;
}

bool x11_choose_visual(const xcb_screen_t* screen, X11Visual& visual, std::string& error) noexcept
{
    Candidate best;
    bool found_root = false;
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem > 0 && !found_root;
         xcb_depth_next(&depths)) {
        const std::uint8_t depth = depths.data->depth;
        if (depth < 15 || depth > 32) {
            continue;
        }
        for (auto types = xcb_depth_visuals_iterator(depths.data); types.rem > 0;
             xcb_visualtype_next(&types)) {
            // Only TrueColor has fixed masks from which a pixel value can be computed without
            // allocating colours on the server.
            if (types.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR) {
                continue;
            }
            if (types.data->visual_id == screen->root_visual) {
                best = Candidate{types.data, depth};
                found_root = true;  // the screen's own visual is taken at once
                // This leaves the inner loop only; found_root ends the outer one.
                break;
            }
            // The strict comparison keeps the first visual listed among those of equal rank.
            if (best.type == nullptr || rank(depth) < rank(best.depth)) {
                best = Candidate{types.data, depth};
            }
        }
    }
    // On failure visual is left as the caller passed it.
    if (best.type == nullptr || best.depth < 16) {
        error =
            "The X server cannot show the window: its screen offers no TrueColor visual of "
            "depth 16 to 32.";
        return false;
    }
    visual.id = best.type->visual_id;
    visual.depth = best.depth;
    visual.is_root_visual = best.type->visual_id == screen->root_visual;
    // colors has 16 entries, so the palette must not hold more.
    for (std::size_t i = 0; i < palette.size(); ++i) {
        visual.colors[i] = x11_pixel(palette[i].r, palette[i].g, palette[i].b, best.type->red_mask,
                                     best.type->green_mask, best.type->blue_mask, best.depth);
    }
    return true;
}

bool x11_create_window(xcb_connection_t* connection, const xcb_screen_t* screen,
                       const X11Visual& visual, const WindowRequest& request, xcb_window_t& window,
                       X11Atoms& atoms, std::string& error) noexcept
{
    // The strings and the vector below can throw, and an exception leaving this noexcept function
    // would end the process.
    try {
        // The order matters: atom[i] below is the atom of names[i], so a new name belongs at the
        // end.
        static constexpr const char* names[] = {
            "WM_PROTOCOLS",        "WM_DELETE_WINDOW",
            "_NET_WM_PING",        "_NET_WM_NAME",
            "UTF8_STRING",         "_NET_WM_ICON",
            "_NET_WM_PID",         "_MOTIF_WM_HINTS",
            "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
        };
        constexpr int count = static_cast<int>(std::size(names));
        xcb_atom_t atom[count];
        x11_intern_atoms(connection, names, atom, count);
        atoms.wm_protocols = atom[0];
        atoms.wm_delete_window = atom[1];
        atoms.net_wm_ping = atom[2];

        // A window of another visual than the root's needs a colormap and a border of its own,
        // or the server refuses it.
        xcb_colormap_t colormap = screen->default_colormap;
        if (!visual.is_root_visual) {
            // The id is generated on the client, so the window request can use it without waiting
            // for the server.
            colormap = xcb_generate_id(connection);
            xcb_create_colormap(connection, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root,
                                visual.id);
        }
        window = xcb_generate_id(connection);
        // The server reads values in ascending order of the mask bits, so the array must follow
        // that order, not the order in which the flags are written.
        const std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY |
                                   XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
        // The server clears the window to black until the first picture arrives.
        const std::uint32_t values[] = {visual.colors[0], visual.colors[0], XCB_GRAVITY_NORTH_WEST,
                                        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                                        colormap};
        // The protocol carries the position as signed and the size as unsigned 16-bit numbers,
        // hence the casts. The 0 is the border width.
        const auto created = xcb_create_window_checked(
            connection, visual.depth, window, screen->root, static_cast<std::int16_t>(request.left),
            static_cast<std::int16_t>(request.top), static_cast<std::uint16_t>(request.width),
            static_cast<std::uint16_t>(request.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual.id,
            mask, values);
        // Waits for the server's verdict; null means success. XCB allocates the error with malloc,
        // so it is released with free.
        if (auto failed = std::unique_ptr<xcb_generic_error_t, decltype(&std::free)>(
                xcb_request_check(connection, created), &std::free)) {
            error = std::string("The window could not be made: ") +
                    x11_error_text(failed->error_code) + ".";
            return false;
        }

        const std::string& title = request.title;
        set_property(connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, title.size(),
                     title.data());
        // The same bytes again as _NET_WM_NAME, typed UTF8_STRING.
        set_property(connection, window, atom[3], atom[4], 8, title.size(), title.data());

        // The class names the desktop entry: instance and class alike.
        std::string wm_class = std::string(app_id) + '\0' + app_id + '\0';
        // The length comes from size() because both terminating zeros belong to the value: a
        // three-letter id gives 8 bytes.
        set_property(connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wm_class.size(),
                     wm_class.data());

        // Fixed at its size, its frame's outer corner where the program asked.
        const std::uint32_t size_hints[18] = {
            us_position | p_position | p_size | p_min_size | p_max_size | p_win_gravity,
            static_cast<std::uint32_t>(request.left),
            static_cast<std::uint32_t>(request.top),
            static_cast<std::uint32_t>(request.width),
            static_cast<std::uint32_t>(request.height),
            static_cast<std::uint32_t>(request.width),
            static_cast<std::uint32_t>(request.height),
            static_cast<std::uint32_t>(request.width),
            static_cast<std::uint32_t>(request.height),
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            north_west_gravity};
        // Equal minimum and maximum sizes are what forbid resizing. The zero fields are
        // increments, aspect ratios and base size, whose flags are not set, so they are ignored.
        set_property(connection, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                     size_hints);
        // Resize and maximise are refused by being left out: 4 | 8 | 32 = 44.
        const std::uint32_t motif_hints[5] = {
            mwm_hints_functions, mwm_func_move | mwm_func_minimize | mwm_func_close, 0, 0, 0};
        // Motif's hints use one atom as both the property's name and its type.
        set_property(connection, window, atom[7], atom[7], 32, 5, motif_hints);
        const std::uint32_t wm_hints[9] = {
            input_hint | state_hint, 1, normal_state, 0, 0, 0, 0, 0, 0};
        set_property(connection, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, wm_hints);
        set_property(connection, window, atom[8], XCB_ATOM_ATOM, 32, 1, &atom[9]);

        const xcb_atom_t protocols[] = {atoms.wm_delete_window, atoms.net_wm_ping};
        set_property(connection, window, atoms.wm_protocols, XCB_ATOM_ATOM, 32, 2, protocols);

        // The process and its machine, so that the window manager can end an unresponsive one.
        const auto pid = static_cast<std::uint32_t>(getpid());
        set_property(connection, window, atom[6], XCB_ATOM_CARDINAL, 32, 1, &pid);
        // The buffer starts zeroed and its last byte is never offered to gethostname, so strlen
        // finds an end even if the name is cut short.
        char host[HOST_NAME_MAX + 1] = {};
        if (gethostname(host, sizeof host - 1) == 0) {
            set_property(connection, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                         std::strlen(host), host);
        }

        // _NET_WM_ICON is one flat array: width, height, then the pixels row by row. The icon is
        // square, so its size is pushed twice.
        std::vector<std::uint32_t> icon;
        icon.reserve(2 + std::size(program_icon_pixels));
        icon.push_back(program_icon_size);
        icon.push_back(program_icon_size);
        icon.insert(icon.end(), std::begin(program_icon_pixels), std::end(program_icon_pixels));
        set_property(connection, window, atom[5], XCB_ATOM_CARDINAL, 32, icon.size(), icon.data());
        return true;
    } catch (...) {
        error = "The window could not be made: the process ran out of memory.";
        return false;
    }
}

}  // namespace bgi::backend
