#include "platform/thread.h"

#include <new>

#include "platform/messages.h"
#include "platform/windows/system_error.h"
#include "platform/windows/windows_api.h"

namespace bgi::platform {

namespace {

// What the new thread runs; it owns this once it is started.
struct Start {
    void (*run)(void*) noexcept;
    void* argument;
};

DWORD WINAPI thread_entry(void* parameter)
{
    const Start start = *static_cast<Start*>(parameter);
    delete static_cast<Start*>(parameter);
    start.run(start.argument);
    return 0;
}

HANDLE handle_of(std::uintptr_t native)
{
    return reinterpret_cast<HANDLE>(native);
}

}  // namespace

bool Thread::start(void (*run)(void*) noexcept, void* argument, Failure& failure) noexcept
{
    auto* start = new (std::nothrow) Start{run, argument};
    if (start == nullptr) {
        return failure.set(message::thread_not_started, memory_words().text);
    }
    // The stack the program's own header asks for, as for every thread of the process.
    const HANDLE thread = CreateThread(nullptr, 0, thread_entry, start, 0, nullptr);
    if (thread == nullptr) {
        // The description is taken before the clean-up can change the thread's last error.
        failure.set(message::thread_not_started, describe_system_error(GetLastError()).text);
        delete start;
        return false;
    }
    native_ = reinterpret_cast<std::uintptr_t>(thread);
    started_ = true;
    return true;
}

void Thread::join() noexcept
{
    if (started_) {
        WaitForSingleObject(handle_of(native_), INFINITE);
        CloseHandle(handle_of(native_));
        started_ = false;
    }
}

void Thread::detach() noexcept
{
    if (started_) {
        CloseHandle(handle_of(native_));
        started_ = false;
    }
}

}  // namespace bgi::platform
