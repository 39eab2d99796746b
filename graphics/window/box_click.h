// The clicks an "Error" box takes, on every window system alike. A click answers a box only
// when its press is not the second of a double click whose first click answered the box before
// it, or fell on the program's window: a double click on one box's OK leaves the next box up for
// the user to read. Times are the window system's event times, in milliseconds of one clock for
// every connection to it.
#pragma once

#include <atomic>
#include <cstdint>

namespace bgi::backend {

// How close a second press follows the first to make a double click; the common desktops' own
// default lies between 400 and 500 ms.
constexpr std::uint32_t double_click_ms = 500;

// The last press that may begin a double click, with a bit above the time once there is one.
inline std::atomic<std::uint64_t> box_first_press{0};
constexpr std::uint64_t box_press_known = std::uint64_t{1} << 32;

inline bool box_press_is_second_click(std::uint32_t press_time) noexcept
{
    const std::uint64_t last = box_first_press.load(std::memory_order_relaxed);
    // Event times wrap around: the difference is taken in their own width.
    return (last & box_press_known) != 0 &&
           static_cast<std::uint32_t>(press_time - static_cast<std::uint32_t>(last)) <
               double_click_ms;
}

// A left press that answered a box, or one on the program's window.
inline void box_first_click(std::uint32_t press_time) noexcept
{
    box_first_press.store(box_press_known | press_time, std::memory_order_relaxed);
}

}  // namespace bgi::backend
