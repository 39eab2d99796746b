// libwayland-client as the Wayland driver uses it: loaded when a Wayland session asks for a
// window, not linked, so that a run on X11 maps none of it. Every source of the driver includes
// this header in place of <wayland-client.h>, and before any protocol header: the calls of
// libwayland-client it names (those the protocols' inline requests make among them) go through
// the pointers that wayland_library_load() fills. The core protocol's interfaces are the
// layer's own, generated from wayland.xml as the other protocols' are.
#pragma once

#include <wayland-client-core.h>

#define HEXSTAR_WAYLAND_FUNCTIONS(F) \
    F(wl_display_connect)            \
    F(wl_display_disconnect)         \
    F(wl_display_get_fd)             \
    F(wl_display_get_error)          \
    F(wl_display_get_protocol_error) \
    F(wl_display_prepare_read)       \
    F(wl_display_read_events)        \
    F(wl_display_cancel_read)        \
    F(wl_display_dispatch_pending)   \
    F(wl_display_flush)              \
    F(wl_log_set_handler_client)     \
    F(wl_proxy_marshal_flags)        \
    F(wl_proxy_add_listener)         \
    F(wl_proxy_destroy)              \
    F(wl_proxy_get_version)          \
    F(wl_proxy_set_user_data)        \
    F(wl_proxy_get_user_data)

namespace bgi::backend {

struct WaylandLibrary {
#define HEXSTAR_WAYLAND_POINTER(name) decltype(&::name) name##_ = nullptr;
    HEXSTAR_WAYLAND_FUNCTIONS(HEXSTAR_WAYLAND_POINTER)
#undef HEXSTAR_WAYLAND_POINTER
};

// Filled once by wayland_library_load(); read by the Wayland driver's thread only.
extern WaylandLibrary wayland_library;

// Loads libwayland-client and takes every call the driver makes from it, once; later calls find
// it done. False, with what the user is told in `why`, where it is missing or lacks a call.
bool wayland_library_load(const char** why) noexcept;
// The same from `file`, which tests name.
bool wayland_library_load_from(const char* file, const char** why) noexcept;

}  // namespace bgi::backend

#define wl_display_connect (::bgi::backend::wayland_library.wl_display_connect_)
#define wl_display_disconnect (::bgi::backend::wayland_library.wl_display_disconnect_)
#define wl_display_get_fd (::bgi::backend::wayland_library.wl_display_get_fd_)
#define wl_display_get_error (::bgi::backend::wayland_library.wl_display_get_error_)
#define wl_display_get_protocol_error \
    (::bgi::backend::wayland_library.wl_display_get_protocol_error_)
#define wl_display_prepare_read (::bgi::backend::wayland_library.wl_display_prepare_read_)
#define wl_display_read_events (::bgi::backend::wayland_library.wl_display_read_events_)
#define wl_display_cancel_read (::bgi::backend::wayland_library.wl_display_cancel_read_)
#define wl_display_dispatch_pending (::bgi::backend::wayland_library.wl_display_dispatch_pending_)
#define wl_display_flush (::bgi::backend::wayland_library.wl_display_flush_)
#define wl_log_set_handler_client (::bgi::backend::wayland_library.wl_log_set_handler_client_)
#define wl_proxy_marshal_flags (::bgi::backend::wayland_library.wl_proxy_marshal_flags_)
#define wl_proxy_add_listener (::bgi::backend::wayland_library.wl_proxy_add_listener_)
#define wl_proxy_destroy (::bgi::backend::wayland_library.wl_proxy_destroy_)
#define wl_proxy_get_version (::bgi::backend::wayland_library.wl_proxy_get_version_)
#define wl_proxy_set_user_data (::bgi::backend::wayland_library.wl_proxy_set_user_data_)
#define wl_proxy_get_user_data (::bgi::backend::wayland_library.wl_proxy_get_user_data_)

#include <wayland-client.h>
