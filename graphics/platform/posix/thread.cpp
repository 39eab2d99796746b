#include "platform/thread.h"

#include "platform/messages.h"
#include "platform/pipe_signal.h"
#include "platform/system_words.h"

#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace bgi::platform {

namespace {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t), "a pthread_t must fit the handle");

// What the new thread runs; it owns this once it is started.
struct Start {
    void (*run)(void*) noexcept;
    void* argument;
};

void* thread_entry(void* parameter)
{
    const Start start = *static_cast<Start*>(parameter);
    delete static_cast<Start*>(parameter);
    // The window thread owns the display connection and runs nothing but the layer.
    hold_pipe_signal_for_good();
    start.run(start.argument);
    return nullptr;
}

pthread_t handle_of(std::uintptr_t native)
{
    pthread_t thread;
    std::memcpy(&thread, &native, sizeof thread);
    return thread;
}

// Why the window's thread could not be started, the step named first.
bool report(int code, Failure& failure) noexcept
{
    return failure.set(message::thread_not_started, system_words(code, Making::thread).text);
}

}  // namespace

bool Thread::start(void (*run)(void*) noexcept, void* argument, Failure& failure) noexcept
{
    auto* start = new (std::nothrow) Start{run, argument};
    if (start == nullptr) {
        return report(ENOMEM, failure);
    }
    pthread_t thread;
    if (const int code = pthread_create(&thread, nullptr, thread_entry, start); code != 0) {
        delete start;
        return report(code, failure);
    }
    native_ = 0;
    std::memcpy(&native_, &thread, sizeof thread);
    started_ = true;
    return true;
}

void Thread::join() noexcept
{
    if (started_) {
        pthread_join(handle_of(native_), nullptr);
        started_ = false;
    }
}

void Thread::detach() noexcept
{
    if (started_) {
        pthread_detach(handle_of(native_));
        started_ = false;
    }
}

}  // namespace bgi::platform
