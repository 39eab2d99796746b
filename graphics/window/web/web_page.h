// The page the program runs in, as the web driver reaches it (web_page.js). Each call runs on the
// browser's main thread, which owns the document and the canvas, and returns once it is done
// there: the program's own threads are workers, which may block; the main thread never does. It
// answers later through words of shared memory, which it sets and notifies (Atomics.notify) and
// the worker waits on (emscripten_futex_wait).
#pragma once

#include <atomic>
#include <cstdint>

namespace bgi::backend::web {

// Bits of the window thread's word: what happened since its last look.
enum : std::uint32_t {
    page_wake = 1,   // another thread has something for the window thread
    page_close = 2,  // the page asked to close: its Close control, or the page hidden or left
    page_frame = 4,  // the browser's next animation frame came: the next frame can go out
};

// What the page sets; never freed, and laid out as web_page.js reads it.
struct PageWords {
    std::atomic<std::uint32_t> events{0};      // page_wake | page_close | page_frame
    std::atomic<std::uint32_t> frame_free{1};  // no frame is waiting for the browser
    std::atomic<std::uint32_t> box_closed{0};  // the "Error" box shown last was dismissed
};
static_assert(sizeof(PageWords) == 12, "web_page.js reads three 32-bit words");

// What opening the canvas found.
enum PageCanvas : int { canvas_opened = 0, canvas_missing = 1, canvas_no_2d = 2 };

}  // namespace bgi::backend::web

extern "C" {

// Sizes the page's canvas to width x height, black, and gives the document its title (UTF-8,
// title_length bytes); from then on the page's close requests set page_close in the words (one
// made before is set at once) and end the wait for an open "Error" box. A PageCanvas.
int hexstar_page_open(int width, int height, const char* title, int title_length,
                      bgi::backend::web::PageWords* words);

// Puts `count` rectangles (x, y, w, h as ints) of the pixels (RGBA in memory order, rows `pitch`
// bytes apart) on the canvas, and asks for the browser's next animation frame, which sets
// frame_free and page_frame.
void hexstar_page_show(const std::uint32_t* pixels, int pitch, const int* rects, int count,
                       bgi::backend::web::PageWords* words);

// Opens the page's "Error" box with the message (UTF-8, length bytes); 0 where the page has
// none. Once it is dismissed, box_closed is set and notified.
int hexstar_page_open_box(const char* message, int length, bgi::backend::web::PageWords* words);
}
