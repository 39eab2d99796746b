// The public drawing calls: the current window's surface, the "no current window" rule, and the
// wake-up of the window thread after each change.
#include "graphics.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "platform/failure.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/system_words.h"
#include "surface.h"
#include "wake.h"
#include "window/host.h"

namespace {

constexpr const char* no_window_message = bgi::message::no_current_window;

// The window thread uses both until the process ends, even while exit() runs, so neither may be
// destroyed: the surface is set once by a successful initwindow and never freed, and the wake
// flag has no destructor.
bgi::Surface* current_surface = nullptr;
bgi::WakeFlag current_wake;
static_assert(std::is_trivially_destructible_v<bgi::WakeFlag>,
              "the window thread may use the wake flag while exit() runs");

void report_error(const char* message) noexcept
{
    if (!bgi::window_show_error(message)) {
        bgi::platform::write_error_line(message);
    }
}

[[noreturn, gnu::cold, gnu::noinline]] void end_without_window() noexcept
{
    report_error(no_window_message);
    std::_Exit(0);
}

bgi::Surface& require_window() noexcept
{
    if (current_surface == nullptr) [[unlikely]] {
        end_without_window();
    }
    return *current_surface;
}

// Out of line, so that a line that needs no wake keeps no stack frame.
[[gnu::cold, gnu::noinline]] void wake_window() noexcept
{
    if (!bgi::window_wake()) {
        // The window thread sleeps until woken: without the wake nothing drawn would show again.
        report_error(bgi::message::not_woken);
        std::_Exit(1);
    }
}

}  // namespace

int initwindow(int width, int height, const char* title, int left, int top, bool dbflag,
               bool closeflag)
{
    if (current_surface != nullptr) {
        report_error(bgi::message::already_open);
        return -1;
    }
    bgi::platform::Failure failure;
    if (width < 1 || height < 1 || width > bgi::Surface::max_side ||
        height > bgi::Surface::max_side) {
        failure.set(bgi::message::bad_size, width, height, bgi::Surface::max_side);
        report_error(failure.text());
        return -1;
    }
    auto surface = bgi::Surface::create(width, height);
    if (!surface) {
        // The size is one the surface takes: only its memory can be missing.
        failure.set(bgi::message::picture_not_made, bgi::platform::memory_words().text);
        report_error(failure.text());
        return -1;
    }
    current_wake.init();
    bgi::WindowOptions options;
    options.width = width;
    options.height = height;
    options.title = title != nullptr ? title : "";
    options.left = left;
    options.top = top;
    options.double_buffered = dbflag;
    options.close_ends_process = closeflag;
    if (!bgi::window_open(options, *surface, current_wake, failure)) {
        report_error(failure.text());
        return -1;
    }
    current_surface = surface.release();
    return 0;
}

void setcolor(int color)
{
    bgi::Surface& surface = require_window();
    if (color >= BLACK && color <= WHITE) {
        surface.set_color(color);
    }
}

int getcolor()
{
    return require_window().color();
}

int getmaxx()
{
    return require_window().width() - 1;
}

int getmaxy()
{
    return require_window().height() - 1;
}

void line(int x1, int y1, int x2, int y2)
{
    if (require_window().draw_line(x1, y1, x2, y2) && current_wake.take_wake_request())
        [[unlikely]] {
        wake_window();
    }
}

int getpixel(int x, int y)
{
    const bgi::Surface& surface = require_window();
    if (x < 0 || y < 0 || x >= surface.width() || y >= surface.height()) {
        return -1;
    }
    return surface.pixel(x, y);
}

void swapbuffers()
{
    require_window();
    bgi::window_swap();
}
