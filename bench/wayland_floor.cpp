// The least a Wayland client does to show what hexstar shows: an 800x600 XRGB8888 wl_shm buffer
// in a libdecor frame, filled black once, committed once and held for 5 s in poll(), then the
// end with status 0. bench/whole_run.sh --wayland measures it beside the program as the floor
// of its cost; it draws no figure, so the program's own drawing is all that separates them.
#include <libdecor.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int width = 800;
constexpr int height = 600;
constexpr auto hold = std::chrono::seconds(5);

// The listeners are registered with null user data, so the callbacks and main share their state
// through these globals. global() fills the first two; main creates the surface and buffer before
// configure() can use them.
wl_compositor* compositor = nullptr;
wl_shm* shm = nullptr;
wl_surface* surface = nullptr;
wl_buffer* buffer = nullptr;
bool closed = false;

void global(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        // Version 4 is needed because surfaces inherit it, and wl_surface_damage_buffer exists
        // only from that version on.
        compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    }
}

void global_remove(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener registry_listener = {global, global_remove};

void decor_error(libdecor*, libdecor_error, const char* message)
{
    std::fprintf(stderr, "libdecor: %s\n", message);
    // Leaves from inside the callback without running static destructors or exit handlers.
    _exit(1);
}

void configure(libdecor_frame* frame, libdecor_configuration* configuration, void*)
{
    // The size in the configuration is not consulted: the window always answers with 800x600, the
    // size of its one buffer. The frame commit acknowledges the configure, so it has to come
    // before the surface commit that shows the buffer.
    libdecor_state* state = libdecor_state_new(width, height);
    libdecor_frame_commit(frame, state, configuration);
    libdecor_state_free(state);
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage_buffer(surface, 0, 0, width, height);
    wl_surface_commit(surface);
}

void close_requested(libdecor_frame*, void*)
{
    closed = true;
}

void commit_requested(libdecor_frame*, void*)
{
    // Decorations may sit in synchronised subsurfaces, whose new state takes effect only when the
    // parent surface is committed.
    wl_surface_commit(surface);
}

}  // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::perror("wl_display_connect");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, nullptr);
    // Waits until the server has announced its globals, so a pointer still null afterwards means
    // that interface is absent.
    wl_display_roundtrip(display);
    if (compositor == nullptr || shm == nullptr) {
        std::fprintf(stderr, "the compositor lacks wl_compositor or wl_shm\n");
        return 1;
    }

    // A row takes 800 * 4 = 3200 bytes, and the whole image 3200 * 600 = 1,920,000.
    const int stride = width * 4;
    const std::size_t size = static_cast<std::size_t>(stride) * height;
    const int fd = memfd_create("wayland-floor", MFD_CLOEXEC);
    // A new memfd is empty; it needs its full length before the mapping is written or the pool is
    // created over it.
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        std::perror("memfd");
        return 1;
    }
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    auto* pixels = static_cast<std::uint32_t*>(memory);
    for (std::size_t i = 0; i < size / 4; ++i) {
        pixels[i] = 0xff000000u;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
    buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    surface = wl_compositor_create_surface(compositor);

    libdecor_interface decor_listener{};
    decor_listener.error = decor_error;
    libdecor_frame_interface frame_listener{};
    frame_listener.configure = configure;
    frame_listener.close = close_requested;
    frame_listener.commit = commit_requested;
    libdecor* decor = libdecor_new(display, &decor_listener);
    libdecor_frame* frame = libdecor_decorate(decor, surface, &frame_listener, nullptr);
    libdecor_frame_set_title(frame, "Windows BGI");
    libdecor_frame_set_app_id(frame, "hexstar");
    // Together with the equal minimum and maximum sizes below, this keeps the window at the size
    // of the buffer.
    libdecor_frame_unset_capabilities(
        frame,
        static_cast<libdecor_capabilities>(LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_FULLSCREEN));
    libdecor_frame_set_min_content_size(frame, width, height);
    libdecor_frame_set_max_content_size(frame, width, height);
    libdecor_frame_map(frame);

    const auto end = std::chrono::steady_clock::now() + hold;
    while (!closed) {
        // Rounded up, so 0.3 ms left becomes a 1 ms wait instead of a zero timeout that would end
        // the hold early.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        // Preparing to read fails while events are still queued; they are dispatched first, so
        // poll() never sleeps on top of them.
        while (wl_display_prepare_read(display) != 0) {
            wl_display_dispatch_pending(display);
        }
        // Requests are buffered in the client, and the compositor can't answer them until they are
        // sent.
        wl_display_flush(display);
        pollfd watched = {wl_display_get_fd(display), POLLIN, 0};
        if (poll(&watched, 1, static_cast<int>(left.count())) > 0) {
            if (wl_display_read_events(display) < 0) {
                return 1;
            }
        } else {
            // A successful prepare must be matched by a read or a cancel, so a timeout or
            // interrupted poll() gives it up here.
            wl_display_cancel_read(display);
        }
        // Reading only queues events; the callbacks run here, and the loop then sees any change to
        // closed.
        if (wl_display_dispatch_pending(display) < 0) {
            return 1;
        }
    }
    return 0;
}
