// The window thread's life, whatever the window system: it opens the window while the caller
// waits, then shows the surface's damage at most once per display refresh, repaints when the
// window system asks, shows error boxes for the drawing thread, and ends the process on a close
// request. Between those it blocks in the backend's wait: nothing runs while the picture only has
// to stay up.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "backend.h"
#include "present.h"
#include "surface.h"
#include "wake.h"
#include "window.h"

namespace bgi {

namespace {

class Host {
  public:
    Host(const WindowOptions& options, Surface& surface, WakeFlag& wake)
        : options_(options), surface_(surface), wake_(wake)
    {
    }

    // Runs on the window thread for the rest of the process once the window is shown.
    void serve() noexcept;

    // The caller's side of start-up: waits until the window is shown or has failed.
    bool wait_until_shown(std::string& error);

    void wake() noexcept { backend::post_wake(); }
    void swap() noexcept
    {
        if (options_.double_buffered) {
            swap_requested_.store(true, std::memory_order_release);
            backend::post_wake();
        }
    }

    // Shows an error box from whichever thread calls. A box belongs to the window system, whose
    // state is the window thread's: a box for another thread is shown by the window thread while
    // that thread waits.
    bool show_error(const char* message) noexcept;

  private:
    enum class State { starting, shown, failed };

    void report(State state, const std::string& error = {}) noexcept;
    bool has_damage_to_show() noexcept;
    void handle(const backend::Events& events) noexcept;
    void show_requested_box() noexcept;
    void close_requested() const noexcept;
    void present() noexcept;
    void show_whole() noexcept;
    void refill() noexcept;

    // Fixed before the thread starts.
    const WindowOptions options_;
    Surface& surface_;
    WakeFlag& wake_;

    // The window thread's own.
    backend::Opened opened_;
    std::vector<backend::Rect> rects_;
    bool framebuffer_stale_ = false;  // the framebuffer does not yet hold the surface

    // Any thread.
    std::atomic<bool> swap_requested_{false};
    std::atomic<std::thread::id> thread_id_{};

    // Under mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::starting;
    std::string error_;
    const char* box_message_ = nullptr;  // a box asked for by another thread, until shown
    bool box_shown_ = false;

    std::mutex box_requests_;  // one box request at a time
};

// The open window, published once it is shown; never destroyed, since its thread runs until the
// process ends.
std::atomic<Host*> open_host{nullptr};

bool Host::wait_until_shown(std::string& error)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return state_ != State::starting; });
    if (state_ == State::failed) {
        error = error_;
        return false;
    }
    return true;
}

void Host::report(State state, const std::string& error) noexcept
{
    {
        std::lock_guard lock(mutex_);
        state_ = state;
        error_ = error;
    }
    changed_.notify_all();
}

void Host::serve() noexcept
{
    thread_id_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    std::string error;
    if (!backend::open(options_, opened_, error)) {
        report(State::failed, error.empty() ? "The window could not be opened." : error);
        return;
    }
    rects_.reserve(static_cast<std::size_t>(surface_.tiles_x() * surface_.tiles_y()));
    if (opened_.shows_black_until_drawn && !options_.double_buffered) {
        // The window shows black by itself; the framebuffer is filled at the first present, off
        // the caller's path. A double-buffered window keeps its first page from the start instead.
        framebuffer_stale_ = true;
        backend::reveal();
    } else {
        if (const backend::Framebuffer framebuffer = backend::framebuffer()) {
            fill(framebuffer, surface_.width(), surface_.height(), opened_.colors[0]);
        }
        backend::reveal();
        backend::show_all();
    }
    open_host.store(this, std::memory_order_release);
    report(State::shown);

    using Clock = std::chrono::steady_clock;
    const auto frame = std::chrono::milliseconds(opened_.frame_ms);
    auto next_present = Clock::now();
    for (;;) {
        int timeout_ms = -1;
        if (has_damage_to_show()) {
            const auto now = Clock::now();
            if (now >= next_present) {
                present();
                next_present = now + frame;
                continue;
            }
            timeout_ms = static_cast<int>(
                std::chrono::ceil<std::chrono::milliseconds>(next_present - now).count());
        }
        handle(backend::wait(timeout_ms));
    }
}

// False leaves the drawing thread committed to wake this one with its next damage.
bool Host::has_damage_to_show() noexcept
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

void Host::handle(const backend::Events& events) noexcept
{
    if (events.lost != nullptr) {
        char message[256];
        std::snprintf(message, sizeof message, "The window stopped receiving events: %s",
                      events.lost);
        if (!backend::show_box(message)) {
            std::fprintf(stderr, "%s\n", message);
        }
        std::_Exit(1);
    }
    if (events.close) {
        close_requested();
    }
    if (events.refill) {
        refill();
        backend::show_all();
    } else if (events.expose) {
        show_whole();
    }
    if (events.wake) {
        show_requested_box();
        if (options_.double_buffered &&
            swap_requested_.exchange(false, std::memory_order_acq_rel)) {
            present();
        }
    }
}

void Host::show_requested_box() noexcept
{
    std::unique_lock lock(mutex_);
    if (box_message_ == nullptr) {
        return;
    }
    const char* message = box_message_;
    lock.unlock();
    const bool shown = backend::show_box(message);
    lock.lock();
    box_message_ = nullptr;
    box_shown_ = shown;
    changed_.notify_all();
}

bool Host::show_error(const char* message) noexcept
{
    if (std::this_thread::get_id() == thread_id_.load(std::memory_order_relaxed)) {
        return backend::show_box(message);
    }
    std::lock_guard one_at_a_time(box_requests_);
    std::unique_lock lock(mutex_);
    box_message_ = message;
    if (!backend::post_wake()) {
        box_message_ = nullptr;
        return false;
    }
    changed_.wait(lock, [this] { return box_message_ == nullptr; });
    return box_shown_;
}

void Host::close_requested() const noexcept
{
    if (options_.close_ends_process) {
        // At once, running no destructors: the drawing thread may be inside a call.
        std::_Exit(0);
    }
}

void Host::present() noexcept
{
    if (framebuffer_stale_) {
        show_whole();
        return;
    }
    const backend::Framebuffer framebuffer = backend::framebuffer();
    if (!framebuffer) {
        return;
    }
    rects_.clear();
    copy_damage(surface_, framebuffer, opened_.colors, rects_);
    if (!rects_.empty()) {
        backend::show(rects_.data(), rects_.size());
    }
}

void Host::show_whole() noexcept
{
    if (framebuffer_stale_) {
        // Until something is drawn, the window system's own black is the whole picture.
        if (!surface_.any_damage()) {
            return;
        }
        refill();
    }
    backend::show_all();
}

void Host::refill() noexcept
{
    if (const backend::Framebuffer framebuffer = backend::framebuffer()) {
        copy_all(surface_, framebuffer, opened_.colors);
        framebuffer_stale_ = false;
    }
}

}  // namespace

bool window_open(const WindowOptions& options, Surface& surface, WakeFlag& wake,
                 std::string& error) noexcept
{
    auto* host = new (std::nothrow) Host(options, surface, wake);
    if (host == nullptr) {
        error = "Out of memory.";
        return false;
    }
    std::thread thread;
    try {
        thread = std::thread([host] { host->serve(); });
    } catch (const std::system_error& failure) {
        error = failure.what();
        delete host;
        return false;
    }
    if (!host->wait_until_shown(error)) {
        thread.join();
        delete host;
        return false;
    }
    thread.detach();
    return true;
}

void window_wake() noexcept
{
    if (Host* host = open_host.load(std::memory_order_acquire)) {
        host->wake();
    }
}

void window_swap() noexcept
{
    if (Host* host = open_host.load(std::memory_order_acquire)) {
        host->swap();
    }
}

bool window_show_error(const char* message) noexcept
{
    if (Host* host = open_host.load(std::memory_order_acquire)) {
        return host->show_error(message);
    }
    return backend::show_box_without_window(message);
}

}  // namespace bgi
