/*
 * Observes and drives windows over a single Xlib connection held in State. Queries about window
 * properties go through its typed readers, which turn a missing, mistyped or unreadable property
 * into an empty result. X errors arrive asynchronously and end up in one process-wide counter, so
 * code that must notice a vanished window brackets its requests with an ErrorTrap. Requests to the
 * window manager are client messages to the root window, while keys and mouse buttons go through
 * XTest. Waiting works by polling the connection's event queue, so watch_structure has to be
 * called before wait_destroyed or wait_unmapped.
 */
#include "x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

namespace e2e {

namespace {

// Windows of other processes come and go while the test looks at them: an X error on such a
// window is an answer ("gone"), not a reason to end the test process as Xlib's default does.
std::atomic<unsigned long> x_errors{0};

int count_error(Display*, XErrorEvent*)
{
    // Xlib runs this handler while it reads replies and events, so a trap sees the new count once
    // its own XSync returns. The number is a plain tally that guards no other data, hence the
    // relaxed order.
    x_errors.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// Counts the X errors raised by the requests made while it lives.
class ErrorTrap {
  public:
    explicit ErrorTrap(Display* display) : display_(display)
    {
        // Errors of requests queued earlier must be counted before the baseline is taken, or they
        // would be blamed on this trap.
        XSync(display_, False);
        before_ = x_errors.load(std::memory_order_relaxed);
    }
    bool failed()
    {
        // Requests without a reply, such as XSelectInput, report an error some time later. The
        // round trip brings in all errors raised so far. The counter is shared by the process, so
        // an error inside a nested trap also makes the outer one report failure.
        XSync(display_, False);
        return x_errors.load(std::memory_order_relaxed) != before_;
    }

  private:
    Display* display_;
    unsigned long before_ = 0;
};

// The position of the lowest set bit and the number of bits of a channel mask.
void mask_shape(unsigned long mask, int& shift, int& bits)
{
    shift = 0;
    bits = 0;
    // With no bit set, the first loop below would never end.
    if (mask == 0) {
        return;
    }
    // For the mask 0xF800 this shifts 11 times and leaves 0x1F; the next loop then counts 5 bits.
    // The result assumes that the mask's bits are contiguous, since counting stops at the first
    // gap.
    while ((mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    while ((mask & 1) != 0) {
        mask >>= 1;
        ++bits;
    }
}

}  // namespace

// Everything that needs Xlib types, kept out of the header. It has no destructor that closes the
// display: ~XClient does that, and open() does it itself when it fails after connecting.
struct XClient::State {
    Display* display = nullptr;
    ::Window root = 0;
    std::map<std::string, Atom> atoms;
    // Ids that watch_structure found already gone. No DestroyNotify will ever come for them, so
    // the wait methods look here first and take the id out.
    std::set<::Window> gone_before_watched;

    Atom atom(const char* name)
    {
        auto found = atoms.find(name);
        if (found != atoms.end()) {
            return found->second;
        }
        // False makes the server create a name it does not know yet, so the value can be cached
        // for the whole connection: atoms keep their meaning as long as the server runs.
        const Atom value = XInternAtom(display, name, False);
        atoms.emplace(name, value);
        return value;
    }

    // A window property as Xlib hands it over, freed with the reading.
    struct Property {
        Atom type = 0;
        int format = 0;
        // Counted in items of `format` bits, not in bytes.
        unsigned long count = 0;
        std::unique_ptr<unsigned char, int (*)(void*)> data{nullptr, XFree};
    };

    // Reads a property with its type and format, leaving it to longs() and text() to check them.
    // When the type differs from the one asked for, the server still reports success, with the
    // actual type and no items.
    std::optional<Property> read_property(::Window window, const char* property, Atom type)
    {
        ErrorTrap trap(display);
        Property read;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // The length is in 32-bit units, so at most 16384 bytes are read. False leaves the
        // property in place.
        const int status = XGetWindowProperty(display, window, atom(property), 0, 4096, False, type,
                                              &read.type, &read.format, &read.count, &after, &data);
        // Ownership is taken before the checks, so Xlib's buffer is freed on the failure path too.
        read.data.reset(data);
        // A property that is not set is no X error: the call succeeds and gives type 0 (None).
        if (status != Success || trap.failed() || read.type == 0) {
            return std::nullopt;
        }
        return read;
    }

    // A property's 32-bit items (CARDINAL, WINDOW, ATOM: Xlib hands them over as longs).
    std::optional<std::vector<long>> longs(::Window window, const char* property, Atom type)
    {
        const std::optional<Property> read = read_property(window, property, type);
        if (!read || read->type != type || read->format != 32) {
            return std::nullopt;
        }
        const long* items = reinterpret_cast<const long*>(read->data.get());
        // Copied out because the buffer is freed when `read` goes out of scope. A property that
        // exists with no items gives an empty vector, not nullopt, so callers check for both.
        return std::vector<long>(items, items + read->count);
    }

    // The property's bytes as they stand, without conversion between encodings; AnyPropertyType
    // accepts any type as long as the items are 8 bits wide.
    std::optional<std::string> text(::Window window, const char* property, Atom type)
    {
        const std::optional<Property> read = read_property(window, property, type);
        if (!read || (type != AnyPropertyType && read->type != type) || read->format != 8) {
            return std::nullopt;
        }
        return std::string(reinterpret_cast<const char*>(read->data.get()), read->count);
    }

    // Sends a message about `window` to the root, where a window manager listens through its
    // substructure redirect selection. The two remaining data items stay zero. It flushes without
    // waiting, so on return the request may not have been acted on yet.
    void send_to_root(::Window window, const char* message, long l0, long l1, long l2)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom(message);
        event.xclient.format = 32;
        event.xclient.data.l[0] = l0;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(display);
    }
};

// The wide case drops low bits: 1023 of 10 bits gives 1023 >> 2 = 255. The narrow case maps full
// scale to full scale: 31 of 5 bits gives 31 * 255 / 31 = 255, and 16 gives 4080 / 31 = 131, whose
// top 5 bits are 16 again.
std::uint8_t to_eight_bits(std::uint16_t value, int bits)
{
    if (bits <= 0) {
        return 0;
    }
    if (bits >= 8) {
        return static_cast<std::uint8_t>(value >> (bits - 8));
    }
    return static_cast<std::uint8_t>(value * 255u / ((1u << bits) - 1));
}

XClient::XClient(std::unique_ptr<State> state) : state_(std::move(state)) {}

XClient::~XClient()
{
    // Closing the connection also makes the server destroy windows created through it, such as
    // covers still shown.
    XCloseDisplay(state_->display);
}

std::unique_ptr<XClient> XClient::open(const std::string& display_name, std::string& error)
{
    // The handler is global to the process, not to this display, so it also replaces the one used
    // for any other Xlib connection. It covers protocol errors; losing the connection is handled
    // separately by Xlib.
    XSetErrorHandler(count_error);
    auto state = std::make_unique<State>();
    state->display = XOpenDisplay(display_name.c_str());
    if (state->display == nullptr) {
        error = "cannot open display " + display_name;
        return nullptr;
    }
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(state->display, &event_base, &error_base, &major, &minor)) {
        // No XClient exists yet whose destructor would close the connection.
        XCloseDisplay(state->display);
        error = "display " + display_name + " has no XTEST extension";
        return nullptr;
    }
    state->root = DefaultRootWindow(state->display);
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<XClient>(new XClient(std::move(state)));
}

WindowId XClient::root() const
{
    return state_->root;
}

bool XClient::window_manager_running()
{
    const auto check = state_->longs(state_->root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (!check || check->empty()) {
        return false;
    }
    const auto self = static_cast<::Window>((*check)[0]);
    // The root's property can outlive the window manager that set it. Its check window is then
    // gone, the second read fails, and the answer is false.
    const auto again = state_->longs(self, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    return again && !again->empty() && static_cast<::Window>((*again)[0]) == self;
}

std::vector<WindowId> XClient::clients()
{
    std::vector<WindowId> windows;
    if (auto list = state_->longs(state_->root, "_NET_CLIENT_LIST", XA_WINDOW)) {
        for (long window : *list) {
            windows.push_back(static_cast<WindowId>(window));
        }
    }
    return windows;
}

std::vector<WindowId> XClient::top_levels()
{
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    std::vector<WindowId> windows;
    if (XQueryTree(state_->display, state_->root, &root, &parent, &children, &count) != 0) {
        windows.assign(children, children + count);
        XFree(children);
    }
    return windows;
}

std::string XClient::title(WindowId window)
{
    // A _NET_WM_NAME of any type other than UTF8_STRING is passed over in favour of WM_NAME.
    if (auto name = state_->text(window, "_NET_WM_NAME", state_->atom("UTF8_STRING"))) {
        return *name;
    }
    // Some clients set WM_NAME only, and some of those as UTF8_STRING rather than STRING.
    if (auto name = state_->text(window, "WM_NAME", AnyPropertyType)) {
        return *name;
    }
    return {};
}

std::optional<long> XClient::pid(WindowId window)
{
    const auto value = state_->longs(window, "_NET_WM_PID", XA_CARDINAL);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return (*value)[0];
}

bool XClient::viewable(WindowId window)
{
    ErrorTrap trap(state_->display);
    XWindowAttributes attributes{};
    const Status status = XGetWindowAttributes(state_->display, window, &attributes);
    // The window may vanish at any point up to the trap's check; that counts as not viewable. The
    // attributes are looked at only after both checks have passed.
    return status != 0 && !trap.failed() && attributes.map_state == IsViewable;
}

std::optional<Rect> XClient::client_rect(WindowId window)
{
    ErrorTrap trap(state_->display);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(state_->display, window, &attributes) == 0) {
        return std::nullopt;
    }
    int x = 0;
    int y = 0;
    ::Window child = 0;
    // The x and y in the attributes are relative to the parent, which under a reparenting window
    // manager is the frame, so the window's own origin is translated to the root instead. The trap
    // is checked after this call because the window can go between the two requests.
    XTranslateCoordinates(state_->display, window, state_->root, 0, 0, &x, &y, &child);
    if (trap.failed()) {
        return std::nullopt;
    }
    return Rect{x, y, attributes.width, attributes.height};
}

std::optional<std::vector<long>> XClient::frame_extents(WindowId window)
{
    auto extents = state_->longs(window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (!extents || extents->size() != 4) {
        return std::nullopt;
    }
    return extents;
}

std::optional<SizeHints> XClient::normal_hints(WindowId window)
{
    ErrorTrap trap(state_->display);
    XSizeHints hints{};
    long supplied = 0;
    const Status status = XGetWMNormalHints(state_->display, window, &hints, &supplied);
    if (status == 0 || trap.failed()) {
        return std::nullopt;
    }
    SizeHints result;
    // A limit means something only when its flag is set; without it the width and height say
    // nothing about the window.
    result.has_min = (hints.flags & PMinSize) != 0;
    result.has_max = (hints.flags & PMaxSize) != 0;
    result.min_width = hints.min_width;
    result.min_height = hints.min_height;
    result.max_width = hints.max_width;
    result.max_height = hints.max_height;
    return result;
}

std::vector<std::string> XClient::atom_list(WindowId window, const char* property)
{
    std::vector<std::string> names;
    if (auto atoms = state_->longs(window, property, XA_ATOM)) {
        for (long atom : *atoms) {
            // One round trip for each atom. An atom the server does not know gives null and is
            // left out, so the list can be shorter than the property.
            if (char* name = XGetAtomName(state_->display, static_cast<Atom>(atom))) {
                names.emplace_back(name);
                XFree(name);
            }
        }
    }
    return names;
}

WmState XClient::wm_state(WindowId window)
{
    // The property's type is the atom WM_STATE as well, not CARDINAL. Its first item is the state;
    // a missing property and a vanished window both read as absent.
    const Atom type = state_->atom("WM_STATE");
    const auto value = state_->longs(window, "WM_STATE", type);
    if (!value || value->empty()) {
        return WmState::absent;
    }
    return static_cast<WmState>((*value)[0]);
}

std::optional<VisualSummary> XClient::visual(WindowId window)
{
    ErrorTrap trap(state_->display);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(state_->display, window, &attributes) == 0 || trap.failed()) {
        return std::nullopt;
    }
    return VisualSummary{attributes.depth,
                         attributes.visual != nullptr && attributes.visual->c_class == TrueColor};
}

WindowId XClient::active_window()
{
    const auto value = state_->longs(state_->root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!value || value->empty()) {
        return 0;
    }
    return static_cast<WindowId>((*value)[0]);
}

void XClient::close(WindowId window)
{
    // _NET_CLOSE_WINDOW carries the time first and the source second, the reverse of
    // _NET_ACTIVE_WINDOW in activate().
    constexpr long from_pager = 2;  // source indication: a pager, acting for the user
    state_->send_to_root(window, "_NET_CLOSE_WINDOW", CurrentTime, from_pager, 0);
}

void XClient::activate(WindowId window)
{
    constexpr long from_pager = 2;
    state_->send_to_root(window, "_NET_ACTIVE_WINDOW", from_pager, CurrentTime, 0);
}

void XClient::iconify(WindowId window)
{
    XIconifyWindow(state_->display, window, DefaultScreen(state_->display));
    XFlush(state_->display);
}

namespace {

// The key's code on this display; 0 where it has none.
KeyCode key_code(Display* display, const std::string& key)
{
    // The keycode names the physical key, without the modifiers a symbol may need: "A" and "a"
    // share a code, so a capital takes Shift_L in the list as well.
    const KeySym symbol = XStringToKeysym(key.c_str());
    return symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
}

}  // namespace

bool XClient::press_keys(const std::vector<std::string>& keys)
{
    std::vector<unsigned int> codes;
    for (const std::string& key : keys) {
        // All names are resolved before anything is pressed, so an unknown key returns false with
        // no other key left held down.
        const KeyCode code = key_code(state_->display, key);
        if (code == 0) {
            return false;
        }
        codes.push_back(code);
    }
    for (unsigned int code : codes) {
        // The last argument of the XTest calls is a delay in milliseconds; CurrentTime is 0, so
        // the event happens at once.
        XTestFakeKeyEvent(state_->display, code, True, CurrentTime);
    }
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
        XTestFakeKeyEvent(state_->display, *code, False, CurrentTime);
    }
    XSync(state_->display, False);
    return true;
}

bool XClient::press_key(const std::string& key)
{
    return key_event(key, true);
}

bool XClient::release_key(const std::string& key)
{
    return key_event(key, false);
}

bool XClient::key_event(const std::string& key, bool press)
{
    const KeyCode code = key_code(state_->display, key);
    if (code == 0) {
        return false;
    }
    XTestFakeKeyEvent(state_->display, code, press ? True : False, CurrentTime);
    XSync(state_->display, False);
    return true;
}

void XClient::move_pointer(WindowId window, int x, int y)
{
    int root_x = 0;
    int root_y = 0;
    ::Window child = 0;
    // XTest takes positions on the screen, so the point is converted from the window's coordinates
    // first.
    XTranslateCoordinates(state_->display, window, state_->root, x, y, &root_x, &root_y, &child);
    XTestFakeMotionEvent(state_->display, DefaultScreen(state_->display), root_x, root_y,
                         CurrentTime);
    XSync(state_->display, False);
}

void XClient::click(WindowId window, int x, int y)
{
    // Arriving from one pixel to the left guarantees real motion over the spot even if the pointer
    // was already there: for x = 40 it goes to 39, then to 40.
    move_pointer(window, x - 1, y);
    move_pointer(window, x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeButtonEvent(state_->display, Button1, True, CurrentTime);
    XTestFakeButtonEvent(state_->display, Button1, False, CurrentTime);
    XSync(state_->display, False);
}

void XClient::press_button(WindowId window, int x, int y)
{
    move_pointer(window, x, y);
    XTestFakeButtonEvent(state_->display, Button1, True, CurrentTime);
    XSync(state_->display, False);
}

void XClient::release_button()
{
    XTestFakeButtonEvent(state_->display, Button1, False, CurrentTime);
    XSync(state_->display, False);
}

std::optional<ScreenPixels> XClient::capture_exact(WindowId window, std::string& error)
{
    // Lives for the whole capture, so the window vanishing between any two of the requests below
    // is reported as a failure instead of giving pixels.
    ErrorTrap trap(state_->display);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(state_->display, window, &attributes) == 0 || trap.failed()) {
        error = "the window has gone";
        return std::nullopt;
    }
    if (attributes.map_state != IsViewable) {
        error = "the window is not viewable";
        return std::nullopt;
    }
    // Read from the root window: what the screen shows there, as a person sees it. Read from the
    // window itself, the parts another window hides come back undefined (black on Xvfb) rather
    // than as the covering window's pixels.
    int left = 0;
    int top = 0;
    ::Window child = 0;
    XTranslateCoordinates(state_->display, window, state_->root, 0, 0, &left, &top, &child);
    XImage* image =
        XGetImage(state_->display, state_->root, left, top, static_cast<unsigned>(attributes.width),
                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    // An area reaching beyond the screen ends here too, as the server refuses it with BadMatch. An
    // image can also come back although an earlier request failed, and then it must be freed.
    if (image == nullptr || trap.failed()) {
        if (image != nullptr) {
            XDestroyImage(image);
        }
        error = "XGetImage failed";
        return std::nullopt;
    }
    // The image carries the masks of the root's visual; a screen with no TrueColor root visual
    // has none.
    if (image->red_mask == 0 || image->green_mask == 0 || image->blue_mask == 0) {
        XDestroyImage(image);
        error = "the screen's visual has no colour masks";
        return std::nullopt;
    }
    ScreenPixels pixels;
    pixels.width = image->width;
    pixels.height = image->height;
    int shifts[3] = {};
    mask_shape(image->red_mask, shifts[0], pixels.bits[0]);
    mask_shape(image->green_mask, shifts[1], pixels.bits[1]);
    mask_shape(image->blue_mask, shifts[2], pixels.bits[2]);
    // Three values a pixel, row by row, is the layout that ScreenPixels::channel() indexes.
    pixels.values.reserve(static_cast<std::size_t>(image->width) *
                          static_cast<std::size_t>(image->height) * 3);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            // XGetPixel deals with the image's byte order and bits per pixel, so the masks can be
            // applied directly.
            const unsigned long pixel = XGetPixel(image, x, y);
            for (int c = 0; c < 3; ++c) {
                // With 5-6-5 masks the pixel 0xF81F gives red 0xF81F >> 11 = 31, green (0xF81F >>
                // 5) & 63 = 0 and blue 0xF81F & 31 = 31.
                pixels.values.push_back(static_cast<std::uint16_t>((pixel >> shifts[c]) &
                                                                   ((1ul << pixels.bits[c]) - 1)));
            }
        }
    }
    XDestroyImage(image);
    return pixels;
}

// Builds on capture_exact, whose reason in `error` is passed on, and converts each channel by its
// own width, since green may have more bits than red and blue.
std::optional<test_support::Image> XClient::capture(WindowId window, std::string& error)
{
    const std::optional<ScreenPixels> pixels = capture_exact(window, error);
    if (!pixels) {
        return std::nullopt;
    }
    test_support::Image rgb = test_support::make_image(pixels->width, pixels->height);
    for (int y = 0; y < pixels->height; ++y) {
        for (int x = 0; x < pixels->width; ++x) {
            std::uint8_t* out = rgb.at(x, y);
            for (int c = 0; c < 3; ++c) {
                out[c] = to_eight_bits(pixels->channel(x, y, c), pixels->bits[c]);
            }
        }
    }
    return rgb;
}

void XClient::resize(WindowId window, int width, int height)
{
    ErrorTrap trap(state_->display);
    XResizeWindow(state_->display, window, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    // Called for its round trip: the server has processed the request on return, and an error
    // because the window has gone is counted within this trap. The result is dropped, so callers
    // learn the outcome by reading the size.
    static_cast<void>(trap.failed());
}

bool XClient::ping(WindowId window, unsigned long timestamp,
                   std::chrono::steady_clock::duration bound)
{
    Display* display = state_->display;
    const Atom ping = state_->atom("_NET_WM_PING");
    // The answer is sent to the root with the substructure masks: a client that asks for the
    // root's substructure events receives it, as the window manager does.
    XSelectInput(display, state_->root, SubstructureNotifyMask);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = state_->atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = static_cast<long>(timestamp);
    event.xclient.data.l[2] = static_cast<long>(window);
    {
        ErrorTrap trap(display);
        // With an empty event mask the event goes to the client that created the window, whatever
        // that client has selected.
        XSendEvent(display, window, False, NoEventMask, &event);
        // A window already gone is not reported here; no answer comes and the wait below runs out.
        static_cast<void>(trap.failed());
    }

    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        XSync(display, False);
        XEvent reply;
        // Takes client messages for any window off the queue, and those that do not match are
        // discarded.
        while (!answered && XCheckTypedEvent(display, ClientMessage, &reply) == True) {
            // The answer is the same message sent back, so all three items must agree. The
            // timestamp tells it from a late answer to an earlier ping, which works only if
            // callers use a different one each time.
            answered = reply.xclient.format == 32 &&
                       static_cast<Atom>(reply.xclient.data.l[0]) == ping &&
                       static_cast<unsigned long>(reply.xclient.data.l[1]) == timestamp &&
                       static_cast<WindowId>(reply.xclient.data.l[2]) == window;
        }
        if (!answered) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Ends the selection on the root, then drains the substructure events that piled up meanwhile;
    // the XSync makes sure that those already sent are in the queue before it is emptied.
    XSelectInput(display, state_->root, NoEventMask);
    XSync(display, False);
    XEvent dropped;
    while (XCheckWindowEvent(display, state_->root, SubstructureNotifyMask, &dropped) == True) {
    }
    return answered;
}

WindowId XClient::show_cover(const Rect& area, unsigned char r, unsigned char g, unsigned char b)
{
    Display* display = state_->display;
    const int screen = DefaultScreen(display);
    XColor color{};
    // Xlib's channels have 16 bits; multiplying by 257 repeats the byte, so 255 becomes 65535 and
    // 0x80 becomes 0x8080.
    color.red = static_cast<unsigned short>(r * 257);
    color.green = static_cast<unsigned short>(g * 257);
    color.blue = static_cast<unsigned short>(b * 257);
    color.flags = DoRed | DoGreen | DoBlue;
    // Fills in color.pixel, which the window's background needs, with the closest colour the
    // screen can show.
    XAllocColor(display, DefaultColormap(display, screen), &color);

    XSetWindowAttributes attributes{};
    // Keeps the window manager from managing the window, so it appears exactly over `area` without
    // a frame.
    attributes.override_redirect = True;
    attributes.background_pixel = color.pixel;
    attributes.event_mask = ExposureMask;
    const ::Window cover =
        XCreateWindow(display, state_->root, area.x, area.y, static_cast<unsigned>(area.width),
                      static_cast<unsigned>(area.height), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapRaised(display, cover);
    // The server paints the background before it reports the first exposure.
    XEvent event;
    // Waits without a time limit, so some part of `area` has to be visible on the screen for an
    // exposure to come.
    XWindowEvent(display, cover, ExposureMask, &event);
    XSync(display, False);
    return cover;
}

void XClient::destroy(WindowId window)
{
    XDestroyWindow(state_->display, window);
    XSync(state_->display, False);
}

void XClient::watch_structure(WindowId window)
{
    ErrorTrap trap(state_->display);
    // Sets this client's whole event mask for the window, replacing any earlier selection by it.
    // Events from here on stay in the queue until a wait method takes them.
    XSelectInput(state_->display, window, StructureNotifyMask);
    if (trap.failed()) {
        state_->gone_before_watched.insert(window);
    }
}

bool XClient::wait_destroyed(WindowId window, std::chrono::steady_clock::duration bound)
{
    // The id is forgotten once reported, so a later window that reuses it is waited for normally.
    if (state_->gone_before_watched.erase(window) != 0) {
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    XEvent event;
    // The queue is checked before the clock, so an event that has already arrived counts even with
    // a bound of zero.
    while (XCheckTypedWindowEvent(state_->display, window, DestroyNotify, &event) == False) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The round trip brings in events the server sent during the sleep.
        XSync(state_->display, False);
    }
    return true;
}

bool XClient::wait_unmapped(WindowId window, std::chrono::steady_clock::duration bound)
{
    if (state_->gone_before_watched.erase(window) != 0) {
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    XEvent event;
    // Destroying a mapped window sends UnmapNotify before DestroyNotify. This takes the first and
    // leaves the second for a later wait_destroyed; a window that was not mapped sends
    // DestroyNotify alone, hence the second check.
    while (XCheckTypedWindowEvent(state_->display, window, UnmapNotify, &event) == False &&
           XCheckTypedWindowEvent(state_->display, window, DestroyNotify, &event) == False) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        XSync(state_->display, False);
    }
    return true;
}

void XClient::sync()
{
    XSync(state_->display, False);
}

}  // namespace e2e
