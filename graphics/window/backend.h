// The seam between the window thread's platform-neutral life (host.cpp) and one window system.
// A backend is a table of functions, a Driver, over state of its own; a build carries one or
// more of them (drivers()), and the host picks the first that serves the session when the window
// opens. The seam is mechanism only: a backend is told what the window is and reports what the
// window system can do; the host alone decides when to paint and what a close request means.
//
// Every function runs on the window thread, except those marked "any thread". The host opens
// one driver once; after a successful open it never opens again and never closes the window:
// the window lives until the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace bgi::backend {

struct Rect {
    int x, y, w, h;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// 32-bit pixels the window is shown from: width x height of them, rows `pitch` bytes apart. Its
// size is the backend's to say, since the window system may have made it; every write into it
// keeps within that size.
struct Framebuffer {
    std::uint32_t* pixels = nullptr;
    std::ptrdiff_t pitch = 0;
    int width = 0;
    int height = 0;

    explicit operator bool() const noexcept { return pixels != nullptr; }
};

// What the window is: its client area is exactly width x height, its frame's outer top-left
// corner at (left, top) where the window system lets a program place its window.
struct WindowRequest {
    int width = 0;
    int height = 0;
    std::string title;
    int left = 0;
    int top = 0;
};

// What an opened window tells the host.
struct Opened {
    std::uint32_t colors[16] = {};  // the palette's sixteen RGB values as framebuffer pixels
    int frame_ms = 16;              // one display refresh: presents are paced to it
};

// What wait() saw; several may come together.
struct Events {
    bool wake = false;           // post_wake() was called
    bool close = false;          // the user or another program asked to close the window
    bool expose = false;         // the window must be shown again from the framebuffer as it is
    bool refill = false;         // the framebuffer was lost: every pixel must be written again
    const char* lost = nullptr;  // the window system is gone; what the user is told, whole
};

// What a backend may call back into the host, on the window thread, where the window system
// runs a loop of its own and wait() cannot return until it ends (on Windows: a move of the
// window, the system menu).
struct HostCalls {
    // A close request, acted on at once; returns only when the host keeps the window open.
    void (*close_requested)() noexcept = nullptr;
    // Shows the surface's damage now, if there is any.
    void (*present_now)() noexcept = nullptr;
};

struct Driver {
    const char* name;

    // Null when this window system is the one to serve the session (as the environment names
    // it); otherwise why it is not, for the user when no driver of the build serves.
    const char* (*declines)() noexcept;

    // Creates the window as `request` says, not yet shown. False with the window system's
    // description in `error`, nothing left open.
    bool (*open)(const WindowRequest& request, const HostCalls& host, Opened& opened,
                 std::string& error) noexcept;

    // Before reveal(): asks the window system to show the window black by itself until it is
    // drawn, so the framebuffer may be filled at the first present instead of before the window
    // is shown. False where it cannot; then the host fills and shows the framebuffer first.
    bool (*show_black_until_drawn)() noexcept;

    // Shows the window that open() created, at its place, and returns once it is shown.
    void (*reveal)() noexcept;

    // Blocks until something happens or timeout_ms pass (-1: no limit); handles what only the
    // window system needs and reports the rest.
    Events (*wait)(int timeout_ms) noexcept;

    // Any thread, once open() has succeeded: makes the window thread's wait() return with wake
    // set. False when the wake could not be posted.
    bool (*post_wake)() noexcept;

    // The framebuffer to write pixels into; null pixels when there is none at the moment.
    Framebuffer (*framebuffer)() noexcept;

    // Puts these rectangles of the framebuffer on screen, after they were written.
    void (*show)(const Rect* rects, std::size_t count) noexcept;

    // Puts the whole framebuffer on screen.
    void (*show_all)() noexcept;

    // A modal box titled "Error" over the window; false when none could be shown.
    bool (*show_box)(const char* message) noexcept;

    // Any thread, while no window is open: a box titled "Error" on its own; false when none
    // could be shown.
    bool (*show_box_without_window)(const char* message) noexcept;
};

// The drivers of this build, in the order they are asked whether they serve the session.
std::span<const Driver* const> drivers() noexcept;

}  // namespace bgi::backend
