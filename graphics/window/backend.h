// The seam between the window thread's platform-neutral life (host.cpp) and one window system.
// A backend is a table of functions, a Driver, over state of its own. A build carries one driver
// per window system it serves, listed in drivers.cpp, which names the one for the session. The
// seam is mechanism only: a backend is told what the window is, shows what it is given and says
// when it can take the next frame; the host alone decides what to show and when (one pacing
// rule, in host.cpp), and what a close request means.
//
// Every function runs on the window thread, except those marked "any thread". The host opens
// the driver once; after a successful open it never opens again and never closes the window:
// the window lives until the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/failure.h"

namespace bgi::backend {

struct Rect {
    int x, y, w, h;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// 32-bit pixels the window is shown from: the window's width x height of them, rows `pitch`
// bytes apart.
struct Framebuffer {
    std::uint32_t* pixels = nullptr;
    std::ptrdiff_t pitch = 0;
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
    // The window system shows the window black by itself until its first frame, so the
    // framebuffer need not be filled before reveal(); it is filled at the first present.
    bool starts_black = false;
};

// What wait() saw; several may come together.
struct Events {
    bool wake = false;           // post_wake() was called
    bool close = false;          // the user or another program asked to close the window
    bool expose = false;         // the window must be shown again from the framebuffer as it is
    bool ready = false;          // ready() may have become true: the next frame can go out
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

    // Creates the window as `request` says, not yet shown. False with the window system's
    // description in `failure`, nothing left open.
    bool (*open)(const WindowRequest& request, const HostCalls& host, Opened& opened,
                 platform::Failure& failure) noexcept;

    // Shows the window that open() created, at its place, with the framebuffer as it is (or
    // black, where Opened::starts_black), and returns once it is shown.
    void (*reveal)() noexcept;

    // Blocks until something happens or timeout_ms pass (-1: no limit); handles what only the
    // window system needs and reports the rest.
    Events (*wait)(int timeout_ms) noexcept;

    // Any thread, once open() has succeeded: makes the window thread's wait() return with wake
    // set. False when the wake could not be posted.
    bool (*post_wake)() noexcept;

    // The framebuffer, from open() on. It is written only before reveal() and while ready().
    Framebuffer (*framebuffer)() noexcept;

    // Whether the window system can take the next frame now: the framebuffer may be written and
    // shown. Once it is false, a later wait() reports `ready` when it may have become true.
    bool (*ready)() noexcept;

    // While ready(): puts these rectangles of the framebuffer on screen, after they were written.
    void (*show)(const Rect* rects, std::size_t count) noexcept;

    // A modal box titled "Error" over the window; false when none could be shown.
    bool (*show_box)(const char* message) noexcept;

    // Any thread, while no window is open: a box titled "Error" on its own; false when none
    // could be shown.
    bool (*show_box_without_window)(const char* message) noexcept;
};

// Any thread: the driver of the window system that serves this session, as the environment names
// it; null where the build serves none of those offered, with the reason for the user in `why`.
const Driver* session_driver(const char** why) noexcept;

}  // namespace bgi::backend
