// When the window shows what is drawn: the one pacing rule of every window system.
//
// While drawing goes on, at most one present a display refresh (`frame`), so that a drawing
// that takes long still builds up on screen frame by frame without the window thread copying
// more than the screen can show. Once the drawing thread has drawn nothing new for `quiet` (it
// sleeps, waits, or computes), what it drew goes out at once, still no sooner than a frame after
// the previous present: a figure drawn in a few milliseconds goes out in one present, right
// after its last line. Window thread only; a backend only says when it can take the next frame.
#pragma once

#include <chrono>
#include <optional>

namespace bgi {

class Pacer {
  public:
    using Clock = std::chrono::steady_clock;

    // How long without new drawing counts as the drawing thread having gone idle. Long enough
    // that a drawer between two lines is never taken for idle, short beside a frame.
    static constexpr std::chrono::milliseconds quiet{1};

    explicit Pacer(std::chrono::milliseconds frame) noexcept : frame_(frame) {}

    // New drawing was found at `now`, not yet presented.
    void drawing_seen(Clock::time_point now) noexcept;
    // What was held went out at `now`.
    void presented(Clock::time_point now) noexcept;
    // Whether anything drawn is held for a present.
    bool holding() const noexcept { return held_since_.has_value(); }
    // While holding(): when the held drawing is due on screen, provided nothing new is drawn
    // meanwhile (new drawing found later moves it).
    Clock::time_point due() const noexcept;

  private:
    std::chrono::milliseconds frame_;
    std::optional<Clock::time_point> last_present_;
    std::optional<Clock::time_point> held_since_;  // the first drawing held
    Clock::time_point last_drawing_{};             // the latest drawing held
};

}  // namespace bgi
