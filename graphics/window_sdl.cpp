// The window, on SDL2: a thread of its own opens it, shows the surface's damage at most once per
// display refresh, repaints after exposure, and answers close requests. Between those it blocks
// in SDL_WaitEvent: no timer runs and nothing is polled while the picture only has to stay up.
#include <SDL.h>
#include <SDL_syswm.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "palette.h"
#include "surface.h"
#include "wake.h"
#include "window.h"

#if defined(HEXSTAR_HAVE_X11)
#include <X11/Xlib.h>
#endif

namespace bgi {

namespace {

constexpr Uint32 fallback_frame_ms = 16;  // when the display does not say its refresh rate

// Sets an environment variable the user has not set, for as long as SDL starts up, and then
// takes it away again, so programs started later see the environment as it was. Window thread
// only, while the caller waits in window_open.
class StartupEnvironment {
  public:
    StartupEnvironment(const char* name, const char* value) noexcept : name_(name)
    {
        set_ = std::getenv(name) == nullptr && setenv(name, value, 0) == 0;
    }
    ~StartupEnvironment()
    {
        if (set_) {
            unsetenv(name_);
        }
    }
    StartupEnvironment(const StartupEnvironment&) = delete;
    StartupEnvironment& operator=(const StartupEnvironment&) = delete;

  private:
    const char* name_;
    bool set_ = false;
};

class Window {
  public:
    Window(const WindowOptions& options, Surface& surface, WakeFlag& wake)
        : options_(options), surface_(surface), wake_(wake)
    {
    }

    // Runs on the window thread for the rest of the process once the window is shown.
    void serve() noexcept;

    // The caller's side of start-up: waits until the window is shown or has failed.
    bool wait_until_shown(std::string& error);

    void wake() noexcept { push(wake_event_, wake_code); }
    void swap() noexcept
    {
        if (options_.double_buffered) {
            swap_requested_.store(true, std::memory_order_release);
            push(wake_event_, wake_code);
        }
    }

    // Shows an error box from whichever thread calls: SDL's box touches the state of the video
    // subsystem and the display connection, which belong to the window thread, so a box for
    // another thread is shown by the window thread while that thread waits.
    bool show_error(const char* message) noexcept;

  private:
    enum class State { starting, shown, failed };

    bool open() noexcept;
    void fail(const char* reason) noexcept;
    void report(State state) noexcept;
    bool has_damage_to_show() noexcept;
    void handle(const SDL_Event& event) noexcept;
    void close_requested() noexcept;
    void present() noexcept;
    void repaint_all() noexcept;
    void show_whole() noexcept;
    void copy_rect(SDL_Surface* target, const SDL_Rect& rect) noexcept;
    static constexpr Sint32 wake_code = 0;
    static constexpr Sint32 show_error_code = 1;
    static bool push(Uint32 type, Sint32 code) noexcept
    {
        SDL_Event event;
        SDL_zero(event);
        event.type = type;
        event.user.code = code;
        return SDL_PushEvent(&event) == 1;
    }
    bool show_box(const char* message) noexcept
    {
        return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error", message, window_) == 0;
    }

    const WindowOptions options_;
    Surface& surface_;
    WakeFlag& wake_;
    SDL_Window* window_ = nullptr;
    Uint32 wake_event_ = 0;
    Uint32 frame_ms_ = fallback_frame_ms;
    Uint32 colors_[16] = {};
    std::vector<SDL_Rect> rects_;
    bool framebuffer_stale_ = false;  // SDL's framebuffer does not yet hold the surface
    std::atomic<bool> swap_requested_{false};

    std::thread::id thread_id_;

    std::mutex mutex_;  // guards what follows
    std::condition_variable changed_;
    State state_ = State::starting;
    std::string error_;
    const char* box_message_ = nullptr;  // a box asked for by another thread, until shown
    bool box_shown_ = false;

    std::mutex box_requests_;  // one box request at a time
};

// The open window, published once it is shown; never destroyed, since its thread runs until the
// process ends.
std::atomic<Window*> open_window{nullptr};

#if defined(HEXSTAR_HAVE_X11)
// Xlib's own handlers exit() from this thread, which would run destructors under the drawing
// thread: end the process without them instead.
int display_lost(Display*)
{
    static constexpr char message[] = "The connection to the display was lost.\n";
    [[maybe_unused]] auto written = std::fwrite(message, 1, sizeof message - 1, stderr);
    std::_Exit(1);
}

// A protocol error that SDL does not catch itself, such as another client destroying the window.
int display_error(Display* display, XErrorEvent* event)
{
    char text[160] = "";
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "The window system reported an error: %s\n", text);
    std::_Exit(1);
}
#endif

bool Window::wait_until_shown(std::string& error)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return state_ != State::starting; });
    if (state_ == State::failed) {
        error = error_;
        return false;
    }
    return true;
}

void Window::report(State state) noexcept
{
    {
        std::lock_guard lock(mutex_);
        state_ = state;
    }
    changed_.notify_all();
}

void Window::fail(const char* reason) noexcept
{
    {
        std::lock_guard lock(mutex_);
        error_ = reason != nullptr && *reason != '\0' ? reason : "The window could not be opened.";
    }
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    report(State::failed);
}

bool Window::open() noexcept
{
    // Ctrl+C in the console keeps its usual meaning; the picture is a plain blit that needs no
    // GPU, so SDL must not load OpenGL for it; and a window that is only shown needs no screen
    // saver inhibition over D-Bus.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The window takes no text input, so libX11 need not parse the locale's whole Compose table
    // for an input method (most of SDL's start-up); and where no session bus is set, D-Bus need
    // not fork dbus-launch to start one.
    const StartupEnvironment no_compose_table("XCOMPOSEFILE", "/dev/null");
    const StartupEnvironment no_bus_autolaunch("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    if (SDL_GetHint(SDL_HINT_VIDEODRIVER) == nullptr) {
        // Only a display server can show the window. Naming it keeps SDL from probing the other
        // one (whose client library complains on stderr) and from settling on a window-less
        // driver when there is no display at all.
        const char* driver = std::getenv("DISPLAY") != nullptr           ? "x11"
                             : std::getenv("WAYLAND_DISPLAY") != nullptr ? "wayland"
                                                                         : nullptr;
        if (driver == nullptr) {
            fail("No display is available: neither DISPLAY nor WAYLAND_DISPLAY is set.");
            return false;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        fail(SDL_GetError());
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    for (const char* windowless : {"dummy", "offscreen", "evdev"}) {
        if (driver != nullptr && std::strcmp(driver, windowless) == 0) {
            char reason[128];
            std::snprintf(reason, sizeof reason,
                          "No display is available: the %s video driver shows no windows.", driver);
            fail(reason);
            return false;
        }
    }
    wake_event_ = SDL_RegisterEvents(1);
    if (wake_event_ == static_cast<Uint32>(-1)) {
        fail(SDL_GetError());
        return false;
    }
    window_ = SDL_CreateWindow(options_.title.c_str(), options_.left, options_.top, options_.width,
                               options_.height, SDL_WINDOW_HIDDEN);
    if (window_ == nullptr) {
        fail(SDL_GetError());
        return false;
    }
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (target == nullptr) {
        fail(SDL_GetError());
        return false;
    }
    for (int i = 0; i < 16; ++i) {
        const Rgb& rgb = palette[static_cast<std::size_t>(i)];
        colors_[i] = SDL_MapRGB(target->format, rgb.r, rgb.g, rgb.b);
    }
    SDL_DisplayMode mode;
    if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) {
        frame_ms_ = static_cast<Uint32>(1000 / mode.refresh_rate);
    }
    rects_.reserve(static_cast<std::size_t>(surface_.tiles_x() * surface_.tiles_y()));
    bool server_paints_black = false;
#if defined(HEXSTAR_HAVE_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) {
        XSetIOErrorHandler(display_lost);
        XSetErrorHandler(display_error);
        // The X server clears the new window to colour 0 itself, so the window can be shown
        // black at once and the framebuffer filled later, off the caller's path (a double-
        // buffered window keeps its first page from the start instead).
        if (!options_.double_buffered) {
            XSetWindowBackground(info.info.x11.display, info.info.x11.window, colors_[0]);
            server_paints_black = true;
        }
    }
#endif
    // The window manager puts the frame's outer corner where the window was created: the
    // position goes out with the default north-west gravity.
    if (server_paints_black) {
        framebuffer_stale_ = true;
        SDL_ShowWindow(window_);
    } else {
        SDL_FillRect(target, nullptr, colors_[0]);  // nothing is drawn yet: all colour 0
        SDL_ShowWindow(window_);
        SDL_UpdateWindowSurface(window_);
    }
    return true;
}

void Window::serve() noexcept
{
    thread_id_ = std::this_thread::get_id();
    if (!open()) {
        return;
    }
    open_window.store(this, std::memory_order_release);
    report(State::shown);

    Uint64 next_present = 0;
    for (;;) {
        SDL_Event event;
        if (has_damage_to_show()) {
            const Uint64 now = SDL_GetTicks64();
            int got = 0;
            if (now < next_present) {
                got = SDL_WaitEventTimeout(&event, static_cast<int>(next_present - now));
            } else {
                present();
                next_present = now + frame_ms_;
                got = SDL_PollEvent(&event);
            }
            if (got == 0) {
                continue;
            }
        } else if (SDL_WaitEvent(&event) == 0) {
            char message[256];
            std::snprintf(message, sizeof message, "The window stopped receiving events: %s",
                          SDL_GetError());
            if (!window_show_error(message)) {
                std::fprintf(stderr, "%s\n", message);
            }
            std::_Exit(1);
        }
        do {
            handle(event);
        } while (SDL_PollEvent(&event) != 0);
    }
}

// False leaves the drawing thread committed to wake this one with its next damage.
bool Window::has_damage_to_show() noexcept
{
    if (options_.double_buffered) {
        return false;  // shown on swap requests only
    }
    wake_.announce_sleep();
    if (!surface_.any_damage()) {
        return false;
    }
    wake_.cancel_sleep();
    return true;
}

void Window::handle(const SDL_Event& event) noexcept
{
    if (event.type == SDL_QUIT) {
        close_requested();
    } else if (event.type == SDL_WINDOWEVENT) {
        switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                close_requested();
                break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_RESTORED:
                show_whole();
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                // SDL has dropped the old window surface: build the new one from the pixels.
                repaint_all();
                SDL_UpdateWindowSurface(window_);
                break;
            default:
                break;
        }
    } else if (event.type == wake_event_ && event.user.code == show_error_code) {
        std::unique_lock lock(mutex_);
        if (box_message_ != nullptr) {
            const char* message = box_message_;
            lock.unlock();
            const bool shown = show_box(message);
            lock.lock();
            box_message_ = nullptr;
            box_shown_ = shown;
            changed_.notify_all();
        }
    } else if (event.type == wake_event_ && options_.double_buffered &&
               swap_requested_.exchange(false, std::memory_order_acq_rel)) {
        present();
    }
}

bool Window::show_error(const char* message) noexcept
{
    if (std::this_thread::get_id() == thread_id_) {
        return show_box(message);
    }
    std::lock_guard one_at_a_time(box_requests_);
    std::unique_lock lock(mutex_);
    box_message_ = message;
    if (!push(wake_event_, show_error_code)) {
        box_message_ = nullptr;
        return false;
    }
    changed_.wait(lock, [this] { return box_message_ == nullptr; });
    return box_shown_;
}

void Window::close_requested() noexcept
{
    if (options_.close_ends_process) {
        // At once, running no destructors: the drawing thread may be inside a call.
        std::_Exit(0);
    }
}

void Window::copy_rect(SDL_Surface* target, const SDL_Rect& rect) noexcept
{
    const int bytes = target->format->BytesPerPixel;
    for (int y = rect.y; y < rect.y + rect.h; ++y) {
        auto* row = static_cast<Uint8*>(target->pixels) +
                    static_cast<std::ptrdiff_t>(y) * target->pitch +
                    static_cast<std::ptrdiff_t>(rect.x) * bytes;
        if (bytes == 4) {
            auto* out = reinterpret_cast<Uint32*>(row);  // SDL aligns 32-bit rows
            for (int x = rect.x; x < rect.x + rect.w; ++x) {
                *out++ = colors_[surface_.pixel(x, y) & 15];
            }
            continue;
        }
        for (int x = rect.x; x < rect.x + rect.w; ++x) {
            const Uint32 color = colors_[surface_.pixel(x, y) & 15];
            if (bytes == 2) {
                const auto narrow = static_cast<Uint16>(color);
                std::memcpy(row, &narrow, 2);
            } else {
                SDL_Rect one{x, y, 1, 1};
                SDL_FillRect(target, &one, color);
            }
            row += bytes;
        }
    }
}

void Window::present() noexcept
{
    if (framebuffer_stale_) {
        show_whole();
        return;
    }
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (target == nullptr) {
        return;
    }
    const bool locked = SDL_MUSTLOCK(target) && SDL_LockSurface(target) == 0;
    rects_.clear();
    const int width = surface_.width();
    const int height = surface_.height();
    const int tile = Surface::tile_size;
    for (int ty = 0; ty < surface_.tiles_y(); ++ty) {
        const int y = ty * tile;
        const int h = std::min(tile, height - y);
        bool run_open = false;
        for (int tx = 0; tx < surface_.tiles_x(); ++tx) {
            if (!surface_.take_tile(tx, ty)) {
                run_open = false;
                continue;
            }
            const int x = tx * tile;
            const SDL_Rect rect{x, y, std::min(tile, width - x), h};
            copy_rect(target, rect);
            if (run_open) {
                rects_.back().w += rect.w;  // neighbours in a row go out as one rectangle
            } else {
                rects_.push_back(rect);
                run_open = true;
            }
        }
    }
    if (locked) {
        SDL_UnlockSurface(target);
    }
    if (!rects_.empty()) {
        SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
    }
}

void Window::show_whole() noexcept
{
    if (framebuffer_stale_) {
        // Until something is drawn, the X server's own black background is the whole picture.
        if (!surface_.any_damage()) {
            return;
        }
        repaint_all();
    }
    SDL_UpdateWindowSurface(window_);
}

void Window::repaint_all() noexcept
{
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (target == nullptr) {
        return;
    }
    const bool locked = SDL_MUSTLOCK(target) && SDL_LockSurface(target) == 0;
    for (int ty = 0; ty < surface_.tiles_y(); ++ty) {
        for (int tx = 0; tx < surface_.tiles_x(); ++tx) {
            surface_.take_tile(tx, ty);
        }
    }
    copy_rect(target, SDL_Rect{0, 0, surface_.width(), surface_.height()});
    framebuffer_stale_ = false;
    if (locked) {
        SDL_UnlockSurface(target);
    }
}

}  // namespace

bool window_open(const WindowOptions& options, Surface& surface, WakeFlag& wake,
                 std::string& error) noexcept
{
    auto* window = new (std::nothrow) Window(options, surface, wake);
    if (window == nullptr) {
        error = "Out of memory.";
        return false;
    }
    std::thread thread;
    try {
        thread = std::thread([window] { window->serve(); });
    } catch (const std::system_error& failure) {
        error = failure.what();
        delete window;
        return false;
    }
    if (!window->wait_until_shown(error)) {
        thread.join();
        delete window;
        return false;
    }
    thread.detach();
    return true;
}

void window_wake() noexcept
{
    if (Window* window = open_window.load(std::memory_order_acquire)) {
        window->wake();
    }
}

void window_swap() noexcept
{
    if (Window* window = open_window.load(std::memory_order_acquire)) {
        window->swap();
    }
}

bool window_show_error(const char* message) noexcept
{
    if (Window* window = open_window.load(std::memory_order_acquire)) {
        return window->show_error(message);
    }
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error", message, nullptr) == 0;
}

}  // namespace bgi
