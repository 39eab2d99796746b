// The X11 window's framebuffer: the layer's own width x height memory of pixel values, and how it
// reaches the server. Through MIT-SHM where the server is on this machine (a memfd passed to it,
// or SysV shared memory), else with PutImage in strips under the largest request. Where the
// server's image format is 32 bits a pixel in this machine's byte order, the shared memory is the
// framebuffer itself; otherwise the framebuffer is a shadow converted on the way out. One
// shared-memory put is in flight at a time: the memory is not written again until the server says
// it is done with it, and until then the image is not ready for the next frame.
#pragma once

#include "window/x11/x11_xcb.h"  // libxcb, loaded when the session is X11

#include <cstddef>
#include <cstdint>

#include "platform/failure.h"
#include "window/backend.h"

namespace bgi::backend {

struct X11Image {
    int width = 0;
    int height = 0;

    // The framebuffer the layer writes pixel values into.
    std::uint32_t* pixels = nullptr;
    std::ptrdiff_t pitch = 0;        // bytes
    bool pixels_are_shared = false;  // pixels are the shared memory itself

    // The server's image of the window's depth.
    std::uint8_t depth = 0;
    int bytes_per_pixel = 4;
    bool msb_first = false;
    std::ptrdiff_t image_pitch = 0;  // bytes a row, padded as the server pads scanlines

    // Shared memory, where the server takes it.
    void* shared = nullptr;
    std::size_t shared_size = 0;
    xcb_shm_seg_t segment = 0;
    bool shm = false;
    bool shared_is_sysv = false;        // SysV shared memory rather than a memfd mapping
    std::uint8_t completion_event = 0;  // the extension's first event
    bool in_flight = false;

    // PutImage without shared memory: rows of the server's format, one request's worth.
    std::uint8_t* strip = nullptr;
    std::size_t strip_size = 0;
};

// Makes the framebuffer for a width x height window of `depth`, drawn on `window` with `gc`.
// False with the reason in `failure`, nothing left allocated.
bool x11_image_create(X11Image& image, xcb_connection_t* connection, bool local, std::uint8_t depth,
                      int width, int height, platform::Failure& failure) noexcept;

// Frees the framebuffer and detaches it from the server.
void x11_image_destroy(X11Image& image, xcb_connection_t* connection) noexcept;

// The framebuffer to write into, while x11_image_ready().
Framebuffer x11_image_framebuffer(const X11Image& image) noexcept;

// Whether the framebuffer may be written and put: no shared-memory put is in flight, whose
// memory the server may still be reading.
bool x11_image_ready(const X11Image& image) noexcept;

// While x11_image_ready(): sends these rectangles of the framebuffer to `window`, each clipped
// to it.
void x11_image_put(X11Image& image, xcb_connection_t* connection, xcb_window_t window,
                   xcb_gcontext_t gc, const Rect* rects, std::size_t count) noexcept;

// Whether `event` is the completion of the put in flight; the framebuffer is ready again then.
bool x11_image_completed(X11Image& image, const xcb_generic_event_t* event) noexcept;

}  // namespace bgi::backend
