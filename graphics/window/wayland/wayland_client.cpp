#include "window/wayland/wayland_client.h"

#include <dlfcn.h>

namespace bgi::backend {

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
        *why =
            "Cannot show a window on Wayland: its client library, libwayland-client.so.0, is "
            "not installed or could not be loaded.";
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
        *why =
            "Cannot show a window on Wayland: the installed libwayland-client.so.0 is too old "
            "(1.20 or later is needed).";
        return false;
    }
    wayland_library = taken;
    loaded = true;
    return true;
}

}  // namespace bgi::backend
