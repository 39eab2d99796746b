// Reaching an X server within a bound: the display's socket connected by the layer itself (name
// lookup and connect bounded), the authorisation xauth keeps for it, and a watch that shuts the
// socket down once the bound has passed, so that every wait of libxcb's on it (the handshake, a
// reply while the window is being set up) ends with a connection error rather than never.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "platform/failure.h"
#include "platform/thread.h"

namespace bgi::backend {

// How long opening a window or a box on X11 may take as a whole, as on Wayland.
inline constexpr int x11_answer_bound_s = 5;

using X11Clock = std::chrono::steady_clock;

// Watches the socket of a connection being opened until finish(); past the deadline it shuts the
// socket down (both ways), once. The watch runs on a thread of its own: the thread opening the
// connection is the one that waits inside libxcb.
class X11OpeningBound {
  public:
    X11OpeningBound() noexcept = default;
    ~X11OpeningBound() { finish(); }
    X11OpeningBound(const X11OpeningBound&) = delete;
    X11OpeningBound& operator=(const X11OpeningBound&) = delete;

    // Starts the watch, its deadline x11_answer_bound_s from now; false with why in `failure`
    // where no thread could be had for it (the deadline holds for x11_dial all the same).
    bool start(platform::Failure& failure) noexcept;
    // The socket to shut down at the deadline (at once where it has passed); -1 for none. The
    // bound keeps a descriptor of its own for it where it can, so that libxcb closing its own
    // on a failed handshake leaves nothing of another's to be shut down.
    void watch(int socket) noexcept;
    // Opening is over: nothing is shut down from now on. Waits for the watch to end.
    void finish() noexcept;

    X11Clock::time_point deadline() const noexcept { return deadline_; }
    // Whether the deadline passed before finish().
    bool expired() const noexcept;
    // Whether any bound of the process has expired: the X server did not answer once, and a
    // box on it is not tried again (each would only wait out a bound of its own).
    static bool any_expired() noexcept;

  private:
    static void run(void* self) noexcept;
    void shut_locked() noexcept;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    X11Clock::time_point deadline_{};
    int socket_ = -1;   // under mutex_
    bool own_ = false;  // socket_ is the bound's own duplicate
    bool finished_ = false;
    bool expired_ = false;
    platform::Thread thread_;
    bool started_ = false;
};

// The MIT-MAGIC-COOKIE-1 authorisation for a connection, as xcb_auth_info_t takes it.
struct X11Authorization {
    static constexpr char name[] = "MIT-MAGIC-COOKIE-1";
    unsigned char data[256] = {};
    std::size_t length = 0;  // 0: none found
};

// The entry of the authority file (XAUTHORITY, else ~/.Xauthority) for the connected `socket`
// and display `number`, chosen as libxcb chooses: over a local socket or the loopback, the
// FamilyLocal entry of this host's name; over the network, the Internet entry of the server's
// address; FamilyWild entries for any; the first of those whose display number matches (or is
// empty) and is MIT-MAGIC-COOKIE-1. Empty where there is none.
X11Authorization x11_authorization(int socket, int number) noexcept;
// The same from the authority file `path` and the peer it names.
X11Authorization x11_authorization_from(const char* path, unsigned short family,
                                        const void* address, std::size_t address_length,
                                        int number) noexcept;

// How the display's socket could not be had.
enum class X11DialFailure {
    none,
    not_a_name,    // not an X display name
    unreachable,   // nothing listens there, or the connect failed: errno in `system_error`
    not_answered,  // the deadline passed during the name lookup or the connect
};

struct X11Dialed {
    int socket = -1;  // connected, blocking, close-on-exec; the caller's to close
    int display = 0;
    int screen = 0;
    bool local_host = false;  // a socket of this machine's was meant (no host, "unix")
    X11DialFailure failure = X11DialFailure::none;
    int system_error = 0;
};

// Connects to the display `name` names, as libxcb would (a local display's abstract socket,
// then its file; "unix:N"; a socket's path; TCP on host:6000+N), giving up at `deadline`.
X11Dialed x11_dial(const char* name, X11Clock::time_point deadline) noexcept;

}  // namespace bgi::backend
