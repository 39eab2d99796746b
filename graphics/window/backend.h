// The seam between the window thread's platform-neutral life (host.cpp) and one window system.
// Each backend (sdl/, win32/) defines these functions; the build links exactly one of them.
//
// Every function runs on the window thread, except the two marked "any thread". The host calls
// open() once; after a successful open it never calls it again and never closes the window: the
// window lives until the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "window.h"

namespace bgi::backend {

struct Rect {
    int x, y, w, h;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// 32-bit pixels the window is shown from, rows `pitch` bytes apart, the surface's size.
struct Framebuffer {
    std::uint32_t* pixels = nullptr;
    std::ptrdiff_t pitch = 0;

    explicit operator bool() const noexcept { return pixels != nullptr; }
};

// What an opened window tells the host.
struct Opened {
    std::uint32_t colors[16] = {};  // the palette's sixteen RGB values as framebuffer pixels
    int frame_ms = 16;              // one display refresh: presents are paced to it
    // The window system shows the new window black by itself, so the framebuffer may be filled
    // later, at the first present, rather than before the window is shown.
    bool shows_black_until_drawn = false;
};

// What wait() saw; several may come together.
struct Events {
    bool wake = false;           // post_wake() was called
    bool close = false;          // the user or another program asked to close the window
    bool expose = false;         // the window must be shown again from the framebuffer as it is
    bool refill = false;         // the framebuffer was lost: every pixel must be written again
    const char* lost = nullptr;  // the window system is gone; the reason
};

// Creates the window as the options say, not yet shown; its client area is exactly the options'
// width x height. False with the window system's description in `error`, nothing left open.
bool open(const WindowOptions& options, Opened& opened, std::string& error) noexcept;

// Shows the window that open() created, at the options' place, and returns once it is shown.
void reveal() noexcept;

// Blocks until something happens or timeout_ms pass (-1: no limit); handles what only the
// window system needs and reports the rest.
Events wait(int timeout_ms) noexcept;

// Any thread, once open() has succeeded: makes the window thread's wait() return with wake set.
bool post_wake() noexcept;

// The framebuffer to write pixels into; null pixels when there is none at the moment.
Framebuffer framebuffer() noexcept;

// Puts these rectangles of the framebuffer on screen, after they were written.
void show(const Rect* rects, std::size_t count) noexcept;

// Puts the whole framebuffer on screen.
void show_all() noexcept;

// A modal box titled "Error" over the window; false when none could be shown.
bool show_box(const char* message) noexcept;

// Any thread, while no window is open: a box titled "Error" on its own; false when none could
// be shown.
bool show_box_without_window(const char* message) noexcept;

}  // namespace bgi::backend
