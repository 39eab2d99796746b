// The window in a web page: the page's canvas shows the framebuffer, which lives in the module's
// shared memory; presents copy the damaged rectangles onto the canvas on the browser's main
// thread (web_page.h). The window thread is a worker: it blocks on a futex word, which post_wake,
// the page's close requests and the browser's animation frames set and wake. A present asks for
// the next animation frame, and the next present waits for it: one frame in flight at most.
#include <emscripten/threading.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "palette.h"
#include "platform/messages.h"
#include "platform/system_words.h"
#include "window/backend.h"
#include "window/web/web_page.h"

namespace bgi::backend {

namespace {

constexpr int frame_ms = 16;  // the browser paces by its frames; this only bounds the pacer

web::PageWords words;

// Window thread only, from open() on.
struct WebWindow {
    std::uint32_t* pixels = nullptr;
    int width = 0;
};

WebWindow state;

// One "Error" box at a time, with words.box_closed its own.
std::mutex box_mutex;

int byte_length(const char* text) noexcept
{
    return static_cast<int>(std::strlen(text));
}

bool web_open(const WindowRequest& request, const HostCalls&, Opened& opened,
              platform::Failure& failure) noexcept
{
    const std::size_t count =
        static_cast<std::size_t>(request.width) * static_cast<std::size_t>(request.height);
    auto* pixels = new (std::nothrow) std::uint32_t[count];
    if (pixels == nullptr) {
        return failure.set(message::window_not_opened, platform::memory_words().text);
    }
    switch (hexstar_page_open(request.width, request.height, request.title.c_str(),
                              byte_length(request.title.c_str()), &words)) {
        case web::canvas_opened:
            break;
        case web::canvas_missing:
            delete[] pixels;
            return failure.set(message::web_no_canvas);
        default:
            delete[] pixels;
            return failure.set(message::web_no_2d);
    }
    state.pixels = pixels;
    state.width = request.width;
    for (std::size_t i = 0; i < 16; ++i) {
        const Rgb& rgb = palette[i];
        // ImageData's pixels are red, green, blue, alpha in memory order: a little-endian word
        // holds them from its low byte up. Opaque.
        opened.colors[i] = 0xff000000U | static_cast<std::uint32_t>(rgb.b) << 16 |
                           static_cast<std::uint32_t>(rgb.g) << 8 | rgb.r;
    }
    opened.frame_ms = frame_ms;
    // The canvas is painted black as it opens; the framebuffer is filled at the first present.
    opened.starts_black = true;
    return true;
}

// The canvas is on the page from the start, black.
void web_reveal() noexcept {}

Events web_wait(int timeout_ms) noexcept
{
    const double deadline = emscripten_get_now() + timeout_ms;
    for (;;) {
        const std::uint32_t seen = words.events.exchange(0, std::memory_order_acquire);
        if (seen != 0) {
            Events events;
            events.wake = (seen & web::page_wake) != 0;
            events.close = (seen & web::page_close) != 0;
            events.ready = (seen & web::page_frame) != 0;
            return events;
        }
        double wait_ms = INFINITY;
        if (timeout_ms >= 0) {
            wait_ms = deadline - emscripten_get_now();
            if (wait_ms <= 0) {
                return Events{};
            }
        }
        // Returns at once where the word has changed since it was read.
        emscripten_futex_wait(&words.events, 0, wait_ms);
    }
}

bool web_post_wake() noexcept
{
    words.events.fetch_or(web::page_wake, std::memory_order_release);
    return emscripten_futex_wake(&words.events, 1) >= 0;
}

Framebuffer web_framebuffer() noexcept
{
    return Framebuffer{state.pixels, static_cast<std::ptrdiff_t>(state.width) *
                                         static_cast<std::ptrdiff_t>(sizeof(std::uint32_t))};
}

bool web_ready() noexcept
{
    return words.frame_free.load(std::memory_order_acquire) != 0;
}

void web_show(const Rect* rects, std::size_t count) noexcept
{
    static_assert(sizeof(Rect) == 4 * sizeof(int), "the page reads a Rect as four ints");
    if (count == 0) {
        return;
    }
    words.frame_free.store(0, std::memory_order_relaxed);
    hexstar_page_show(state.pixels, state.width * static_cast<int>(sizeof(std::uint32_t)),
                      &rects[0].x, static_cast<int>(count), &words);
}

// Blocks until the page's box is dismissed.
bool show_page_box(const char* message) noexcept
{
    const std::lock_guard<std::mutex> one_box(box_mutex);
    words.box_closed.store(0, std::memory_order_relaxed);
    if (hexstar_page_open_box(message, byte_length(message), &words) == 0) {
        return false;
    }
    while (words.box_closed.load(std::memory_order_acquire) == 0) {
        emscripten_futex_wait(&words.box_closed, 0, INFINITY);
    }
    return true;
}

bool web_show_box(const char* message) noexcept
{
    return show_page_box(message);
}

bool web_show_box_without_window(const char* message) noexcept
{
    return show_page_box(message);
}

}  // namespace

extern const Driver web_driver;
const Driver web_driver = {
    .name = "web",
    .open = web_open,
    .reveal = web_reveal,
    .wait = web_wait,
    .post_wake = web_post_wake,
    .framebuffer = web_framebuffer,
    .ready = web_ready,
    .show = web_show,
    .show_box = web_show_box,
    .show_box_without_window = web_show_box_without_window,
};

}  // namespace bgi::backend
