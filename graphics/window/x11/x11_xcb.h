// libxcb and its MIT-SHM part as the X11 driver uses them: loaded when an X11 session asks for a
// window, not linked, so that a run on Wayland maps none of them. Every source of the driver
// includes this header in place of <xcb/xcb.h> and <xcb/shm.h>: the calls it names go through the
// pointers that x11_library_load() fills. A call used without a line here fails to link, as the
// program does not link libxcb.
#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

// The calls of libxcb.so.1.
#define HEXSTAR_XCB_FUNCTIONS(F)               \
    F(xcb_alloc_color)                         \
    F(xcb_alloc_color_reply)                   \
    F(xcb_change_gc_checked)                   \
    F(xcb_change_property)                     \
    F(xcb_change_property_checked)             \
    F(xcb_close_font_checked)                  \
    F(xcb_connect)                             \
    F(xcb_connect_to_fd)                       \
    F(xcb_connection_has_error)                \
    F(xcb_create_colormap)                     \
    F(xcb_create_gc)                           \
    F(xcb_create_gc_checked)                   \
    F(xcb_create_window_checked)               \
    F(xcb_depth_next)                          \
    F(xcb_depth_visuals_iterator)              \
    F(xcb_destroy_window_checked)              \
    F(xcb_discard_reply)                       \
    F(xcb_disconnect)                          \
    F(xcb_flush)                               \
    F(xcb_format_next)                         \
    F(xcb_free_colors_checked)                 \
    F(xcb_free_gc_checked)                     \
    F(xcb_generate_id)                         \
    F(xcb_get_extension_data)                  \
    F(xcb_get_file_descriptor)                 \
    F(xcb_get_input_focus)                     \
    F(xcb_get_input_focus_reply)               \
    F(xcb_get_keyboard_mapping)                \
    F(xcb_get_keyboard_mapping_keysyms)        \
    F(xcb_get_keyboard_mapping_keysyms_length) \
    F(xcb_get_keyboard_mapping_reply)          \
    F(xcb_get_maximum_request_length)          \
    F(xcb_get_setup)                           \
    F(xcb_get_window_attributes)               \
    F(xcb_get_window_attributes_reply)         \
    F(xcb_image_text_8_checked)                \
    F(xcb_intern_atom)                         \
    F(xcb_intern_atom_reply)                   \
    F(xcb_map_window)                          \
    F(xcb_map_window_checked)                  \
    F(xcb_open_font_checked)                   \
    F(xcb_parse_display)                       \
    F(xcb_poll_for_event)                      \
    F(xcb_poll_for_queued_event)               \
    F(xcb_poly_fill_rectangle_checked)         \
    F(xcb_poly_rectangle_checked)              \
    F(xcb_put_image)                           \
    F(xcb_query_font)                          \
    F(xcb_query_font_char_infos)               \
    F(xcb_query_font_char_infos_length)        \
    F(xcb_query_font_reply)                    \
    F(xcb_query_keymap)                        \
    F(xcb_query_keymap_reply)                  \
    F(xcb_request_check)                       \
    F(xcb_screen_allowed_depths_iterator)      \
    F(xcb_screen_next)                         \
    F(xcb_send_event)                          \
    F(xcb_send_event_checked)                  \
    F(xcb_set_input_focus_checked)             \
    F(xcb_setup_pixmap_formats_iterator)       \
    F(xcb_setup_roots_iterator)                \
    F(xcb_visualtype_next)

// The calls of libxcb-shm.so.0.
#define HEXSTAR_XCB_SHM_FUNCTIONS(F) \
    F(xcb_shm_attach_checked)        \
    F(xcb_shm_attach_fd_checked)     \
    F(xcb_shm_detach)                \
    F(xcb_shm_put_image)             \
    F(xcb_shm_query_version)         \
    F(xcb_shm_query_version_reply)

namespace bgi::backend {

// One pointer for each call, null until loading has succeeded, so no xcb call may be made before
// then. x11_library_load_from fills a local copy and assigns it to x11_library only when every
// pointer was found, so a failed load leaves no half-filled table behind.
struct X11Library {
// For xcb_flush this gives `decltype(&::xcb_flush) xcb_flush_ = nullptr;`. The type comes from
// xcb's own declaration, and decltype does not evaluate its operand, so nothing has to be linked.
// The struct must stand above the defines below: after them, `::name` here would expand to the
// pointer and no longer name the function.
#define HEXSTAR_XCB_POINTER(name) decltype(&::name) name##_ = nullptr;
    // The same two lists drive the dlsym lookups in x11_library_load_from, so a call added to a
    // list gets its member and its lookup together. It still needs its own define below, as a
    // macro cannot define another.
    HEXSTAR_XCB_FUNCTIONS(HEXSTAR_XCB_POINTER)
    HEXSTAR_XCB_SHM_FUNCTIONS(HEXSTAR_XCB_POINTER)
#undef HEXSTAR_XCB_POINTER
    xcb_extension_t* xcb_shm_id_ = nullptr;  // the MIT-SHM extension, as libxcb-shm names it
};

// Filled once by x11_library_load(); read by the thread that loaded it, and by the window
// thread it then starts.
extern X11Library x11_library;

// Loads libxcb and libxcb-shm and takes every call the driver makes from them, once; later calls
// find it done. False, with what the user is told in `why`, where one is missing or lacks a call.
bool x11_library_load(const char** why) noexcept;
// The same from the files a test names.
bool x11_library_load_from(const char* core_file, const char* shm_file, const char** why) noexcept;

}  // namespace bgi::backend

// From here on the plain xcb names stand for the pointers. The defines take no parameters, so a
// name works both when called and when passed as a value, and the leading `::` makes it resolve
// from inside any namespace. They replace whole tokens only: xcb_alloc_color_reply_t is untouched,
// but a variable named just like a call would be replaced too.
#define xcb_alloc_color (::bgi::backend::x11_library.xcb_alloc_color_)
#define xcb_alloc_color_reply (::bgi::backend::x11_library.xcb_alloc_color_reply_)
#define xcb_change_gc_checked (::bgi::backend::x11_library.xcb_change_gc_checked_)
// An error from the plain form arrives in the event queue; one from the checked form is held for
// its cookie until xcb_request_check or xcb_discard_reply takes it. X11Errors chooses between the
// two.
#define xcb_change_property (::bgi::backend::x11_library.xcb_change_property_)
#define xcb_change_property_checked (::bgi::backend::x11_library.xcb_change_property_checked_)
#define xcb_close_font_checked (::bgi::backend::x11_library.xcb_close_font_checked_)
#define xcb_connect (::bgi::backend::x11_library.xcb_connect_)
// Takes over a socket that is already connected, with the authorisation given by the caller, where
// xcb_connect opens its own.
#define xcb_connect_to_fd (::bgi::backend::x11_library.xcb_connect_to_fd_)
// A failed connection is still an object and not null, so this has to be asked after connecting,
// and the object still goes to xcb_disconnect.
#define xcb_connection_has_error (::bgi::backend::x11_library.xcb_connection_has_error_)
#define xcb_create_colormap (::bgi::backend::x11_library.xcb_create_colormap_)
#define xcb_create_gc (::bgi::backend::x11_library.xcb_create_gc_)
#define xcb_create_gc_checked (::bgi::backend::x11_library.xcb_create_gc_checked_)
#define xcb_create_window_checked (::bgi::backend::x11_library.xcb_create_window_checked_)
#define xcb_depth_next (::bgi::backend::x11_library.xcb_depth_next_)
#define xcb_depth_visuals_iterator (::bgi::backend::x11_library.xcb_depth_visuals_iterator_)
#define xcb_destroy_window_checked (::bgi::backend::x11_library.xcb_destroy_window_checked_)
#define xcb_discard_reply (::bgi::backend::x11_library.xcb_discard_reply_)
#define xcb_disconnect (::bgi::backend::x11_library.xcb_disconnect_)
// Requests gather in libxcb's buffer; without a flush, or a call that waits for a reply, they may
// not reach the server.
#define xcb_flush (::bgi::backend::x11_library.xcb_flush_)
#define xcb_format_next (::bgi::backend::x11_library.xcb_format_next_)
#define xcb_free_colors_checked (::bgi::backend::x11_library.xcb_free_colors_checked_)
#define xcb_free_gc_checked (::bgi::backend::x11_library.xcb_free_gc_checked_)
// Gives the id before the object exists, so the creating request can carry it, as
// x11_create_window does for its colormap and window.
#define xcb_generate_id (::bgi::backend::x11_library.xcb_generate_id_)
// The result belongs to the connection and must not be freed or put in an X11Reply; the same holds
// for xcb_get_setup.
#define xcb_get_extension_data (::bgi::backend::x11_library.xcb_get_extension_data_)
#define xcb_get_file_descriptor (::bgi::backend::x11_library.xcb_get_file_descriptor_)
#define xcb_get_input_focus (::bgi::backend::x11_library.xcb_get_input_focus_)
#define xcb_get_input_focus_reply (::bgi::backend::x11_library.xcb_get_input_focus_reply_)
#define xcb_get_keyboard_mapping (::bgi::backend::x11_library.xcb_get_keyboard_mapping_)
// Points into the reply it is given, so the keysyms are valid only while that reply is held.
#define xcb_get_keyboard_mapping_keysyms \
    (::bgi::backend::x11_library.xcb_get_keyboard_mapping_keysyms_)
#define xcb_get_keyboard_mapping_keysyms_length \
    (::bgi::backend::x11_library.xcb_get_keyboard_mapping_keysyms_length_)
#define xcb_get_keyboard_mapping_reply (::bgi::backend::x11_library.xcb_get_keyboard_mapping_reply_)
// Counts in units of four bytes: 65535 means 262140 bytes.
#define xcb_get_maximum_request_length (::bgi::backend::x11_library.xcb_get_maximum_request_length_)
#define xcb_get_setup (::bgi::backend::x11_library.xcb_get_setup_)
#define xcb_get_window_attributes (::bgi::backend::x11_library.xcb_get_window_attributes_)
#define xcb_get_window_attributes_reply \
    (::bgi::backend::x11_library.xcb_get_window_attributes_reply_)
#define xcb_image_text_8_checked (::bgi::backend::x11_library.xcb_image_text_8_checked_)
// Asking and answering are separate calls, so several names can be sent before the first reply is
// awaited, and all are then answered in about one round trip.
#define xcb_intern_atom (::bgi::backend::x11_library.xcb_intern_atom_)
#define xcb_intern_atom_reply (::bgi::backend::x11_library.xcb_intern_atom_reply_)
#define xcb_map_window (::bgi::backend::x11_library.xcb_map_window_)
#define xcb_map_window_checked (::bgi::backend::x11_library.xcb_map_window_checked_)
#define xcb_open_font_checked (::bgi::backend::x11_library.xcb_open_font_checked_)
#define xcb_parse_display (::bgi::backend::x11_library.xcb_parse_display_)
// Reads from the socket if nothing is queued, while the queued form below looks only at what has
// already been read. Neither blocks, and both return null for no event; a returned event is the
// caller's to free. Null can also mean a broken connection, which xcb_connection_has_error tells
// apart.
#define xcb_poll_for_event (::bgi::backend::x11_library.xcb_poll_for_event_)
#define xcb_poll_for_queued_event (::bgi::backend::x11_library.xcb_poll_for_queued_event_)
#define xcb_poly_fill_rectangle_checked \
    (::bgi::backend::x11_library.xcb_poly_fill_rectangle_checked_)
#define xcb_poly_rectangle_checked (::bgi::backend::x11_library.xcb_poly_rectangle_checked_)
// The pixels travel inside the request, so its size is bound by xcb_get_maximum_request_length.
#define xcb_put_image (::bgi::backend::x11_library.xcb_put_image_)
#define xcb_query_font (::bgi::backend::x11_library.xcb_query_font_)
#define xcb_query_font_char_infos (::bgi::backend::x11_library.xcb_query_font_char_infos_)
#define xcb_query_font_char_infos_length \
    (::bgi::backend::x11_library.xcb_query_font_char_infos_length_)
#define xcb_query_font_reply (::bgi::backend::x11_library.xcb_query_font_reply_)
#define xcb_query_keymap (::bgi::backend::x11_library.xcb_query_keymap_)
#define xcb_query_keymap_reply (::bgi::backend::x11_library.xcb_query_keymap_reply_)
// Waits until the server has dealt with a checked request; null means no error was returned, and
// an error is the caller's to free.
#define xcb_request_check (::bgi::backend::x11_library.xcb_request_check_)
#define xcb_screen_allowed_depths_iterator \
    (::bgi::backend::x11_library.xcb_screen_allowed_depths_iterator_)
#define xcb_screen_next (::bgi::backend::x11_library.xcb_screen_next_)
// Copies a full 32 bytes from the event pointer, so the event passed must be at least that long.
#define xcb_send_event (::bgi::backend::x11_library.xcb_send_event_)
#define xcb_send_event_checked (::bgi::backend::x11_library.xcb_send_event_checked_)
#define xcb_set_input_focus_checked (::bgi::backend::x11_library.xcb_set_input_focus_checked_)
#define xcb_setup_pixmap_formats_iterator \
    (::bgi::backend::x11_library.xcb_setup_pixmap_formats_iterator_)
// Starts at the first screen; xcb_screen_next steps on, and the iterator's `rem` must be above 0
// before its data is read.
#define xcb_setup_roots_iterator (::bgi::backend::x11_library.xcb_setup_roots_iterator_)
#define xcb_visualtype_next (::bgi::backend::x11_library.xcb_visualtype_next_)
// These pointers come from libxcb-shm, the second library loaded, but sit in the same table, so
// callers see no difference.
#define xcb_shm_attach_checked (::bgi::backend::x11_library.xcb_shm_attach_checked_)
#define xcb_shm_attach_fd_checked (::bgi::backend::x11_library.xcb_shm_attach_fd_checked_)
#define xcb_shm_detach (::bgi::backend::x11_library.xcb_shm_detach_)
// Sends only a reference to the shared segment, so the pixels must stay unchanged until the server
// has read them.
#define xcb_shm_put_image (::bgi::backend::x11_library.xcb_shm_put_image_)
#define xcb_shm_query_version (::bgi::backend::x11_library.xcb_shm_query_version_)
#define xcb_shm_query_version_reply (::bgi::backend::x11_library.xcb_shm_query_version_reply_)
// A data object, not a function, hence the dereference: `&xcb_shm_id` yields the address inside
// libxcb-shm itself, which is what xcb_get_extension_data expects. Like the calls, it must not be
// used before loading has succeeded, as the pointer is null until then.
#define xcb_shm_id (*::bgi::backend::x11_library.xcb_shm_id_)
