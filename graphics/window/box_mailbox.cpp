#include "window/box_mailbox.h"

namespace bgi {

bool BoxMailbox::request(const char* message) noexcept
{
    std::lock_guard one(one_at_a_time_);
    std::unique_lock lock(mutex_);
    message_ = message;
    if (!post_wake_()) {
        message_ = nullptr;
        return false;
    }
    delivered_.wait(lock, [this] { return message_ == nullptr; });
    return shown_;
}

void BoxMailbox::deliver() noexcept
{
    std::unique_lock lock(mutex_);
    if (message_ == nullptr) {
        return;
    }
    const char* message = message_;
    lock.unlock();
    // Modal: returns when the user dismisses the box. The asking thread waits all the while.
    const bool shown = show_box_(message);
    lock.lock();
    message_ = nullptr;
    shown_ = shown;
    delivered_.notify_all();
}

}  // namespace bgi
