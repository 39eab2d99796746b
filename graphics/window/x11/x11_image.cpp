/*
 * Carries a framebuffer of 32-bit pixel values to an X server, through shared memory or in
 * PutImage strips. Creation reads the server's pixel format and tries to share memory. If that
 * memory cannot serve as the framebuffer directly, it allocates a shadow, plus a strip buffer when
 * nothing is shared. A put clips each rectangle, converts it where needed and sends it. With
 * shared memory the last put sets in_flight, and the server's completion event must be handed to
 * x11_image_completed before the framebuffer is written or put again.
 */
#include "window/x11/x11_image.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/messages.h"
#include "platform/system_words.h"
#include "window/x11/x11_protocol.h"
#include "window/x11/x11_xcb.h"  // libxcb, loaded when the session is X11

namespace bgi::backend {

namespace {

// A request's fixed part, before its data: PutImage's is six words.
constexpr std::size_t put_image_header = 24;
// The most one PutImage carries, even where BIG-REQUESTS would take more: the strip stays small.
constexpr std::size_t strip_cap = 256 * 1024;

// Waits for the server's verdict on the request, a full round trip. The cookie must come from a
// _checked call, since the error of an unchecked one goes to the event queue instead.
bool succeeded(xcb_connection_t* connection, xcb_void_cookie_t cookie) noexcept
{
    const X11Reply<xcb_generic_error_t> error{xcb_request_check(connection, cookie)};
    return error == nullptr;
}

// Writes `count` pixel values in the server's image format.
void convert_row(const std::uint32_t* from, std::uint8_t* to, int count, int bytes_per_pixel,
                 bool msb_first) noexcept
{
    // True when both sides are big-endian or both little-endian; four-byte pixels can then be
    // copied as they are.
    const bool native_order = msb_first == (std::endian::native == std::endian::big);
    if (bytes_per_pixel == 4 && native_order) {
        std::memcpy(to, from, static_cast<std::size_t>(count) * 4);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const std::uint32_t value = from[i];
        for (int b = 0; b < bytes_per_pixel; ++b) {
            // Picks which byte of the value goes out next. With three bytes a pixel, 0x112233
            // leaves as 11 22 33 for a most-significant-first server (shifts 16, 8, 0) and as 33
            // 22 11 otherwise (shifts 0, 8, 16).
            const int shift = 8 * (msb_first ? bytes_per_pixel - 1 - b : b);
            *to++ = static_cast<std::uint8_t>(value >> shift);
        }
    }
}

const std::uint32_t* pixel_row(const X11Image& image, int y) noexcept
{
    // The pitch is in bytes, so the row is found on a byte pointer before going back to pixels.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.pixels);
    return reinterpret_cast<const std::uint32_t*>(bytes + y * image.pitch);
}

// Clipped to the image; false when nothing of it is left.
bool clip(const X11Image& image, Rect& rect) noexcept
{
    // For a 640-pixel-wide image, x = -5 with w = 20 gives left 0 and right 15, so 15 columns
    // remain; x = 630 with w = 20 keeps 10.
    const int left = std::max(rect.x, 0);
    const int top = std::max(rect.y, 0);
    const int right = std::min(rect.x + rect.w, image.width);
    const int bottom = std::min(rect.y + rect.h, image.height);
    if (left >= right || top >= bottom) {
        return false;
    }
    rect = Rect{left, top, right - left, bottom - top};
    return true;
}

// Shares a memfd mapping with the server. Until the attach request the descriptor is this
// function's to close, afterwards it is xcb's; image.shared is set on success alone, so a failure
// leaves the way open for attach_sysv.
bool attach_memfd(X11Image& image, xcb_connection_t* connection) noexcept
{
    const int fd = memfd_create("hexstar-framebuffer", MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    void* memory = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(image.shared_size)) == 0) {
        memory = mmap(nullptr, image.shared_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (memory == MAP_FAILED) {
        close(fd);
        return false;
    }
    image.segment = xcb_generate_id(connection);
    // xcb takes the descriptor and closes it once sent.
    if (!succeeded(connection, xcb_shm_attach_fd_checked(connection, image.segment, fd, 0))) {
        // Just the mapping is left to undo: closing fd here as well could hit a number already
        // given to something else.
        munmap(memory, image.shared_size);
        return false;
    }
    image.shared = memory;
    return true;
}

bool attach_sysv(X11Image& image, xcb_connection_t* connection) noexcept
{
    const int id = shmget(IPC_PRIVATE, image.shared_size, IPC_CREAT | 0600);
    if (id < 0) {
        return false;
    }
    void* memory = shmat(id, nullptr, 0);
    // shmat reports failure as -1, not as null.
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    image.segment = xcb_generate_id(connection);
    // Waiting for the answer matters for the removal that follows: the server has either attached
    // by then or refused, so marking the segment cannot get ahead of its attach.
    const bool attached = succeeded(
        connection,
        xcb_shm_attach_checked(connection, image.segment, static_cast<std::uint32_t>(id), 0));
    // Both sides are attached, or the server never will be: the segment goes once both detach.
    shmctl(id, IPC_RMID, nullptr);
    if (!attached) {
        shmdt(memory);
        return false;
    }
    image.shared = memory;
    // Tells x11_image_destroy to release the memory with shmdt rather than munmap.
    image.shared_is_sysv = true;
    return true;
}

// MIT-SHM where the server shares this machine's memory: a memfd where it takes descriptors
// (1.2), else SysV shared memory.
bool attach_shared(X11Image& image, xcb_connection_t* connection, bool local) noexcept
{
    // This reply is cached by xcb and stays its property, hence a plain pointer and no X11Reply.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (!local || extension == nullptr || !extension->present) {
        return false;
    }
    const X11Reply<xcb_shm_query_version_reply_t> version{
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr)};
    if (version == nullptr) {
        return false;
    }
    // Extension events are numbered from a base the server assigns, so the code to look for is
    // known at run time only.
    image.completion_event = static_cast<std::uint8_t>(extension->first_event + XCB_SHM_COMPLETION);
    const bool takes_descriptors =
        version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 2);
    // A memfd that cannot be made, mapped or attached falls through to SysV memory, which then
    // takes a new segment id.
    return (takes_descriptors && attach_memfd(image, connection)) || attach_sysv(image, connection);
}

// Puts one clipped rectangle from shared memory. If the framebuffer is a shadow, the rectangle is
// first converted into the same position of the shared image, so source and destination
// coordinates stay equal.
void send_shared(X11Image& image, xcb_connection_t* connection, xcb_window_t window,
                 xcb_gcontext_t gc, const Rect& rect, bool last) noexcept
{
    if (!image.pixels_are_shared) {
        auto* base = static_cast<std::uint8_t*>(image.shared);
        for (int y = rect.y; y < rect.y + rect.h; ++y) {
            convert_row(pixel_row(image, y) + rect.x,
                        base + y * image.image_pitch + rect.x * image.bytes_per_pixel, rect.w,
                        image.bytes_per_pixel, image.msb_first);
        }
    }
    // The request names the whole image's size but no pitch: the server derives that from width
    // and depth, which is why image_pitch must follow its padding rule. The flag set for the last
    // rectangle asks for the completion event that ends in_flight.
    xcb_shm_put_image(connection, window, gc, static_cast<std::uint16_t>(image.width),
                      static_cast<std::uint16_t>(image.height), static_cast<std::uint16_t>(rect.x),
                      static_cast<std::uint16_t>(rect.y), static_cast<std::uint16_t>(rect.w),
                      static_cast<std::uint16_t>(rect.h), static_cast<std::int16_t>(rect.x),
                      static_cast<std::int16_t>(rect.y), image.depth, XCB_IMAGE_FORMAT_Z_PIXMAP,
                      last ? 1 : 0, image.segment, 0);
    if (last) {
        image.in_flight = true;
    }
}

void send_strips(X11Image& image, xcb_connection_t* connection, xcb_window_t window,
                 xcb_gcontext_t gc, const Rect& rect) noexcept
{
    // Rows padded to 32 bits, which every server's scanline pad divides.
    const std::size_t row_bytes =
        (static_cast<std::size_t>(rect.w) * static_cast<std::size_t>(image.bytes_per_pixel) + 3) &
        ~std::size_t{3};
    // At least 1, because the strip holds a full-width row and the rectangle is clipped to that
    // width. A 640-pixel row of 4 bytes takes 2560, so a strip of 262144 bytes holds 102 rows and
    // 480 rows go out in five requests, the last with 72.
    const int rows_per_strip = static_cast<int>(image.strip_size / row_bytes);
    for (int top = rect.y; top < rect.y + rect.h; top += rows_per_strip) {
        const int rows = std::min(rows_per_strip, rect.y + rect.h - top);
        for (int y = 0; y < rows; ++y) {
            convert_row(pixel_row(image, top + y) + rect.x,
                        image.strip + static_cast<std::size_t>(y) * row_bytes, rect.w,
                        image.bytes_per_pixel, image.msb_first);
        }
        // xcb has copied or written out the data when this returns, so the next round can refill
        // the strip and no completion has to be awaited.
        xcb_put_image(
            connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, static_cast<std::uint16_t>(rect.w),
            static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(rect.x),
            static_cast<std::int16_t>(top), 0, image.depth,
            static_cast<std::uint32_t>(row_bytes * static_cast<std::size_t>(rows)), image.strip);
    }
}

}  // namespace

bool x11_image_create(X11Image& image, xcb_connection_t* connection, bool local, std::uint8_t depth,
                      int width, int height, platform::Failure& failure) noexcept
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // Stays 0 if the server lists no format for this depth, which the check below then refuses.
    int bits_per_pixel = 0;
    int scanline_pad = 32;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0;
         xcb_format_next(&formats)) {
        if (formats.data->depth == depth) {
            bits_per_pixel = formats.data->bits_per_pixel;
            scanline_pad = formats.data->scanline_pad;
        }
    }
    if (bits_per_pixel != 16 && bits_per_pixel != 24 && bits_per_pixel != 32) {
        return failure.set(message::x11_pixel_layout, depth, bits_per_pixel);
    }
    // Whatever the image held is overwritten, not released, so it must own nothing when it comes
    // in.
    image = X11Image{};
    image.width = width;
    image.height = height;
    image.depth = depth;
    image.bytes_per_pixel = bits_per_pixel / 8;
    image.msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    const std::ptrdiff_t pad = scanline_pad > 0 ? scanline_pad : 32;
    // Rounds the row up to whole scanline pads, in bits, then turns it into bytes. With 101 pixels
    // of 24 bits and a pad of 32, 2424 bits become 2432, or 304 bytes.
    image.image_pitch =
        (static_cast<std::ptrdiff_t>(width) * bits_per_pixel + pad - 1) / pad * pad / 8;
    image.shared_size =
        static_cast<std::size_t>(image.image_pitch) * static_cast<std::size_t>(height);
    // The layer writes plain 32-bit values in rows of width * 4 bytes. The shared image can stand
    // in for that just when size, byte order and padding all agree.
    const bool native_layout = bits_per_pixel == 32 &&
                               image.msb_first == (std::endian::native == std::endian::big) &&
                               image.image_pitch == static_cast<std::ptrdiff_t>(width) * 4;

    image.shm = attach_shared(image, connection, local);
    if (image.shm && native_layout) {
        image.pixels = static_cast<std::uint32_t*>(image.shared);
        image.pixels_are_shared = true;
        image.pitch = image.image_pitch;
        return true;
    }
    // A shadow in pixel values, converted into the server's format on the way out.
    image.pixels = static_cast<std::uint32_t*>(
        std::calloc(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 4));
    // The shadow's pitch is independent of image_pitch: 100 pixels take 400 bytes here but 200 in
    // a 16-bit server image.
    image.pitch = static_cast<std::ptrdiff_t>(width) * 4;
    if (!image.shm && image.pixels != nullptr) {
        // The limit is counted in 4-byte words and includes the request's header.
        const std::uint32_t most_words = xcb_get_maximum_request_length(connection);
        const std::size_t most = static_cast<std::size_t>(most_words) * 4 - put_image_header;
        const std::size_t row =
            (static_cast<std::size_t>(width) * static_cast<std::size_t>(image.bytes_per_pixel) +
             3) &
            ~std::size_t{3};
        // The strip is no larger than the whole image or the caps, yet never shorter than one row,
        // or send_strips would compute zero rows per strip and not advance.
        image.strip_size =
            std::max(row, std::min({most, strip_cap, row * static_cast<std::size_t>(height)}));
        image.strip = static_cast<std::uint8_t*>(std::malloc(image.strip_size));
    }
    if (image.pixels == nullptr || (!image.shm && image.strip == nullptr)) {
        // calloc and malloc fail only for want of memory.
        x11_image_destroy(image, connection);
        return failure.set(message::x11_framebuffer, platform::system_words(ENOMEM).text);
    }
    return true;
}

// Each part is tested on its own, so this also cleans up a creation that failed halfway. The reset
// at the end makes a second call harmless.
void x11_image_destroy(X11Image& image, xcb_connection_t* connection) noexcept
{
    if (image.shared != nullptr) {
        xcb_shm_detach(connection, image.segment);
        if (image.shared_is_sysv) {
            shmdt(image.shared);
        } else {
            munmap(image.shared, image.shared_size);
        }
    }
    // Shared pixels are the mapping released above and did not come from calloc, so they must not
    // reach free.
    if (!image.pixels_are_shared) {
        std::free(image.pixels);
    }
    std::free(image.strip);
    image = X11Image{};
}

Framebuffer x11_image_framebuffer(const X11Image& image) noexcept
{
    return {image.pixels, image.pitch};
}

void x11_image_put(X11Image& image, xcb_connection_t* connection, xcb_window_t window,
                   xcb_gcontext_t gc, const Rect* rects, std::size_t count) noexcept
{
    if (image.pixels == nullptr) {
        return;
    }
    // Without shared memory in_flight is never set, so the image is ready again as soon as the
    // strips are sent.
    if (!image.shm) {
        for (std::size_t i = 0; i < count; ++i) {
            Rect rect = rects[i];
            if (clip(image, rect)) {
                send_strips(image, connection, window, gc, rect);
            }
        }
        return;
    }
    if (image.in_flight) {
        return;  // the caller waits for x11_image_ready(); the server still reads the memory
    }
    // The completion of the last put says the server is done with every put before it.
    std::size_t last = count;
    // Finds the last rectangle that survives clipping, as the completion must be asked for on a
    // put that is really sent. If the third of three lies outside the image, last is 1; if all do,
    // it stays at count, nothing is sent and the image remains ready.
    for (std::size_t i = 0; i < count; ++i) {
        Rect rect = rects[i];
        if (clip(image, rect)) {
            last = i;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        Rect rect = rects[i];
        if (clip(image, rect)) {
            send_shared(image, connection, window, gc, rect, i == last);
        }
    }
}

bool x11_image_ready(const X11Image& image) noexcept
{
    return !image.in_flight;
}

bool x11_image_completed(X11Image& image, const xcb_generic_event_t* event) noexcept
{
    // The mask drops the bit that marks events sent by other clients. The shm test comes first
    // because completion_event is 0 by default, and type 0 is a protocol error, which would
    // otherwise be swallowed as a completion.
    if (!image.shm || (event->response_type & 0x7f) != image.completion_event) {
        return false;
    }
    image.in_flight = false;
    return true;
}

}  // namespace bgi::backend
