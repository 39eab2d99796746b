/*
 * Stands in for a window system by keeping the framebuffer, the queued events and the log of calls
 * in one process-wide object that the test and the window thread share. The test side queues
 * events, resizes and host calls, then waits on the log; the driver functions at the end take from
 * those queues and write the log. One mutex guards that shared state, and a change another thread
 * may be waiting for is followed by a notify on one condition variable.
 */
#include "backend_double.h"

#include <algorithm>

namespace test_support {

BackendDouble& backend_double()
{
    static BackendDouble instance;
    return instance;
}

// The point must lie inside the framebuffer, as nothing checks it. At width 100, (3, 2) reads word
// 203.
std::uint32_t BackendDouble::pixel(int x, int y)
{
    std::lock_guard lock(mutex);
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

void BackendDouble::resize(int new_width, int new_height)
{
    {
        // The size is queued before the refill event is posted, because double_wait applies a
        // resize only when it takes a refill. In the other order the refill could go out with the
        // old framebuffer.
        std::lock_guard lock(mutex);
        resizes.emplace_back(new_width, new_height);
    }
    bgi::backend::Events refill;
    refill.refill = true;
    post(refill);
}

// Needs the mutex held and at least one queued size. A 10 x 4 framebuffer becomes 40 pixels
// followed by 1024 guard words. The assign may move the memory, so a pointer from an earlier
// double_framebuffer no longer holds.
void BackendDouble::apply_resize()
{
    constexpr std::size_t guard_words = 1024;
    const auto [new_width, new_height] = resizes.front();
    resizes.pop_front();
    width = new_width;
    height = new_height;
    const auto size = static_cast<std::size_t>(new_width * new_height);
    // One block, so a write past the framebuffer lands in the guard instead of elsewhere.
    framebuffer.assign(size + guard_words, 0xdead);
    beyond.assign(guard_words, 0xdead);
}

// The guard begins at width * height, right behind the last pixel. Before the first resize beyond
// is empty, so nothing is compared and the answer is true.
bool BackendDouble::beyond_untouched()
{
    std::lock_guard lock(mutex);
    const auto size = static_cast<std::size_t>(width * height);
    return std::equal(beyond.begin(), beyond.end(),
                      framebuffer.begin() + static_cast<std::ptrdiff_t>(size));
}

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

bool BackendDouble::wait_for(const std::string& call, std::size_t count,
                             std::chrono::milliseconds bound)
{
    std::unique_lock lock(mutex);
    // The count runs over the whole log, so calls recorded before this wait began count too: with
    // one "show" already logged, a count of 2 waits for just one more.
    return changed.wait_for(lock, bound, [&] {
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call)) >= count;
    });
}

void BackendDouble::dismiss_box()
{
    {
        std::lock_guard lock(mutex);
        // The flag stays set until a waiting box consumes it, so a dismissal that comes before the
        // box makes that box return at once.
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

// Takes the mutex itself, and std::mutex is not recursive, so callers must not hold it here.
void record(const char* call)
{
    auto& fake = test_support::backend_double();
    {
        std::lock_guard lock(fake.mutex);
        fake.calls.emplace_back(call);
    }
    fake.changed.notify_all();
}

const char* double_declines() noexcept
{
    return nullptr;
}

bool double_open(const WindowRequest& request, const HostCalls& host, Opened& opened,
                 std::string& error) noexcept
{
    auto& fake = test_support::backend_double();
    // Logged before the outcome is decided, so a failed open shows up in calls as well.
    record("open");
    if (fake.open_fails) {
        error = fake.open_error;
        return false;
    }
    std::lock_guard lock(fake.mutex);
    fake.host = host;
    fake.width = request.width;
    fake.height = request.height;
    // The fill value lies outside the colours 0x100 to 0x10f set below, so a pixel nobody wrote
    // can be told from a painted one.
    fake.framebuffer.assign(static_cast<std::size_t>(request.width * request.height), 0xdead);
    for (std::uint32_t i = 0; i < 16; ++i) {
        opened.colors[i] = 0x100 + i;
    }
    opened.frame_ms = 1;
    return true;
}

bool double_show_black_until_drawn() noexcept
{
    return test_support::backend_double().shows_black_until_drawn;
}

void double_reveal() noexcept
{
    record("reveal");
}

// Host calls are served first and do not end the wait; only an event or the timeout does. A
// negative timeout waits without limit, and zero returns empty events at once if nothing is ready.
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
        if (timeout_ms < 0 || fake.in_system_loop) {
            fake.changed.wait(lock, any);
        } else if (!fake.changed.wait_until(lock, deadline, any)) {
            return {};
        }
        // With no host call queued, the wait can only have ended because an event is pending and
        // no system loop runs, so front() is valid.
        if (fake.host_calls.empty()) {
            const Events events = fake.pending.front();
            fake.pending.pop_front();
            if (events.refill && !fake.resizes.empty()) {
                // The window system changes its framebuffer on the window thread, between presents.
                fake.apply_resize();
            }
            return events;
        }
        const test_support::HostCall call = fake.host_calls.front();
        fake.host_calls.pop_front();
        const HostCalls host = fake.host;
        // The host may come back into double_framebuffer or double_show from this call, and both
        // lock the mutex, so holding it here would deadlock.
        lock.unlock();
        if (call == test_support::HostCall::present_now) {
            host.present_now();
            record("present_now");
        } else {
            host.close_requested();
            record("close_requested");
        }
        lock.lock();
    }
}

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
    // The second field is the row stride in bytes, four per pixel, so a width of 100 gives 400.
    return {fake.framebuffer.data(), static_cast<std::ptrdiff_t>(fake.width) * 4, fake.width,
            fake.height};
}

void double_show(const Rect* rects, std::size_t count) noexcept
{
    auto& fake = test_support::backend_double();
    {
        std::lock_guard lock(fake.mutex);
        // The rectangles are stored before "show" is logged, so a test that waited for the call
        // finds them in place.
        fake.shown.insert(fake.shown.end(), rects, rects + count);
    }
    record("show");
}

void double_show_all() noexcept
{
    record("show_all");
}

bool double_show_box(const char* message) noexcept
{
    auto& fake = test_support::backend_double();
    {
        std::lock_guard lock(fake.mutex);
        fake.boxes.emplace_back(message);
        fake.box_thread = std::this_thread::get_id();
    }
    record("box");
    if (fake.boxes_wait_for_dismissal) {
        std::unique_lock lock(fake.mutex);
        fake.changed.wait(lock, [&] { return fake.box_dismissed; });
        // Cleared so that the next box waits for a dismissal of its own.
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
    .declines = double_declines,
    .open = double_open,
    .show_black_until_drawn = double_show_black_until_drawn,
    .reveal = double_reveal,
    .wait = double_wait,
    .post_wake = double_post_wake,
    .framebuffer = double_framebuffer,
    .show = double_show,
    .show_all = double_show_all,
    .show_box = double_show_box,
    .show_box_without_window = double_show_box_without_window,
};

const Driver* const only_double[] = {&double_driver};

}  // namespace

std::span<const Driver* const> drivers() noexcept
{
    return only_double;
}

}  // namespace bgi::backend
