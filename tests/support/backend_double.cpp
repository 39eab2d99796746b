/*
 * Plays a window system in memory, so that tests can drive the window thread without a display.
 * The test side queues events and host calls, double_wait hands them out on the thread that calls
 * it, and the driver functions record their names for wait_for to see. All of it meets in one
 * shared object whose mutex guards the queues, the framebuffer and the record. The mutex is
 * released before a host callback runs, and waiting threads are notified after each change they
 * may wait for.
 */
#include "backend_double.h"

#include <algorithm>

namespace test_support {

BackendDouble& backend_double()
{
    static BackendDouble instance;
    return instance;
}

std::uint32_t BackendDouble::pixel(int x, int y)
{
    std::lock_guard lock(mutex);
    // Rows lie without padding: at width 10, pixel (3, 2) is element 23. The coordinates are not
    // checked.
    return framebuffer[static_cast<std::size_t>(y * width + x)];
}

void BackendDouble::post(const bgi::backend::Events& events)
{
    {
        std::lock_guard lock(mutex);
        pending.push_back(events);
    }
    changed.notify_all();
}

// The flag is stored before the event is queued, so a thread woken by the event finds
// double_ready() true. The lock ends first because post() takes the same non-recursive mutex.
// Becoming busy sends no event.
void BackendDouble::set_ready(bool now_ready)
{
    {
        std::lock_guard lock(mutex);
        ready = now_ready;
    }
    if (now_ready) {
        bgi::backend::Events events;
        events.ready = true;
        post(events);
    }
}

// While the loop runs, double_wait serves host calls only and leaves posted events queued; ending
// it lets them through.
void BackendDouble::set_system_loop(bool running)
{
    {
        std::lock_guard lock(mutex);
        in_system_loop = running;
    }
    changed.notify_all();
}

void BackendDouble::call_host(HostCall call)
{
    {
        std::lock_guard lock(mutex);
        host_calls.push_back(call);
    }
    changed.notify_all();
}

// `count` is a total over the whole record, not from this call on: to await a second "show", pass
// 2. False means the bound passed first.
bool BackendDouble::wait_for(const std::string& call, std::size_t count,
                             std::chrono::milliseconds bound)
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, bound, [&] {
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call)) >= count;
    });
}

void BackendDouble::dismiss_box()
{
    {
        std::lock_guard lock(mutex);
        box_dismissed = true;
    }
    changed.notify_all();
}

std::vector<std::string> BackendDouble::calls_so_far()
{
    std::lock_guard lock(mutex);
    return calls;
}

}  // namespace test_support

namespace bgi::backend {

namespace {

// Takes the mutex itself, so a caller must not hold it.
void record(const char* call)
{
    auto& fake = test_support::backend_double();
    {
        std::lock_guard lock(fake.mutex);
        fake.calls.emplace_back(call);
    }
    fake.changed.notify_all();
}

bool double_open(const WindowRequest& request, const HostCalls& host, Opened& opened,
                 bgi::platform::Failure& failure) noexcept
{
    auto& fake = test_support::backend_double();
    record("open");
    if (fake.open_fails) {
        return failure.set("%s", fake.open_error.c_str());
    }
    std::lock_guard lock(fake.mutex);
    fake.host = host;
    fake.width = request.width;
    fake.height = request.height;
    // The filler differs from the sixteen colours 0x100 to 0x10f, so a pixel never written can be
    // told from a drawn one.
    fake.framebuffer.assign(static_cast<std::size_t>(request.width * request.height), 0xdead);
    for (std::uint32_t i = 0; i < 16; ++i) {
        opened.colors[i] = 0x100 + i;
    }
    opened.frame_ms = fake.frame_ms;
    opened.starts_black = fake.starts_black;
    return true;
}

void double_reveal() noexcept
{
    record("reveal");
}

// Returns one posted event, or empty Events when the time is up. Host calls go first and do not
// end the wait: the loop goes on towards the same deadline.
Events double_wait(int timeout_ms) noexcept
{
    auto& fake = test_support::backend_double();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    std::unique_lock lock(fake.mutex);
    for (;;) {
        const auto any = [&] {
            return !fake.host_calls.empty() || (!fake.in_system_loop && !fake.pending.empty());
        };
        // Inside a system loop the timeout is ignored.
        if (timeout_ms < 0 || fake.in_system_loop) {
            fake.changed.wait(lock, any);
        } else if (!fake.changed.wait_until(lock, deadline, any)) {
            return {};
        }
        if (fake.host_calls.empty()) {
            // With no host call queued, the condition can only have held through a pending event
            // outside a system loop, so front() has an element.
            const Events events = fake.pending.front();
            fake.pending.pop_front();
            return events;
        }
        const test_support::HostCall call = fake.host_calls.front();
        fake.host_calls.pop_front();
        const HostCalls host = fake.host;
        // The callback may come back into driver functions such as double_show, which lock this
        // mutex and would deadlock.
        lock.unlock();
        if (call == test_support::HostCall::present_now) {
            host.present_now();
            // Recorded after the callback returns, so a test that waits for this name knows the
            // work is done.
            record("present_now");
        } else {
            host.close_requested();
            record("close_requested");
        }
        lock.lock();
    }
}

// The wake joins the same queue as other events, so it too is held back during a system loop.
bool double_post_wake() noexcept
{
    Events wake;
    wake.wake = true;
    test_support::backend_double().post(wake);
    return true;
}

Framebuffer double_framebuffer() noexcept
{
    auto& fake = test_support::backend_double();
    std::lock_guard lock(fake.mutex);
    // The row length is in bytes, four a pixel: width 800 gives 3200.
    return {fake.framebuffer.data(), static_cast<std::ptrdiff_t>(fake.width) * 4};
}

bool double_ready() noexcept
{
    auto& fake = test_support::backend_double();
    std::lock_guard lock(fake.mutex);
    return fake.ready;
}

void double_show(const Rect* rects, std::size_t count) noexcept
{
    auto& fake = test_support::backend_double();
    {
        std::lock_guard lock(fake.mutex);
        // Once set, this stays set, so one show while busy is still seen after later ones. `shown`
        // joins the rectangles of all shows and `show_sizes` tells them apart: shows of 2 and 1
        // leave three rectangles and sizes 2, 1.
        fake.shown_while_busy = fake.shown_while_busy || !fake.ready;
        fake.shown.insert(fake.shown.end(), rects, rects + count);
        fake.show_sizes.push_back(count);
        if (fake.busy_after_show) {
            fake.ready = false;
        }
    }
    record("show");
}

bool double_show_box(const char* message) noexcept
{
    auto& fake = test_support::backend_double();
    {
        std::lock_guard lock(fake.mutex);
        fake.boxes.emplace_back(message);
        fake.box_thread = std::this_thread::get_id();
    }
    // Recorded before the wait, so a test can wait for "box" and then dismiss it.
    record("box");
    if (fake.boxes_wait_for_dismissal) {
        std::unique_lock lock(fake.mutex);
        fake.changed.wait(lock, [&] { return fake.box_dismissed; });
        // A dismissal is used up by one box; the next needs its own.
        fake.box_dismissed = false;
    }
    return fake.boxes_can_show;
}

bool double_show_box_without_window(const char* message) noexcept
{
    return double_show_box(message);
}

const Driver double_driver = {
    .name = "double",
    .open = double_open,
    .reveal = double_reveal,
    .wait = double_wait,
    .post_wake = double_post_wake,
    .framebuffer = double_framebuffer,
    .ready = double_ready,
    .show = double_show,
    .show_box = double_show_box,
    .show_box_without_window = double_show_box_without_window,
};

}  // namespace

const Driver* session_driver(const char**) noexcept
{
    return &double_driver;
}

}  // namespace bgi::backend
