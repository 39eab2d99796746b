// The least a Wayland client does to show what hexstar shows: a plain xdg_toplevel of 800x600
// that keeps its size, the same figure drawn once into an XRGB8888 wl_shm buffer, attached and
// committed once and held for 5 s in poll(), then the end with status 0; a close request from
// the compositor ends it at once. It asks for the compositor's frame where the compositor offers
// one (xdg-decoration: sway, KWin) and shows none where it does not (weston), drawing no frame
// of its own either way. bench/whole_run.sh --wayland and --sway measure it, alone or beside the
// program, as the floor of its cost. It uses libwayland-client and the protocol code
// wayland-scanner generates, and nothing else.
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "floor_star.h"

namespace {

constexpr int width = 800;
constexpr int height = 600;
constexpr auto hold = std::chrono::seconds(5);
constexpr char title[] = "Windows BGI";

// The unused top byte of each XRGB pixel is set all the same: left zero, weston with pixman
// showed the window all black.
constexpr std::uint32_t opaque = 0xff000000;
constexpr std::uint32_t black = opaque;

// What the client holds of the compositor, and where the window stands.
struct Client {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wm_base = nullptr;
    zxdg_decoration_manager_v1* decorations = nullptr;
    wl_surface* surface = nullptr;
    wl_buffer* buffer = nullptr;
    bool attached = false;
    bool closed = false;
};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t)
{
    Client& client = *static_cast<Client*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        client.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        client.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        client.wm_base =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    } else if (std::strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0) {
        client.decorations = static_cast<zxdg_decoration_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_decoration_manager_v1_interface, 1));
    }
}

void global_remove(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener registry_listener = {global, global_remove};

// A compositor that pings and hears no answer takes the client for hung.
void ping(void*, xdg_wm_base* wm_base, std::uint32_t serial)
{
    xdg_wm_base_pong(wm_base, serial);
}

constexpr xdg_wm_base_listener wm_base_listener = {ping};

// The buffer goes in with the first configure; later ones are acknowledged and the window
// stays as it is.
void surface_configure(void* data, xdg_surface* surface, std::uint32_t serial)
{
    Client& client = *static_cast<Client*>(data);
    xdg_surface_ack_configure(surface, serial);
    if (!client.attached) {
        wl_surface_attach(client.surface, client.buffer, 0, 0);
        wl_surface_damage_buffer(client.surface, 0, 0, width, height);
        client.attached = true;
    }
    wl_surface_commit(client.surface);
}

constexpr xdg_surface_listener surface_listener = {surface_configure};

void toplevel_configure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}

void toplevel_close(void* data, xdg_toplevel*)
{
    static_cast<Client*>(data)->closed = true;
}

// Bound at version 1: the events of later versions (bounds, capabilities) never come.
constexpr xdg_toplevel_listener toplevel_listener = {toplevel_configure, toplevel_close, nullptr,
                                                     nullptr};

// Reads and dispatches what the compositor sends, waiting at most until `end`; false when the
// connection fails.
bool dispatch_until(wl_display* display, std::chrono::steady_clock::time_point end)
{
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) {
            return false;
        }
    }
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display);
        return false;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd watched = {wl_display_get_fd(display), POLLIN, 0};
    if (left.count() > 0 && poll(&watched, 1, static_cast<int>(left.count())) > 0) {
        if (wl_display_read_events(display) < 0) {
            return false;
        }
    } else {
        wl_display_cancel_read(display);
    }
    return wl_display_dispatch_pending(display) >= 0;
}

}  // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::perror("wl_display_connect");
        return 1;
    }
    Client client;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &client);
    if (wl_display_roundtrip(display) < 0) {
        std::fprintf(stderr, "the compositor closed the connection\n");
        return 1;
    }
    if (client.compositor == nullptr || client.shm == nullptr || client.wm_base == nullptr) {
        std::fprintf(stderr, "the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
        return 1;
    }
    xdg_wm_base_add_listener(client.wm_base, &wm_base_listener, nullptr);

    // The window first, so the compositor sets it up while the figure is drawn.
    client.surface = wl_compositor_create_surface(client.compositor);
    xdg_surface* surface = xdg_wm_base_get_xdg_surface(client.wm_base, client.surface);
    xdg_surface_add_listener(surface, &surface_listener, &client);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(surface);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, &client);
    xdg_toplevel_set_title(toplevel, title);
    xdg_toplevel_set_min_size(toplevel, width, height);
    xdg_toplevel_set_max_size(toplevel, width, height);
    if (client.decorations != nullptr) {
        zxdg_toplevel_decoration_v1* decoration =
            zxdg_decoration_manager_v1_get_toplevel_decoration(client.decorations, toplevel);
        zxdg_toplevel_decoration_v1_set_mode(decoration,
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    wl_surface_commit(client.surface);
    wl_display_flush(display);

    const int stride = width * 4;
    const std::size_t size = static_cast<std::size_t>(stride) * height;
    const int fd = memfd_create("wayland-xdg-floor", MFD_CLOEXEC);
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
    std::fill(pixels, pixels + size / 4, black);
    bench_floor::Star(pixels, width, height, opaque).draw((width - 1) / 2, (height - 1) / 2);
    wl_shm_pool* pool = wl_shm_create_pool(client.shm, fd, static_cast<std::int32_t>(size));
    client.buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);

    // Nothing shows before the first configure; the hold starts once the picture is committed.
    const auto no_configure = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!client.attached && !client.closed) {
        if (!dispatch_until(display, no_configure)) {
            std::fprintf(stderr, "the compositor closed the connection\n");
            return 1;
        }
        if (!client.attached && std::chrono::steady_clock::now() >= no_configure) {
            std::fprintf(stderr, "the compositor did not configure the window\n");
            return 1;
        }
    }
    const auto end = std::chrono::steady_clock::now() + hold;
    while (!client.closed && std::chrono::steady_clock::now() < end) {
        if (!dispatch_until(display, end)) {
            std::fprintf(stderr, "the compositor closed the connection\n");
            return 1;
        }
    }
    return 0;
}
