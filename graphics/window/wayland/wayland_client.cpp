#include "window/wayland/wayland_client.h"

#include <dlfcn.h>

#include "platform/failure.h"
#include "platform/messages.h"
#include "platform/system_words.h"

namespace bgi::backend {

namespace {

// Why libwayland-client could not be loaded, from dlerror: missing, unless memory ran short.
// Read at once by the thread that loads.
const char* unloaded() noexcept
{
    if (!platform::load_failed_for_memory(dlerror())) {
        return message::wayland_missing;
    }
    static thread_local platform::Failure limit;
    limit.set(message::wayland_library_limit, platform::memory_words().text);
    return limit.text();
}

}  // namespace

WaylandLibrary wayland_library;

bool wayland_library_load(const char** why) noexcept
{
    return wayland_library_load_from("libwayland-client.so.0", why);
}

bool wayland_library_load_from(const char* file, const char** why) noexcept
{
    static bool loaded = false;
    if (loaded) {
        return true;
    }
    // Kept for the life of the process: the window uses it until the process ends.
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        *why = unloaded();
        return false;
    }
    WaylandLibrary taken;
    bool complete = true;
#define HEXSTAR_WAYLAND_TAKE(name)                                                   \
    taken.name##_ = reinterpret_cast<decltype(taken.name##_)>(dlsym(handle, #name)); \
    complete = complete && taken.name##_ != nullptr;
    HEXSTAR_WAYLAND_FUNCTIONS(HEXSTAR_WAYLAND_TAKE)
#undef HEXSTAR_WAYLAND_TAKE
    if (!complete) {
        dlclose(handle);
        *why = message::wayland_too_old;
        return false;
    }
    wayland_library = taken;
    loaded = true;
    return true;
}

}  // namespace bgi::backend
