#include "window/wayland/wayland_libdecor.h"

#include <dlfcn.h>

namespace bgi::backend {

namespace {

// One soname for libdecor 0.1 and 0.2 alike: the functions used here kept their signatures.
constexpr const char* library_name = "libdecor-0.so.0";

template <class Function>
bool look_up(void* library, const char* name, Function& function) noexcept
{
    // POSIX lets a data pointer from dlsym stand for a function; C++ says so only as
    // conditionally-supported, which every compiler for the platform supports.
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

Libdecor loaded{};

bool load(void* library) noexcept
{
    Libdecor& api = loaded;
    return look_up(library, "libdecor_new", api.new_context) &&
           look_up(library, "libdecor_unref", api.unref) &&
           look_up(library, "libdecor_get_fd", api.get_fd) &&
           look_up(library, "libdecor_dispatch", api.dispatch) &&
           look_up(library, "libdecor_decorate", api.decorate) &&
           look_up(library, "libdecor_frame_unref", api.frame_unref) &&
           look_up(library, "libdecor_frame_set_app_id", api.frame_set_app_id) &&
           look_up(library, "libdecor_frame_set_title", api.frame_set_title) &&
           look_up(library, "libdecor_frame_set_visibility", api.frame_set_visibility) &&
           look_up(library, "libdecor_frame_is_visible", api.frame_is_visible) &&
           look_up(library, "libdecor_frame_unset_capabilities", api.frame_unset_capabilities) &&
           look_up(library, "libdecor_frame_set_min_content_size",
                   api.frame_set_min_content_size) &&
           look_up(library, "libdecor_frame_set_max_content_size",
                   api.frame_set_max_content_size) &&
           look_up(library, "libdecor_frame_map", api.frame_map) &&
           look_up(library, "libdecor_frame_commit", api.frame_commit) &&
           look_up(library, "libdecor_state_new", api.state_new) &&
           look_up(library, "libdecor_state_free", api.state_free) &&
           look_up(library, "libdecor_configuration_get_content_size",
                   api.configuration_get_content_size) &&
           look_up(library, "libdecor_configuration_get_window_state",
                   api.configuration_get_window_state);
}

}  // namespace

const Libdecor* libdecor_load() noexcept
{
    // Looked for once: the window is opened once. The library stays loaded for the process's
    // life, since its plugin may run until the process ends.
    static const Libdecor* const found = []() noexcept -> const Libdecor* {
        void* library = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return nullptr;
        }
        if (!load(library)) {
            dlclose(library);
            return nullptr;
        }
        return &loaded;
    }();
    return found;
}

}  // namespace bgi::backend
