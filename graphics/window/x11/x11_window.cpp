/*
 * Picks a TrueColor visual on the screen, works out the palette's pixel values in it, then creates
 * a window in that visual and sets its properties. x11_choose_visual must run first, on the same
 * screen: x11_create_window takes the depth, the visual id, the black background and the choice of
 * colormap from the X11Visual it fills. Both return false with a reason in `failure`. Only the
 * creation request itself is waited for; errors from the properties set after it go to the event
 * queue.
 */
#include "window/x11/x11_window.h"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>

#include "palette.h"
#include "platform/messages.h"
#include "window/icon/program_icon.h"
#include "window/x11/x11_connection.h"
#include "window/x11/x11_protocol.h"

namespace bgi::backend {

namespace {

// Motif's hints: which functions the window manager offers for the window.
constexpr std::uint32_t mwm_hints_functions = 1;
// With the functions flag set, the manager is to offer only the functions named; resize and
// maximise are not among them, which suits a window of fixed size.
constexpr std::uint32_t mwm_func_move = 4;
constexpr std::uint32_t mwm_func_minimize = 8;
constexpr std::uint32_t mwm_func_close = 32;

// _NET_WM_ICON's value: the icon's width and height, then its pixels; made by the compiler, so
// that opening a window needs no memory for it.
constexpr auto net_wm_icon = [] {
    std::array<std::uint32_t, 2 + std::size(program_icon_pixels)> value{};
    value[0] = program_icon_size;
    value[1] = program_icon_size;
    std::copy(std::begin(program_icon_pixels), std::end(program_icon_pixels), value.begin() + 2);
    return value;
}();

// Fits an 8-bit value into the bits of `mask`. For mask 0xf800, 255 narrows to 255 >> 3 = 31, and
// 31 << 11 gives 0xf800. For a 10-bit channel, 128 widens to (128 << 2) | (128 >> 6) = 514.
std::uint32_t channel(std::uint8_t value, std::uint32_t mask) noexcept
{
    // countr_zero of 0 is 32, and shifting a 32-bit value by 32 is undefined.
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

// A visual with its depth beside it, as xcb_visualtype_t does not carry one. `type` points into
// the connection's setup data and is not freed here; null means nothing has been found yet.
struct Candidate {
    const xcb_visualtype_t* type = nullptr;
    std::uint8_t depth = 0;
};

// The order visuals are preferred in, beyond the screen's own: 24 bits first, then deeper, then
// 16 and 15.
int rank(std::uint8_t depth) noexcept
{
    // The smaller number wins, so depth 30 (1) is taken over depth 32 (2).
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

}  // namespace

std::uint32_t x11_pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint32_t red_mask,
                        std::uint32_t green_mask, std::uint32_t blue_mask,
                        std::uint8_t depth) noexcept
{
    // A shift of 1u by 32 is undefined, so depth 32 gets its full mask directly; depth 24 gives
    // 0xffffff.
    const std::uint32_t all = depth >= 32 ? 0xffffffffu : (1u << depth) - 1;
    // At depth 32 with 8-bit channels in the low 24 bits this is 0xff000000, so r 255, g 128, b 0
    // becomes 0xffff8000.
    const std::uint32_t other = all & ~(red_mask | green_mask | blue_mask);
    return channel(r, red_mask) | channel(g, green_mask) | channel(b, blue_mask) | other;
}

bool x11_choose_visual(const xcb_screen_t* screen, X11Visual& visual,
                       platform::Failure& failure) noexcept
{
    Candidate best;
    bool found_root = false;
    // The `break` below leaves only the inner loop; `found_root` is what ends this one.
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem > 0 && !found_root;
         xcb_depth_next(&depths)) {
        const std::uint8_t depth = depths.data->depth;
        if (depth < 15 || depth > 32) {
            continue;
        }
        for (auto types = xcb_depth_visuals_iterator(depths.data); types.rem > 0;
             xcb_visualtype_next(&types)) {
            // x11_pixel builds pixels from the channel masks, which holds for TrueColor; an
            // indexed class would need its colours looked up in a colormap.
            if (types.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR) {
                continue;
            }
            if (types.data->visual_id == screen->root_visual) {
                best = Candidate{types.data, depth};
                found_root = true;  // the screen's own visual is taken at once
                break;
            }
            // The comparison is strict, so of two visuals of equal rank the one listed first
            // stays.
            if (best.type == nullptr || rank(depth) < rank(best.depth)) {
                best = Candidate{types.data, depth};
            }
        }
    }
    if (best.type == nullptr || best.depth < 16) {
        return failure.set(message::x11_no_visual);
    }
    visual.id = best.type->visual_id;
    visual.depth = best.depth;
    visual.is_root_visual = best.type->visual_id == screen->root_visual;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        visual.colors[i] = x11_pixel(palette[i].r, palette[i].g, palette[i].b, best.type->red_mask,
                                     best.type->green_mask, best.type->blue_mask, best.depth);
    }
    return true;
}

bool x11_create_window(xcb_connection_t* connection, const xcb_screen_t* screen,
                       const X11Visual& visual, const WindowRequest& request, xcb_window_t& window,
                       X11Atoms& atoms, platform::Failure& failure) noexcept
{
    x11_atoms_answer(connection, x11_atoms_ask(connection), atoms);

    // A window of another visual than the root's needs a colormap and a border of its own,
    // or the server refuses it.
    xcb_colormap_t colormap = screen->default_colormap;
    if (!visual.is_root_visual) {
        colormap = xcb_generate_id(connection);
        xcb_create_colormap(connection, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual.id);
    }
    window = xcb_generate_id(connection);
    // The server reads the values in ascending order of the mask's bits, so a new attribute must
    // go into `values` at the place its bit has, not simply at the end.
    const std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY |
                               XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
    // The server clears the window to black until the first picture arrives.
    const std::uint32_t values[] = {
        visual.colors[0], visual.colors[0], XCB_GRAVITY_NORTH_WEST,
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_BUTTON_PRESS,
        colormap};
    // Sent checked, so that a refusal comes back to xcb_request_check below, which waits for the
    // server, and not to the event queue.
    const auto created = xcb_create_window_checked(
        connection, visual.depth, window, screen->root, static_cast<std::int16_t>(request.left),
        static_cast<std::int16_t>(request.top), static_cast<std::uint16_t>(request.width),
        static_cast<std::uint16_t>(request.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual.id,
        mask, values);
    if (const X11Reply<xcb_generic_error_t> failed{xcb_request_check(connection, created)}) {
        return failure.set(message::window_not_made, x11_error_text(failed->error_code));
    }

    X11WindowDescription description;
    description.title = request.title;
    description.window_type = atoms.net_wm_window_type_normal;
    description.x = request.left;
    description.y = request.top;
    description.width = request.width;
    description.height = request.height;
    description.frame_at_place = true;  // its frame's outer corner where the program asked
    x11_describe_window(connection, X11Errors::reported, window, atoms, description);
    // Five 32-bit words, the first saying which of the others count: only the functions word does,
    // 4 | 8 | 32 = 44, and the zeros are ignored.
    const std::uint32_t motif_hints[5] = {
        mwm_hints_functions, mwm_func_move | mwm_func_minimize | mwm_func_close, 0, 0, 0};
    x11_set_property(connection, X11Errors::reported, window, atoms.motif_wm_hints,
                     atoms.motif_wm_hints, 32, 5, motif_hints);

    x11_set_property(connection, X11Errors::reported, window, atoms.net_wm_icon, XCB_ATOM_CARDINAL,
                     32, net_wm_icon.size(), net_wm_icon.data());
    return true;
}

}  // namespace bgi::backend
