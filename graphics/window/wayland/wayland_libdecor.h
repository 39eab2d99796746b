// libdecor, loaded only when the window needs a frame drawn on its side: where the compositor
// offers no server-side decorations or refuses them. A program that never needs it never maps it,
// nor the plugin and toolkit it brings (cairo, pango, GTK), and a system without it still shows
// the window. libdecor's header gives the types; the functions come from the library found at run
// time. Window thread only.
#pragma once

#include <libdecor.h>

namespace bgi::backend {

// The functions of libdecor the window uses, each as the header declares it.
struct Libdecor {
    decltype(&libdecor_new) new_context;
    decltype(&libdecor_unref) unref;
    decltype(&libdecor_get_fd) get_fd;
    decltype(&libdecor_dispatch) dispatch;
    decltype(&libdecor_decorate) decorate;
    decltype(&libdecor_frame_unref) frame_unref;
    decltype(&libdecor_frame_set_app_id) frame_set_app_id;
    decltype(&libdecor_frame_set_title) frame_set_title;
    decltype(&libdecor_frame_set_visibility) frame_set_visibility;
    decltype(&libdecor_frame_is_visible) frame_is_visible;
    decltype(&libdecor_frame_unset_capabilities) frame_unset_capabilities;
    decltype(&libdecor_frame_set_min_content_size) frame_set_min_content_size;
    decltype(&libdecor_frame_set_max_content_size) frame_set_max_content_size;
    decltype(&libdecor_frame_map) frame_map;
    decltype(&libdecor_frame_commit) frame_commit;
    decltype(&libdecor_state_new) state_new;
    decltype(&libdecor_state_free) state_free;
    decltype(&libdecor_configuration_get_content_size) configuration_get_content_size;
    decltype(&libdecor_configuration_get_window_state) configuration_get_window_state;
};

// libdecor's functions, from the library loaded once and kept for the rest of the process; null
// where it is not installed or lacks one of them.
const Libdecor* libdecor_load() noexcept;

}  // namespace bgi::backend
