#include "window/x11/x11_xcb.h"

#include <dlfcn.h>

#include "platform/failure.h"
#include "platform/messages.h"
#include "platform/system_words.h"

namespace bgi::backend {

namespace {

// Why a library could not be loaded, from dlerror: `missing`, unless memory ran short. Read at
// once by the thread that loads.
const char* unloaded(const char* missing) noexcept
{
    if (!platform::load_failed_for_memory(dlerror())) {
        return missing;
    }
    static thread_local platform::Failure limit;
    limit.set(message::x11_library_limit, platform::memory_words().text);
    return limit.text();
}

}  // namespace

X11Library x11_library;

bool x11_library_load(const char** why) noexcept
{
    return x11_library_load_from("libxcb.so.1", "libxcb-shm.so.0", why);
}

bool x11_library_load_from(const char* core_file, const char* shm_file, const char** why) noexcept
{
    static bool loaded = false;
    if (loaded) {
        return true;
    }
    // Kept for the life of the process: the window uses them until the process ends.
    void* core = dlopen(core_file, RTLD_NOW | RTLD_LOCAL);
    if (core == nullptr) {
        *why = unloaded(message::xcb_missing);
        return false;
    }
    void* shm = dlopen(shm_file, RTLD_NOW | RTLD_LOCAL);
    if (shm == nullptr) {
        *why = unloaded(message::xcb_shm_missing);
        dlclose(core);
        return false;
    }
    X11Library taken;
    bool complete = true;
    // The names are pasted and quoted, never expanded: each is also a macro for its pointer.
#define HEXSTAR_XCB_TAKE(name)                                                     \
    taken.name##_ = reinterpret_cast<decltype(taken.name##_)>(dlsym(core, #name)); \
    complete = complete && taken.name##_ != nullptr;
#define HEXSTAR_XCB_SHM_TAKE(name)                                                \
    taken.name##_ = reinterpret_cast<decltype(taken.name##_)>(dlsym(shm, #name)); \
    complete = complete && taken.name##_ != nullptr;
    HEXSTAR_XCB_FUNCTIONS(HEXSTAR_XCB_TAKE)
    HEXSTAR_XCB_SHM_FUNCTIONS(HEXSTAR_XCB_SHM_TAKE)
#undef HEXSTAR_XCB_SHM_TAKE
#undef HEXSTAR_XCB_TAKE
    taken.xcb_shm_id_ = static_cast<xcb_extension_t*>(dlsym(shm, "xcb_shm_id"));
    complete = complete && taken.xcb_shm_id_ != nullptr;
    if (!complete) {
        dlclose(shm);
        dlclose(core);
        *why = message::xcb_too_old;
        return false;
    }
    x11_library = taken;
    loaded = true;
    return true;
}

}  // namespace bgi::backend
