// The window thread's life, whatever the window system: it opens the window of the system that
// serves the session while the caller waits, then shows the surface's damage as the pacer says
// (at most once per display refresh while drawing goes on, at once when it pauses), repaints
// when the window system asks, shows error boxes for the drawing thread, and acts on close
// requests. Between those it blocks in the backend's wait: nothing runs while the picture only
// has to stay up.
#include "window/host.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "platform/failure.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/system_words.h"
#include "platform/thread.h"
#include "surface.h"
#include "wake.h"
#include "window/backend.h"
#include "window/box_mailbox.h"
#include "window/pacer.h"
#include "window/presenter.h"
#include "window/startup_latch.h"

namespace bgi {

namespace {

class Host {
  public:
    // `page`: for a double-buffered window, what the window shows: the surface as it was at the
    // last swap.
    Host(const WindowOptions& options, const backend::Driver& driver, Surface& surface,
         std::unique_ptr<Surface> page, WakeFlag& wake) noexcept
        : options_(options),
          driver_(driver),
          surface_(surface),
          page_(std::move(page)),
          wake_(wake),
          boxes_(driver.post_wake, driver.show_box)
    {
    }

    // Window thread: opens the window and, once it is shown, serves it until the process ends.
    // Returns only when the window could not be opened.
    void serve() noexcept;

    // The caller's side of start-up: waits until the window is shown or has failed.
    bool wait_until_shown(platform::Failure& failure) { return startup_.wait(failure); }

    // Any thread.
    bool wake() noexcept { return driver_.post_wake(); }
    // The drawing thread.
    void swap() noexcept;
    bool show_error(const char* message) noexcept;

  private:
    // Takes what the drawing thread drew since the last look; true when there was anything.
    bool take_new_damage(Pacer::Clock::time_point now) noexcept;
    // Before a wait without a bound: false leaves the drawing thread committed to wake this one
    // with its next damage.
    bool sleep_unless_drawn(Pacer::Clock::time_point now) noexcept;
    void present(Pacer::Clock::time_point now) noexcept;
    void expose() noexcept;
    void handle(const backend::Events& events) noexcept;
    [[noreturn]] void lost(const char* message) noexcept;
    void close_requested() const noexcept;
    // What the window shows from: the surface, or a double-buffered window's page.
    Surface& shown() noexcept { return page_ ? *page_ : surface_; }
    // Held while a double-buffered window's page is written or read.
    std::unique_lock<std::mutex> page_lock() noexcept
    {
        return page_ ? std::unique_lock<std::mutex>(page_mutex_) : std::unique_lock<std::mutex>();
    }

    // Calls a backend makes into the host from inside a loop of the window system's own.
    static void close_requested_now() noexcept;
    static void present_now() noexcept;

    // Fixed before the thread starts; any thread.
    const WindowOptions options_;
    const backend::Driver& driver_;
    Surface& surface_;
    const std::unique_ptr<Surface> page_;
    std::mutex page_mutex_;
    WakeFlag& wake_;
    StartupLatch startup_;
    BoxMailbox boxes_;
    std::atomic<std::thread::id> thread_id_{};

    // The window thread's own, once the window is open.
    std::optional<Presenter> presenter_;
    std::optional<Pacer> pacer_;
    bool expose_wanted_ = false;  // the window system asked for the whole window again
};

// The open window, published once it is shown; never destroyed, since its thread runs until the
// process ends.
std::atomic<Host*> open_host{nullptr};
// The host the window thread serves: the one that calls from the backend reach. Window thread
// only.
Host* serving_host = nullptr;
// The driver boxes go through while no window is open: the one last asked to open a window.
std::atomic<const backend::Driver*> last_driver{nullptr};
// Set once the window system has gone away and the window thread is telling the user so; it
// ends the process with status 1 afterwards.
std::atomic<bool> run_lost{false};

// At the program's normal end: a run whose window system was lost is not a normal end, so the
// window thread's own end (status 1) is waited for.
void wait_for_a_lost_run() noexcept
{
    while (run_lost.load(std::memory_order_acquire)) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

void Host::serve() noexcept
{
    thread_id_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    serving_host = this;
    // What presents need, had before the window opens so that no present allocates.
    const auto tiles = static_cast<std::size_t>(surface_.tiles_x() * surface_.tiles_y());
    HeldTiles held;
    std::vector<backend::Rect> rects;
    try {
        held.assign(tiles, 0);
        rects.reserve(tiles);
    } catch (const std::bad_alloc&) {
        platform::Failure failure;
        failure.set(message::window_not_opened, platform::memory_words().text);
        startup_.report_failed(failure);
        return;
    }
    backend::HostCalls calls;
    calls.close_requested = close_requested_now;
    calls.present_now = present_now;
    backend::Opened opened;
    platform::Failure failure;
    if (!driver_.open(options_, calls, opened, failure)) {
        if (failure.empty()) {
            failure.set(message::window_not_opened_unsaid);
        }
        startup_.report_failed(failure);
        return;
    }
    // A double-buffered window keeps its first page from the start: the system's black would
    // only stand in for a page until it is drawn.
    if (options_.double_buffered) {
        opened.starts_black = false;
    }
    presenter_.emplace(driver_, shown(), opened, std::move(held), std::move(rects));
    pacer_.emplace(std::chrono::milliseconds(opened.frame_ms));
    presenter_->prepare_first();
    driver_.reveal();
    open_host.store(this, std::memory_order_release);
    startup_.report_shown();

    for (;;) {
        const auto now = Pacer::Clock::now();
        take_new_damage(now);
        int timeout_ms = -1;
        if (expose_wanted_ && driver_.ready()) {
            expose();
            continue;
        }
        if (pacer_->holding() || expose_wanted_) {
            // Until the window system can take the next frame, what is held waits for it (and
            // gathers what is drawn meanwhile); it says when it can.
            if (driver_.ready() && pacer_->holding()) {
                const auto due = pacer_->due();
                if (now >= due) {
                    present(now);
                    continue;
                }
                timeout_ms = static_cast<int>(
                    std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
            }
        } else if (!sleep_unless_drawn(now)) {
            continue;
        }
        handle(driver_.wait(timeout_ms));
    }
}

bool Host::take_new_damage(Pacer::Clock::time_point now) noexcept
{
    const auto page = page_lock();
    if (!presenter_->take_new_damage()) {
        return false;
    }
    pacer_->drawing_seen(now);
    return true;
}

// True when the thread may block without a bound: nothing is drawn that it has not seen.
bool Host::sleep_unless_drawn(Pacer::Clock::time_point now) noexcept
{
    if (page_) {
        // Only swaps change the page, and each swap wakes this thread itself.
        return true;
    }
    // Sleep is announced, with its process-wide barrier, only before a wait without a bound;
    // the barrier interrupts the drawing thread's processor, and costs the more so under a
    // hypervisor.
    wake_.announce_sleep();
    if (!take_new_damage(now)) {
        return true;
    }
    wake_.cancel_sleep();
    return false;
}

void Host::present(Pacer::Clock::time_point now) noexcept
{
    const auto page = page_lock();
    presenter_->present();
    pacer_->presented(now);
}

// What the window showed, shown again: no new drawing goes with it, so the pacing stays as it
// was. (A repaint that also presented what is held would put a whole frame out in the middle of
// the drawing, and the finished picture a frame later.)
void Host::expose() noexcept
{
    const auto page = page_lock();
    presenter_->expose();
    expose_wanted_ = false;
}

void Host::handle(const backend::Events& events) noexcept
{
    if (events.lost != nullptr) {
        lost(events.lost);
    }
    if (events.close) {
        close_requested();
    }
    if (events.expose) {
        expose_wanted_ = true;
    }
    if (events.wake) {
        boxes_.deliver();
    }
}

void Host::lost(const char* message) noexcept
{
    // The run ends with status 1 once the user has read why: the drawing thread may finish and
    // return from main meanwhile, and must not end the process with its own status first.
    run_lost.store(true, std::memory_order_release);
    if (!driver_.show_box(message)) {
        platform::write_error_line(message);
    }
    std::_Exit(1);
}

void Host::close_requested() const noexcept
{
    if (options_.close_ends_process) {
        // At once, running no destructors: the drawing thread may be inside a call.
        std::_Exit(0);
    }
}

void Host::close_requested_now() noexcept
{
    serving_host->close_requested();
}

// Runs inside the backend's wait(), on the window thread, like every other present, where the
// window system's own loop keeps the host's from running: the window system paces these calls
// (a timer a frame apart). The wake handshake is left as it is: a wake the drawing thread posts
// meanwhile is reported by wait() later and finds nothing left to show.
void Host::present_now() noexcept
{
    Host& host = *serving_host;
    if (!host.presenter_) {
        return;
    }
    const auto now = Pacer::Clock::now();
    host.take_new_damage(now);
    if (host.expose_wanted_ && host.driver_.ready()) {
        host.expose();
    }
    if (host.pacer_->holding() && host.driver_.ready()) {
        host.present(now);
    }
}

void Host::swap() noexcept
{
    if (!options_.double_buffered) {
        return;
    }
    {
        // The page takes what is drawn now; what is drawn after this call stays off screen until
        // the next swap, even if the window thread presents or repaints meanwhile.
        const auto page = page_lock();
        surface_.copy_damage_to(*page_);
    }
    driver_.post_wake();
}

bool Host::show_error(const char* message) noexcept
{
    if (std::this_thread::get_id() == thread_id_.load(std::memory_order_relaxed)) {
        return driver_.show_box(message);
    }
    return boxes_.request(message);
}

}  // namespace

bool window_open(const WindowOptions& options, Surface& surface, WakeFlag& wake,
                 platform::Failure& failure) noexcept
{
    platform::keep_standard_streams_open();
    const char* unserved = nullptr;
    const backend::Driver* driver = backend::session_driver(&unserved);
    if (driver == nullptr) {
        return failure.set("%s", unserved);
    }
    last_driver.store(driver, std::memory_order_release);
    std::unique_ptr<Surface> page;
    if (options.double_buffered) {
        page = Surface::create(surface.width(), surface.height());
        if (!page) {
            return failure.set(message::picture_not_made, platform::memory_words().text);
        }
    }
    auto* host = new (std::nothrow) Host(options, *driver, surface, std::move(page), wake);
    if (host == nullptr) {
        return failure.set(message::window_not_opened, platform::memory_words().text);
    }
    platform::Thread thread;
    if (!thread.start([](void* starting) noexcept { static_cast<Host*>(starting)->serve(); }, host,
                      failure)) {
        delete host;
        return false;
    }
    if (!host->wait_until_shown(failure)) {
        thread.join();
        delete host;
        return false;
    }
    thread.detach();
    std::atexit(wait_for_a_lost_run);
    return true;
}

bool window_wake() noexcept
{
    if (Host* host = open_host.load(std::memory_order_acquire)) {
        return host->wake();
    }
    return true;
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
    const backend::Driver* driver = last_driver.load(std::memory_order_acquire);
    if (driver == nullptr) {
        // No window was asked for: the box goes to the window system that would have served one.
        const char* unserved = nullptr;
        driver = backend::session_driver(&unserved);
        if (driver == nullptr) {
            return false;
        }
    }
    return driver->show_box_without_window(message);
}

}  // namespace bgi
