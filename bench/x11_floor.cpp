// The least a client does to show on X11 what hexstar shows: an 800x600 window of the root visual
// on a black background, the same figure drawn once into an XRGB memory image shared with the
// server through MIT-SHM, put once and held for 5 s in poll(), then the end with status 0.
// bench/whole_run.sh --beside measures it beside the program as the floor of its cost; it uses
// libxcb and its MIT-SHM extension alone, so the program's layer is all that separates them.
#include <poll.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "floor_star.h"

namespace {

constexpr int width = 800;
constexpr int height = 600;
constexpr auto hold = std::chrono::seconds(5);
constexpr char title[] = "Windows BGI";

// The background, as an XRGB pixel.
constexpr std::uint32_t black = 0x000000;

struct Free {
    void operator()(void* reply) const noexcept { std::free(reply); }
};
template <typename Reply>
using Owned = std::unique_ptr<Reply, Free>;

// The root visual when it is 24-bit TrueColor with XRGB masks and 32-bit pixels, else null.
const xcb_visualtype_t* xrgb_root_visual(const xcb_setup_t* setup, const xcb_screen_t* screen)
{
    if (screen->root_depth != 24) {
        return nullptr;
    }
    bool four_bytes = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem != 0; xcb_format_next(&f)) {
        four_bytes = four_bytes || (f.data->depth == 24 && f.data->bits_per_pixel == 32);
    }
    for (auto d = xcb_screen_allowed_depths_iterator(screen); four_bytes && d.rem != 0;
         xcb_depth_next(&d)) {
        if (d.data->depth != 24) {
            continue;
        }
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem != 0; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == screen->root_visual &&
                v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                v.data->green_mask == 0x00ff00 && v.data->blue_mask == 0x0000ff) {
                return v.data;
            }
        }
    }
    return nullptr;
}

// Attaches size bytes of fresh shared memory to segment: a memfd passed to the server when it
// speaks MIT-SHM 1.2, else a SysV segment it attaches by id. The mapping, or null.
void* attach_memory(xcb_connection_t* connection, xcb_shm_seg_t segment, std::size_t size)
{
    Owned<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
    if (!version) {
        return nullptr;
    }
    if (version->major_version > 1 ||
        (version->major_version == 1 && version->minor_version >= 2)) {
        const int fd = memfd_create("x11-floor", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
            std::perror("memfd");
            return nullptr;
        }
        void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED) {
            std::perror("mmap");
            return nullptr;
        }
        // xcb closes the descriptor once it is sent; an error, if any, comes as an event.
        xcb_shm_attach_fd(connection, segment, fd, 0);
        return memory;
    }
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) {
        std::perror("shmget");
        return nullptr;
    }
    void* memory = shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        std::perror("shmat");
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    // Removed once the server holds it too, so the segment goes with the last of us to detach.
    Owned<xcb_generic_error_t> error(xcb_request_check(
        connection,
        xcb_shm_attach_checked(connection, segment, static_cast<std::uint32_t>(id), 0)));
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        std::fprintf(stderr, "the X server could not attach a SysV shared memory segment\n");
        return nullptr;
    }
    return memory;
}

xcb_atom_t intern(xcb_connection_t* connection, xcb_intern_atom_cookie_t cookie)
{
    Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Whether event is the window manager asking the window to close.
bool closes(const xcb_generic_event_t* event, xcb_atom_t protocols, xcb_atom_t delete_window)
{
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
        return false;
    }
    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
    return message->type == protocols && message->format == 32 &&
           message->data.data32[0] == delete_window;
}

}  // namespace

int main()
{
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "cannot connect to the X server\n");
        return 1;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen_number; ++i) {
        xcb_screen_next(&screens);
    }
    const xcb_screen_t* screen = screens.data;
    if (xrgb_root_visual(setup, screen) == nullptr) {
        std::fprintf(stderr, "the root visual is not 24-bit TrueColor in 32-bit XRGB pixels\n");
        return 1;
    }
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        std::fprintf(stderr, "the X server wants images most significant byte first\n");
        return 1;
    }
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    if (shm == nullptr || shm->present == 0) {
        std::fprintf(stderr, "the X server lacks MIT-SHM\n");
        return 1;
    }

    const auto protocols_cookie = xcb_intern_atom(connection, 0, 12, "WM_PROTOCOLS");
    const auto delete_cookie = xcb_intern_atom(connection, 0, 16, "WM_DELETE_WINDOW");
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t values[] = {black, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, width, height,
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, sizeof title - 1, title);
    const xcb_atom_t protocols = intern(connection, protocols_cookie);
    const xcb_atom_t delete_window = intern(connection, delete_cookie);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32, 1,
                        &delete_window);
    xcb_map_window(connection, window);
    xcb_flush(connection);

    // The figure is drawn while the window manager frames and maps the window.
    const std::size_t size = std::size_t{width} * height * 4;
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    void* memory = attach_memory(connection, segment, size);
    if (memory == nullptr) {
        return 1;
    }
    auto* pixels = static_cast<std::uint32_t*>(memory);
    std::memset(pixels, 0, size);
    bench_floor::Star(pixels, width, height).draw((width - 1) / 2, (height - 1) / 2);

    // An unmapped window keeps no pixels: the image goes in once the window is first exposed, and
    // the server says when it has read the memory.
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, window, 0, nullptr);
    const auto completion = static_cast<std::uint8_t>(shm->first_event + XCB_SHM_COMPLETION);
    bool put = false;
    for (;;) {
        Owned<xcb_generic_event_t> event(xcb_wait_for_event(connection));
        if (!event) {
            std::fprintf(stderr, "the X server closed the connection\n");
            return 1;
        }
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == 0) {
            const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event.get());
            std::fprintf(stderr, "the X server refused a request (error %u, major %u minor %u)\n",
                         error->error_code, error->major_code, error->minor_code);
            return 1;
        }
        if (closes(event.get(), protocols, delete_window)) {
            return 0;
        }
        if (type == XCB_EXPOSE && !put) {
            xcb_shm_put_image(connection, window, gc, width, height, 0, 0, width, height, 0, 0, 24,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, 1, segment, 0);
            xcb_flush(connection);
            put = true;
        } else if (type == completion) {
            break;
        }
    }

    const auto end = std::chrono::steady_clock::now() + hold;
    for (;;) {
        while (xcb_generic_event_t* raw = xcb_poll_for_event(connection)) {
            const Owned<xcb_generic_event_t> event(raw);
            if (closes(event.get(), protocols, delete_window)) {
                return 0;
            }
        }
        if (xcb_connection_has_error(connection) != 0) {
            std::fprintf(stderr, "the X server closed the connection\n");
            return 1;
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return 0;
        }
        pollfd watched = {xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&watched, 1, static_cast<int>(left.count()));
    }
}
