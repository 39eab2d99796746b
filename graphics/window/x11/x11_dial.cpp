/*
 * Connects a display's socket within a deadline and finds the cookie to present on it. x11_dial
 * parses the name and chooses a local socket or TCP; both ways end in connect_until, and failures
 * travel up as errno, so each step keeps it intact across cleanup calls. X11OpeningBound covers
 * the waits that follow: its thread shuts the watched socket down at the deadline unless finish()
 * comes first, with one mutex guarding the state they share. Its start() sets the deadline, so it
 * has to run before deadline() is used. x11_authorization turns the socket's peer into a family
 * and address and scans the authority file for them.
 */
#include "window/x11/x11_dial.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/poll_wait.h"
#include "window/desktop_session.h"
#include "window/x11/x11_xcb.h"  // libxcb, loaded when the session is X11

namespace bgi::backend {

namespace {

// The families of the authority file (X.h's FamilyInternet, FamilyInternet6; Xauth.h's
// FamilyLocal, FamilyWild).
constexpr unsigned short family_internet = 0;
constexpr unsigned short family_internet6 = 6;
constexpr unsigned short family_local = 256;
constexpr unsigned short family_wild = 65535;

// Set by any bound that expires and not cleared again. Relaxed order is enough, as no other data
// is published through it.
std::atomic<bool> a_bound_expired{false};

// Milliseconds left until `deadline`, for poll(): 0 once it has passed.
int left_ms(X11Clock::time_point deadline) noexcept
{
    // Rounded up, so that 0.3 ms left waits 1 ms; rounded down it would be 0 and look like a
    // deadline already passed.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - X11Clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), INT_MAX));
}

// Waits until `fd` has `events` or `deadline` passes. The poll's revents, 0 at the deadline, -1
// with errno where poll failed.
int poll_until(int fd, short events, X11Clock::time_point deadline) noexcept
{
    // A failed connect also wakes the poll, with POLLERR or POLLHUP in revents, so a positive
    // result means the outcome is known and not that it is good.
    pollfd watched{fd, events, 0};
    const int ready = platform::poll_wait(&watched, 1, left_ms(deadline));
    return ready > 0 ? watched.revents : ready;
}

// Connects a new socket to `address` by `deadline`: the socket, blocking again, or -1 with
// errno (ETIMEDOUT where the deadline passed).
int connect_until(const sockaddr* address, socklen_t length, X11Clock::time_point deadline) noexcept
{
    // Non-blocking, so that connect returns at once and the waiting is done in poll, which takes a
    // timeout.
    const int fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    int result = connect(fd, address, length);
    // A full listening queue of a local socket turns new connections away for now: tried again
    // until the deadline, as a blocking connect would wait.
    while (result != 0 && errno == EAGAIN && address->sa_family == AF_UNIX) {
        if (X11Clock::now() >= deadline) {
            errno = ETIMEDOUT;
            break;
        }
        // poll ignores a negative descriptor, so this is a plain pause of 10 ms between tries.
        pollfd none{-1, 0, 0};
        poll(&none, 1, 10);
        result = connect(fd, address, length);
    }
    // An interrupted connect also carries on in the background, so it is waited for in the same
    // way and not called again.
    if (result != 0 && (errno == EINPROGRESS || errno == EINTR)) {
        // The connect goes on by itself; its outcome is the socket's error once it is writable.
        const int ready = poll_until(fd, POLLOUT, deadline);
        int error = 0;
        socklen_t size = sizeof error;
        // In both failing cases result keeps its non-zero value from connect, and the cleanup
        // below runs. Where poll itself failed, its errno is the one reported.
        if (ready == 0) {
            errno = ETIMEDOUT;
        } else if (ready > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0) {
            // SO_ERROR holds the connect's outcome: 0 for connected, otherwise an errno such as
            // ECONNREFUSED.
            errno = error;
            result = error == 0 ? 0 : -1;
        }
    }
    if (result != 0) {
        // close may overwrite errno, by which the callers choose their next step.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

int connect_unix(const char* path, bool abstract, X11Clock::time_point deadline) noexcept
{
    sockaddr_un address{};
    // The exact size is passed on, not sizeof address: in an abstract name every byte within the
    // length counts, trailing zeros included. A size of 0 is reported as a path too long.
    const unsigned size = local_socket_address(path, abstract, address);
    if (size == 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return connect_until(reinterpret_cast<const sockaddr*>(&address), size, deadline);
}

// A name lookup on a thread of its own, waited for until the deadline: getaddrinfo has no
// bound of its own. Where the lookup is still running then, it is left to finish by itself and
// frees what it holds; whichever of the two is last frees the lookup.
struct Lookup {
    // Copies, because the caller's strings may be gone while an abandoned lookup still reads them.
    char host[256] = {};
    char service[16] = {};
    addrinfo* result = nullptr;
    int status = EAI_SYSTEM;
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;       // under mutex
    bool abandoned = false;  // under mutex

    // Runs on the detached thread and owns nothing until it has the mutex. getaddrinfo is called
    // without the lock, so that the waiter can give up meanwhile.
    static void run(void* self) noexcept
    {
        auto* lookup = static_cast<Lookup*>(self);
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo* result = nullptr;
        const int status = getaddrinfo(lookup->host, lookup->service, &hints, &result);
        std::unique_lock lock(lookup->mutex);
        // The waiter has left, so the result and the lookup are freed here. The lock is released
        // first, since the mutex is part of what is deleted.
        if (lookup->abandoned) {
            lock.unlock();
            if (result != nullptr) {
                freeaddrinfo(result);
            }
            delete lookup;
            return;
        }
        lookup->result = result;
        lookup->status = status;
        lookup->done = true;
        // Notified with the mutex still held: the waiter deletes the lookup once it sees done, so
        // the condition variable must not be touched after the unlock.
        lookup->done_changed.notify_all();
    }
};

// The addresses of `host` (a name, or an address as text) by `deadline`; null with errno
// (ETIMEDOUT where the deadline passed first).
addrinfo* look_up(const char* host, const char* service, X11Clock::time_point deadline) noexcept
{
    // An address as text needs no lookup.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With these flags getaddrinfo only parses text and asks no name server, so it can run on this
    // thread without a bound.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* result = nullptr;
    int status = getaddrinfo(host, service, &hints, &result);
    // EAI_NONAME means the text is not an address and goes on to the real lookup. Any other
    // status, success included, is final.
    if (status != EAI_NONAME) {
        errno = status == 0 ? 0 : status == EAI_MEMORY ? ENOMEM : EHOSTUNREACH;
        return status == 0 ? result : nullptr;
    }
    // On the heap because it may outlive this call.
    auto* lookup = new (std::nothrow) Lookup;
    if (lookup == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    std::snprintf(lookup->host, sizeof lookup->host, "%s", host);
    std::snprintf(lookup->service, sizeof lookup->service, "%s", service);
    platform::Thread thread;
    platform::Failure unused;
    // The thread never ran, so the lookup still belongs to this side alone.
    if (!thread.start(Lookup::run, lookup, unused)) {
        delete lookup;
        errno = EAGAIN;
        return nullptr;
    }
    // A running getaddrinfo cannot be called off, and joining the thread would wait past the
    // deadline.
    thread.detach();
    std::unique_lock lock(lookup->mutex);
    // The predicate covers a lookup that finished before the wait began as well as wakeups without
    // a cause.
    lookup->done_changed.wait_until(lock, deadline, [lookup] { return lookup->done; });
    // done and abandoned are read and set under the same mutex, so exactly one side finds the
    // other gone and frees the lookup.
    if (!lookup->done) {
        lookup->abandoned = true;
        errno = ETIMEDOUT;
        return nullptr;
    }
    result = lookup->result;
    status = lookup->status;
    lock.unlock();
    delete lookup;
    // getaddrinfo's codes are not errno values, so they are folded into two that the callers can
    // word.
    errno = status == 0 ? 0 : status == EAI_MEMORY ? ENOMEM : EHOSTUNREACH;
    return status == 0 ? result : nullptr;
}

int connect_tcp(const char* host, int display, X11Clock::time_point deadline,
                bool& not_answered) noexcept
{
    // "[::1]" names an IPv6 address.
    char name[256];
    // "[::1]" has length 5; stepping past the bracket and taking 2 off leaves "::1" with length 3.
    std::size_t length = std::strlen(host);
    if (length >= 2 && host[0] == '[' && host[length - 1] == ']') {
        ++host;
        length -= 2;
    }
    // The longest name accepted is 255 bytes, which leaves room for the terminator.
    if (length >= sizeof name) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(name, host, length);
    name[length] = '\0';
    char service[16];
    // Display 1 gives the port "6001".
    std::snprintf(service, sizeof service, "%d", 6000 + display);
    addrinfo* addresses = look_up(name, service, deadline);
    if (addresses == nullptr) {
        not_answered = errno == ETIMEDOUT;
        return -1;
    }
    int fd = -1;
    int error = EHOSTUNREACH;
    // The addresses share one deadline rather than getting one each. A refused address leads to
    // the next; a timeout ends the loop, as no time would be left for another.
    for (const addrinfo* address = addresses; address != nullptr && fd < 0;
         address = address->ai_next) {
        fd = connect_until(address->ai_addr, address->ai_addrlen, deadline);
        if (fd < 0) {
            error = errno;
            if (error == ETIMEDOUT) {
                not_answered = true;
                break;
            }
        }
    }
    freeaddrinfo(addresses);
    if (fd < 0) {
        // Set after freeaddrinfo, which may change errno.
        errno = error;
        return -1;
    }
    // As libxcb does: requests go out as they are flushed.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Reads a counted field of the authority file: a big-endian 16-bit length, then that many bytes
// (those beyond `capacity` skipped). False at the file's end.
bool read_field(std::FILE* file, unsigned char* into, std::size_t capacity,
                std::size_t& length) noexcept
{
    unsigned char size[2];
    if (std::fread(size, 1, 2, file) != 2) {
        return false;
    }
    // The length reported is the one in the file, even where fewer bytes were kept, so that
    // callers can tell a cut field from a whole one. Bytes 0x01 0x2C give 300; with a capacity of
    // 256, 44 are skipped so that the next field starts in the right place.
    length = static_cast<std::size_t>((size[0] << 8) | size[1]);
    const std::size_t kept = length < capacity ? length : capacity;
    if (std::fread(into, 1, kept, file) != kept) {
        return false;
    }
    return length == kept || std::fseek(file, static_cast<long>(length - kept), SEEK_CUR) == 0;
}

}  // namespace

bool X11OpeningBound::start(platform::Failure& failure) noexcept
{
    // Set before the thread exists: the thread can read it without a race, and it holds even when
    // the thread cannot be started.
    deadline_ = X11Clock::now() + std::chrono::seconds(x11_answer_bound_s);
    started_ = thread_.start(run, this, failure);
    return started_;
}

void X11OpeningBound::run(void* self) noexcept
{
    auto& bound = *static_cast<X11OpeningBound*>(self);
    std::unique_lock lock(bound.mutex_);
    // The loop takes care of early wakeups. The wait gives up the mutex, which lets watch() and
    // finish() in meanwhile.
    while (!bound.finished_ && X11Clock::now() < bound.deadline_) {
        bound.changed_.wait_until(lock, bound.deadline_);
    }
    // A finish() that got the mutex first wins, even if this thread wakes after the deadline.
    if (!bound.finished_) {
        bound.expired_ = true;
        a_bound_expired.store(true, std::memory_order_relaxed);
        bound.shut_locked();
    }
}

// The caller holds mutex_. shutdown acts on the connection itself, so it ends a wait on libxcb's
// descriptor too; closing the duplicate would leave that one open.
void X11OpeningBound::shut_locked() noexcept
{
    if (socket_ >= 0) {
        shutdown(socket_, SHUT_RDWR);
    }
}

void X11OpeningBound::watch(int socket) noexcept
{
    std::lock_guard lock(mutex_);
    // Only a duplicate made here is closed; a borrowed number belongs to the connection.
    if (own_ && socket_ >= 0) {
        close(socket_);
    }
    own_ = false;
    socket_ = socket;
    // The duplicate refers to the same connection, so shutting it down reaches libxcb's
    // descriptor. It is numbered 3 or higher, which keeps it out of the places of the standard
    // streams.
    if (socket >= 0) {
        // Where no descriptor is left for a duplicate, the number itself: only libxcb closes it
        // meanwhile, when the handshake fails, just before finish().
        if (const int own = fcntl(socket, F_DUPFD_CLOEXEC, 3); own >= 0) {
            socket_ = own;
            own_ = true;
        }
    }
    // The deadline may have passed before there was a socket to watch. The thread has done its
    // work by then, so the new socket is shut down here.
    if (expired_) {
        shut_locked();
    }
}

void X11OpeningBound::finish() noexcept
{
    {
        // The lock ends with this block, before the join: the watch needs the mutex to leave its
        // wait, and joining with it held would never return.
        std::lock_guard lock(mutex_);
        finished_ = true;
        if (own_ && socket_ >= 0) {
            close(socket_);
        }
        socket_ = -1;
        own_ = false;
    }
    changed_.notify_all();
    // Makes a second call harmless, as when the destructor follows an explicit finish(), and skips
    // the join where start() got no thread.
    if (started_) {
        thread_.join();
        started_ = false;
    }
}

bool X11OpeningBound::expired() const noexcept
{
    std::lock_guard lock(mutex_);
    return expired_;
}

bool X11OpeningBound::any_expired() noexcept
{
    return a_bound_expired.load(std::memory_order_relaxed);
}

// Reads entry by entry, each a family followed by address, display number, name and data, and
// returns the first that fits. A file that cannot be opened or ends early gives an empty result,
// as does one with no match.
X11Authorization x11_authorization_from(const char* path, unsigned short family,
                                        const void* address, std::size_t address_length,
                                        int number) noexcept
{
    X11Authorization found;
    std::FILE* file = std::fopen(path, "rbe");
    if (file == nullptr) {
        return found;
    }
    char display[16];
    // The file keeps display numbers as decimal text, so the number is compared as text.
    const int display_length = std::snprintf(display, sizeof display, "%d", number);
    for (;;) {
        unsigned char family_bytes[2];
        unsigned char entry_address[256];
        unsigned char entry_number[16];
        unsigned char name[64];
        X11Authorization data;
        std::size_t address_size = 0;
        std::size_t number_size = 0;
        std::size_t name_size = 0;
        if (std::fread(family_bytes, 1, 2, file) != 2 ||
            !read_field(file, entry_address, sizeof entry_address, address_size) ||
            !read_field(file, entry_number, sizeof entry_number, number_size) ||
            !read_field(file, name, sizeof name, name_size) ||
            !read_field(file, data.data, sizeof data.data, data.length)) {
            break;
        }
        const auto entry_family =
            static_cast<unsigned short>((family_bytes[0] << 8) | family_bytes[1]);
        // A wild entry fits whatever its address. For the others the size is also held against the
        // buffer, since address_size may exceed the bytes that were kept.
        const bool host_matches = entry_family == family_wild ||
                                  (entry_family == family && address_size == address_length &&
                                   address_size <= sizeof entry_address &&
                                   std::memcmp(entry_address, address, address_length) == 0);
        const bool number_matches =
            number_size == 0 || (number_size == static_cast<std::size_t>(display_length) &&
                                 std::memcmp(entry_number, display, number_size) == 0);
        // The 1 taken off is the constant's terminator, which the file does not store. Data longer
        // than the buffer was cut and is not accepted as a cookie.
        const bool cookie = name_size == sizeof X11Authorization::name - 1 &&
                            std::memcmp(name, X11Authorization::name, name_size) == 0 &&
                            data.length <= sizeof data.data;
        if (host_matches && number_matches && cookie) {
            found = data;
            break;
        }
    }
    std::fclose(file);
    return found;
}

X11Authorization x11_authorization(int socket, int number) noexcept
{
    char path[PATH_MAX];
    if (const char* named = std::getenv("XAUTHORITY"); named != nullptr && *named != '\0') {
        std::snprintf(path, sizeof path, "%s", named);
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        // snprintf returns the length it needed, so a result of sizeof path or more means the path
        // was cut.
        if (std::snprintf(path, sizeof path, "%s/.Xauthority", home) >=
            static_cast<int>(sizeof path)) {
            return {};
        }
    } else {
        return {};
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // Where the peer's address cannot be had, the socket's own still tells its family.
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
        length = sizeof peer;
        if (getsockname(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
            return {};
        }
    }
    // Stays local for Unix sockets and loopback peers; the branches below change it only for an
    // address on the network.
    unsigned short family = family_local;
    const void* address = nullptr;
    std::size_t address_length = 0;
    if (peer.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&in6)) {
            address = in6.s6_addr + 12;
            address_length = 4;
            in_addr_t v4;
            std::memcpy(&v4, address, 4);
            if (v4 != htonl(INADDR_LOOPBACK)) {
                family = family_internet;
            }
        } else if (!IN6_IS_ADDR_LOOPBACK(&in6)) {
            family = family_internet6;
            address = in6.s6_addr;
            address_length = 16;
        }
    } else if (peer.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(peer).sin_addr;
        if (in.s_addr != htonl(INADDR_LOOPBACK)) {
            family = family_internet;
            address = &in;
            address_length = 4;
        }
    } else if (peer.ss_family != AF_UNIX) {
        return {};
    }
    // Zeroed, and filled to one byte less than its size, so that a cut host name is still
    // terminated.
    char host[HOST_NAME_MAX + 1] = "";
    if (family == family_local) {
        if (gethostname(host, sizeof host - 1) != 0) {
            return {};
        }
        address = host;
        address_length = std::strlen(host);
    }
    return x11_authorization_from(path, family, address, address_length, number);
}

X11Dialed x11_dial(const char* name, X11Clock::time_point deadline) noexcept
{
    X11Dialed dialed;
    char* host = nullptr;
    if (name == nullptr || *name == '\0' ||
        xcb_parse_display(name, &host, &dialed.display, &dialed.screen) == 0) {
        dialed.failure = X11DialFailure::not_a_name;
        return dialed;
    }
    // "protocol/host:N": the protocol is what came before the slash (none for a socket's path).
    const char* colon = std::strrchr(name, ':');
    const char* slash = name[0] != '/' ? std::strchr(name, '/') : nullptr;
    // A slash is a protocol separator only before the last colon. "unix/host:0" has it at offset 4
    // and is local whatever the host, "tcp/host:0" goes to TCP, and an unknown prefix is turned
    // down below.
    const bool unix_protocol = slash != nullptr && (colon == nullptr || slash < colon) &&
                               static_cast<std::size_t>(slash - name) == 4 &&
                               std::strncmp(name, "unix", 4) == 0;
    const bool other_protocol =
        slash != nullptr && !unix_protocol && (colon == nullptr || slash < colon) &&
        std::strncmp(name, "tcp/", 4) != 0 && std::strncmp(name, "inet/", 5) != 0 &&
        std::strncmp(name, "inet6/", 6) != 0;
    dialed.local_host =
        host == nullptr || *host == '\0' || std::strcmp(host, "unix") == 0 || unix_protocol;
    int fd = -1;
    bool not_answered = false;
    // The order matters: a host that starts with a slash is a socket's path, and as local_host
    // does not cover it, it would otherwise go to connect_tcp.
    if (other_protocol) {
        errno = EPROTONOSUPPORT;
    } else if (host != nullptr && host[0] == '/') {
        fd = connect_unix(host, false, deadline);
    } else if (!dialed.local_host) {
        fd = connect_tcp(host, dialed.display, deadline, not_answered);
    } else {
        char path[64];
        local_x_socket_path(dialed.display, path, sizeof path);
        // The abstract socket first, as libxcb and the X server prefer it: the file may be gone
        // from a /tmp that was cleaned.
        fd = connect_unix(path, true, deadline);
        // The file is tried only where nobody listens on the abstract name. After a timeout there
        // would be no time left for it.
        if (fd < 0 && (errno == ENOENT || errno == ECONNREFUSED)) {
            fd = connect_unix(path, false, deadline);
        }
        not_answered = fd < 0 && errno == ETIMEDOUT;
    }
    // Saved before free, which may change errno.
    const int error = errno;
    std::free(host);
    if (fd < 0) {
        dialed.failure = not_answered ? X11DialFailure::not_answered : X11DialFailure::unreachable;
        dialed.system_error = error;
        return dialed;
    }
    dialed.socket = fd;
    return dialed;
}

}  // namespace bgi::backend
