#include "window/pacer.h"

#include <algorithm>

namespace bgi {

void Pacer::drawing_seen(Clock::time_point now) noexcept
{
    if (!held_since_) {
        held_since_ = now;
    }
    last_drawing_ = now;
}

void Pacer::presented(Clock::time_point now) noexcept
{
    last_present_ = now;
    held_since_.reset();
}

Pacer::Clock::time_point Pacer::due() const noexcept
{
    // Drawing that goes on is shown a frame after it began to be held; drawing that has stopped,
    // once it has been quiet.
    const Clock::time_point wanted = std::min(*held_since_ + frame_, last_drawing_ + quiet);
    return last_present_ ? std::max(wanted, *last_present_ + frame_) : wanted;
}

}  // namespace bgi
