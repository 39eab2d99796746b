/*
 * Probes whether a Wayland compositor can carry an SDL window, and tells afterwards whether its
 * connection broke. The probe builds three objects in a fixed order: Client looks up the library's
 * functions, Connection connects through them, and Registry records which needed globals are
 * announced. Connection and Registry call through Client's pointers, also in their destructors, so
 * Client must be declared first and destroyed last. The quit check uses none of these; it asks the
 * library about SDL's own display.
 */
#include "window/sdl/sdl_wayland.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
// For the types and signatures only: every function is looked up at run time, so that the
// program is not linked to libwayland-client.
#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace bgi::backend::sdl {

namespace {

// The globals that SDL's Wayland driver uses without checking for them, as the user is told of
// a missing one.
struct Needed {
    const char* interface;
    const char* what;
};
// The order decides what the user reads, as only the first missing entry is reported: with both
// xdg_wm_base and wl_seat absent, the message names desktop windows. Registry::offered_ uses the
// same indices.
constexpr Needed needed[] = {
    {"wl_compositor", "surfaces"},
    {"wl_shm", "shared-memory buffers"},
    {"xdg_wm_base", "desktop windows"},
    {"wl_seat", "an input seat"},
};
constexpr std::size_t needed_count = sizeof needed / sizeof needed[0];

// libwayland-client's entry points, looked up in the library SDL has loaded or will load.
// RTLD_NODELETE keeps it mapped after the probe, so SDL does not load it a second time.
class Client {
  public:
    Client() noexcept
        : library_(dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE))
    {
        // The chain stops at the first symbol not found, so dlerror() still describes that one
        // when wayland_compositor_usable asks. Without the library loaded_ stays false and every
        // pointer stays null.
        if (library_ != nullptr) {
            loaded_ = resolve(connect, "wl_display_connect") &&
                      resolve(roundtrip, "wl_display_roundtrip") &&
                      resolve(disconnect, "wl_display_disconnect") &&
                      resolve(marshal_constructor, "wl_proxy_marshal_constructor") &&
                      resolve(add_listener, "wl_proxy_add_listener") &&
                      resolve(destroy, "wl_proxy_destroy") &&
                      resolve(registry_interface, "wl_registry_interface");
        }
    }
    ~Client()
    {
        if (library_ != nullptr) {
            dlclose(library_);
        }
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool loaded() const { return loaded_; }

    decltype(&wl_display_connect) connect = nullptr;
    decltype(&wl_display_roundtrip) roundtrip = nullptr;
    decltype(&wl_display_disconnect) disconnect = nullptr;
    decltype(&wl_proxy_marshal_constructor) marshal_constructor = nullptr;
    decltype(&wl_proxy_add_listener) add_listener = nullptr;
    decltype(&wl_proxy_destroy) destroy = nullptr;
    const wl_interface* registry_interface = nullptr;

  private:
    template <class Pointer>
    bool resolve(Pointer& pointer, const char* name) noexcept
    {
        // The target type comes from the member, declared from the header's own signature. For
        // wl_registry_interface the symbol is data, and its address is what is kept.
        pointer = reinterpret_cast<Pointer>(dlsym(library_, name));
        return pointer != nullptr;
    }

    void* library_;
    bool loaded_ = false;
};

// One connection to the compositor, closed when it goes out of scope.
class Connection {
  public:
    // Needs a loaded Client, since the call goes through its pointer. The null name leaves the
    // choice of display to libwayland.
    explicit Connection(const Client& client) noexcept
        : client_(client), display_(client.connect(nullptr))
    {
    }
    ~Connection()
    {
        if (display_ != nullptr) {
            client_.disconnect(display_);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    wl_display* display() const { return display_; }

  private:
    const Client& client_;
    wl_display* display_;
};

// The registry of one connection, with the needed globals it has announced so far.
class Registry {
  public:
    // Only sends the request and sets the listener: no global is recorded until a roundtrip
    // dispatches the replies. libwayland keeps `this` as the listener's data, so the object must
    // stay at its address, which the deleted copies help to ensure.
    Registry(const Client& client, wl_display* display) noexcept
        : client_(client),
          proxy_(client.marshal_constructor(reinterpret_cast<wl_proxy*>(display),
                                            WL_DISPLAY_GET_REGISTRY, client.registry_interface,
                                            nullptr))
    {
        if (proxy_ != nullptr) {
            // libwayland takes any listener as an array of untyped function pointers.
            client_.add_listener(
                proxy_,
                reinterpret_cast<void (**)(void)>(const_cast<wl_registry_listener*>(&listener)),
                this);
        }
    }
    ~Registry()
    {
        if (proxy_ != nullptr) {
            client_.destroy(proxy_);
        }
    }
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    bool created() const { return proxy_ != nullptr; }

    // The first needed global not announced; null when all were.
    const Needed* first_missing() const
    {
        for (std::size_t i = 0; i < needed_count; ++i) {
            if (!offered_[i]) {
                return &needed[i];
            }
        }
        return nullptr;
    }

  private:
    // Runs inside the roundtrip, once for each announced global. Names must match exactly:
    // "xdg_wm_base" sets offered_[2], an unlisted name sets nothing, and a repeated one sets its
    // flag again. The announced version is not looked at.
    static void global(void* data, wl_registry*, std::uint32_t, const char* interface,
                       std::uint32_t)
    {
        auto* registry = static_cast<Registry*>(data);
        for (std::size_t i = 0; i < needed_count; ++i) {
            if (std::strcmp(interface, needed[i].interface) == 0) {
                registry->offered_[i] = true;
            }
        }
    }
    // Does nothing, but the slot must be filled, because libwayland calls through it when a global
    // goes away. A global removed during the probe still counts as offered.
    static void global_remove(void*, wl_registry*, std::uint32_t) {}
    // In the order of wl_registry's events, by which libwayland picks the function. It keeps the
    // pointer, not a copy, so the table has static storage.
    static constexpr wl_registry_listener listener = {global, global_remove};

    const Client& client_;
    wl_proxy* proxy_;
    bool offered_[needed_count] = {};
};

// For messages only; unset and empty both give "wayland-0".
std::string compositor_name()
{
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name != nullptr && *name != '\0' ? name : "wayland-0";
}

}  // namespace

bool wayland_compositor_usable(std::string& reason) noexcept
{
    // Building the reasons allocates, and an exception leaving this noexcept function would end
    // the process. Unwinding still closes the connection and the library.
    try {
        const Client client;
        if (!client.loaded()) {
            // Read once and kept, as dlerror() clears its message when read.
            const char* why = dlerror();
            reason = std::string("The Wayland client library could not be loaded: ") +
                     (why != nullptr ? why : "libwayland-client.so.0 lacks a function.");
            return false;
        }
        const Connection connection(client);
        if (connection.display() == nullptr) {
            // Saved first: building the string may change errno.
            const int why = errno;
            reason = "Cannot connect to the Wayland compositor \"" + compositor_name() +
                     "\": " + std::strerror(why) + ".";
            return false;
        }
        const Registry registry(client, connection.display());
        // One roundtrip is enough: the compositor handles requests in order, so the globals arrive
        // before the answer that ends the wait.
        if (!registry.created() || client.roundtrip(connection.display()) < 0) {
            const int why = errno;
            reason = "The Wayland compositor \"" + compositor_name() +
                     "\" did not list what it offers: " + std::strerror(why) + ".";
            return false;
        }
        if (const Needed* missing = registry.first_missing()) {
            reason = std::string("The Wayland compositor \"") + compositor_name() +
                     "\" does not offer " + missing->what + " (" + missing->interface +
                     "), which SDL needs to open a window.";
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        reason = "Out of memory.";
        return false;
    }
}

// Null means no lost connection was found, which covers windows that are not on Wayland and every
// lookup that fails here.
const char* wayland_quit_reason(SDL_Window* window) noexcept
{
    SDL_SysWMinfo info;
    // SDL reads the version to know which layout of the structure the caller was built with, so it
    // must be set before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) {
        return nullptr;
    }
    wl_display* display = info.info.wl.display;
    // SDL has loaded the library: this only finds it.
    void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (library == nullptr) {
        return nullptr;
    }
    const auto get_error =
        reinterpret_cast<decltype(&wl_display_get_error)>(dlsym(library, "wl_display_get_error"));
    // A nonzero error is final for a wl_display, and asking does not clear it. If the function is
    // not found, the connection counts as intact.
    const bool broken = get_error != nullptr && get_error(display) != 0;
    // RTLD_NOLOAD still takes a reference when it finds the library; this gives it back.
    dlclose(library);
    return broken ? "The connection to the display was lost." : nullptr;
}

}  // namespace bgi::backend::sdl
