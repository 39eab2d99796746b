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

bool BackendDouble::wait_for(const std::string& call, std::size_t count,
                             std::chrono::milliseconds bound)
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, bound, [&] {
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call)) >= count;
    });
}

std::vector<std::string> BackendDouble::calls_so_far()
{
    std::lock_guard lock(mutex);
    return calls;
}

}  // namespace test_support

namespace bgi::backend {

namespace {

void record(const char* call)
{
    auto& fake = test_support::backend_double();
    {
        std::lock_guard lock(fake.mutex);
        fake.calls.emplace_back(call);
    }
    fake.changed.notify_all();
}

}  // namespace

bool open(const WindowOptions& options, Opened& opened, std::string& error) noexcept
{
    auto& fake = test_support::backend_double();
    record("open");
    if (fake.open_fails) {
        error = fake.open_error;
        return false;
    }
    std::lock_guard lock(fake.mutex);
    fake.width = options.width;
    fake.height = options.height;
    fake.framebuffer.assign(static_cast<std::size_t>(options.width * options.height), 0xdead);
    for (std::uint32_t i = 0; i < 16; ++i) {
        opened.colors[i] = 0x100 + i;
    }
    opened.frame_ms = 1;
    opened.shows_black_until_drawn = fake.shows_black_until_drawn;
    return true;
}

void reveal() noexcept
{
    record("reveal");
}

Events wait(int timeout_ms) noexcept
{
    auto& fake = test_support::backend_double();
    std::unique_lock lock(fake.mutex);
    const auto any = [&] { return !fake.pending.empty(); };
    if (timeout_ms < 0) {
        fake.changed.wait(lock, any);
    } else if (!fake.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), any)) {
        return {};
    }
    const Events events = fake.pending.front();
    fake.pending.pop_front();
    return events;
}

bool post_wake() noexcept
{
    Events wake;
    wake.wake = true;
    test_support::backend_double().post(wake);
    return true;
}

Framebuffer framebuffer() noexcept
{
    auto& fake = test_support::backend_double();
    std::lock_guard lock(fake.mutex);
    return {fake.framebuffer.data(), static_cast<std::ptrdiff_t>(fake.width) * 4};
}

void show(const Rect* rects, std::size_t count) noexcept
{
    auto& fake = test_support::backend_double();
    {
        std::lock_guard lock(fake.mutex);
        fake.shown.insert(fake.shown.end(), rects, rects + count);
    }
    record("show");
}

void show_all() noexcept
{
    record("show_all");
}

bool show_box(const char* message) noexcept
{
    auto& fake = test_support::backend_double();
    {
        std::lock_guard lock(fake.mutex);
        fake.boxes.emplace_back(message);
        fake.box_thread = std::this_thread::get_id();
    }
    record("box");
    return fake.boxes_can_show;
}

bool show_box_without_window(const char* message) noexcept
{
    return show_box(message);
}

}  // namespace bgi::backend
