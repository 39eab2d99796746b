// The test's own connection to the X server: it reads what the window manager and the program
// publish about their windows, asks the window manager to act the way a pager or a person would,
// types through XTest and reads pixels back. Xlib stays inside x_client.cpp so its macros (None,
// Bool, Status...) never meet GoogleTest.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "png_image.h"

namespace e2e {

using WindowId = unsigned long;

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct SizeHints {
    bool has_min = false;
    bool has_max = false;
    int min_width = 0;
    int min_height = 0;
    int max_width = 0;
    int max_height = 0;
};

// A window's pixels as the screen holds them: each channel at the precision of the screen's
// TrueColor visual, read by its masks.
struct ScreenPixels {
    int width = 0;
    int height = 0;
    int bits[3] = {};                   // red, green, blue
    std::vector<std::uint16_t> values;  // red, green, blue of each pixel, row by row

    std::uint16_t channel(int x, int y, int c) const
    {
        return values[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(x)) *
                          3 +
                      static_cast<std::size_t>(c)];
    }
};

// A channel of `bits` bits to 8 bits: the top 8 of a wider one; a narrower one scaled to 0..255,
// which keeps its own bits on top.
std::uint8_t to_eight_bits(std::uint16_t value, int bits);

struct VisualSummary {
    int depth = 0;
    bool true_color = false;
};

// ICCCM WM_STATE values.
enum class WmState { absent = -1, withdrawn = 0, normal = 1, iconic = 3 };

class XClient {
  public:
    // Null with the reason in `error` when the display cannot be opened.
    static std::unique_ptr<XClient> open(const std::string& display_name, std::string& error);

    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    ~XClient();

    WindowId root() const;

    // Whether an EWMH window manager runs: _NET_SUPPORTING_WM_CHECK on the root names a window
    // that names itself.
    bool window_manager_running();

    // The windows the window manager manages (_NET_CLIENT_LIST), oldest first.
    std::vector<WindowId> clients();
    // The root's children, bottom first: the top-level windows where no window manager runs.
    std::vector<WindowId> top_levels();
    // _NET_WM_NAME, else WM_NAME; empty when the window has neither or is gone.
    std::string title(WindowId window);
    // _NET_WM_PID, when set.
    std::optional<long> pid(WindowId window);
    // Whether the window exists and is mapped with all its ancestors.
    bool viewable(WindowId window);
    // The client area in root coordinates.
    std::optional<Rect> client_rect(WindowId window);
    // _NET_FRAME_EXTENTS: left, right, top, bottom.
    std::optional<std::vector<long>> frame_extents(WindowId window);
    std::optional<SizeHints> normal_hints(WindowId window);
    // Atom names in an ATOM[] property, e.g. _NET_WM_ALLOWED_ACTIONS.
    std::vector<std::string> atom_list(WindowId window, const char* property);
    WmState wm_state(WindowId window);
    // The depth and class of the window's visual.
    std::optional<VisualSummary> visual(WindowId window);
    // _NET_ACTIVE_WINDOW on the root; 0 when none.
    WindowId active_window();

    // Requests to the window manager, sent as a pager sends them.
    void close(WindowId window);     // _NET_CLOSE_WINDOW
    void activate(WindowId window);  // _NET_ACTIVE_WINDOW: raises, focuses, and de-iconifies
    void iconify(WindowId window);   // WM_CHANGE_STATE to IconicState (XIconifyWindow)

    // Presses the keys in order, then releases them in reverse order, through XTest; names as
    // XStringToKeysym takes them ("Alt_L", "F4", "Return"). False when a key has no keycode.
    bool press_keys(const std::vector<std::string>& keys);
    // Presses the key and keeps it down, as a person holding it (the server's autorepeat then
    // repeats it); release_key() lets go. False when the key has no keycode.
    bool press_key(const std::string& key);
    bool release_key(const std::string& key);

    // Moves the pointer through XTest to (x, y) of `window`'s client area.
    void move_pointer(WindowId window, int x, int y);
    // Presses the first mouse button there and keeps it down, as a person holding what lies
    // there; release_button() lets go.
    void press_button(WindowId window, int x, int y);
    void release_button();
    // Clicks the first mouse button there as a person does: moves the pointer onto the spot,
    // rests on it for a moment (toolkits light up what is under the pointer, and some act on a
    // click only on what they have lit), then presses and releases.
    void click(WindowId window, int x, int y);

    // What the screen shows in the window's client area, as RGB; null with the reason in `error`
    // when the window is not viewable or has gone. The area must lie on the screen. A channel of
    // more than 8 bits gives its top 8; one of fewer is scaled up (to_eight_bits).
    std::optional<test_support::Image> capture(WindowId window, std::string& error);
    // The same, each channel exactly as the screen holds it.
    std::optional<ScreenPixels> capture_exact(WindowId window, std::string& error);

    // Asks the server, as another client, to give the window this client area size: under a
    // window manager the request goes to it, which may refuse or change it.
    void resize(WindowId window, int width, int height);

    // Sends the window's owner an EWMH _NET_WM_PING with `timestamp` and waits for the answer,
    // which goes to the root window; true when it came within `bound`.
    bool ping(WindowId window, unsigned long timestamp, std::chrono::steady_clock::duration bound);

    // An override-redirect window of one colour over `area`, mapped and painted on return; a
    // stand-in for any other window that covers the program's.
    WindowId show_cover(const Rect& area, unsigned char r, unsigned char g, unsigned char b);
    void destroy(WindowId window);

    // Asks for the window's structure events from now on, so wait_destroyed sees it go even when
    // a new window with the same id takes its place at once.
    void watch_structure(WindowId window);
    // True once a watched window has been destroyed, or was already gone when watched.
    bool wait_destroyed(WindowId window, std::chrono::steady_clock::duration bound);
    // True once a watched window has been unmapped or destroyed, or was already gone when
    // watched.
    bool wait_unmapped(WindowId window, std::chrono::steady_clock::duration bound);

    // Sends whatever is queued and waits until the server has handled it.
    void sync();

  private:
    struct State;
    explicit XClient(std::unique_ptr<State> state);
    bool key_event(const std::string& key, bool press);

    std::unique_ptr<State> state_;
};

}  // namespace e2e
