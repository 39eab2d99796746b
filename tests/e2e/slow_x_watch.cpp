/*
 * Watches and disturbs an X display from outside, each task on an xcb connection of its own.
 * DamageWatch runs a thread that notes the time whenever the window reports damage and hands the
 * times over in stop(); bursts() then groups times that lie close together. ServerGrab keeps the
 * server from serving other clients for a while. Opening failures come back as a null or empty
 * result with the reason in `error`.
 */
#include "slow_x_watch.h"

#include <poll.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace e2e {

namespace {

// xcb hands out replies, events and errors as malloc'd memory that the caller must free.
template <class Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
Owned<Reply> own(Reply* reply)
{
    return Owned<Reply>(reply, &std::free);
}

// An xcb connection that is closed when this goes.
class Connection {
  public:
    // xcb_connect() does not return null on failure; it returns a connection in an error state, so
    // broken() must be asked before use, and even a broken one has to be disconnected.
    explicit Connection(const std::string& display)
        : connection_(xcb_connect(display.c_str(), nullptr))
    {
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { xcb_disconnect(connection_); }

    xcb_connection_t* get() const { return connection_; }
    bool broken() const { return xcb_connection_has_error(connection_) != 0; }

  private:
    xcb_connection_t* connection_;
};

// How long the watcher's thread waits for an event before it looks whether it is to stop.
constexpr int poll_ms = 10;

}  // namespace

// An empty result means that the question could not be put, which differs from false, the server's
// answer that it lacks the extension.
std::optional<bool> x_extension_offered(const std::string& display, const std::string& name,
                                        std::string& error)
{
    Connection connection(display);
    if (connection.broken()) {
        error = "cannot open the display " + display;
        return std::nullopt;
    }
    auto reply = own(xcb_query_extension_reply(
        connection.get(),
        xcb_query_extension(connection.get(), static_cast<std::uint16_t>(name.size()),
                            name.c_str()),
        nullptr));
    if (reply == nullptr) {
        error = "the display did not answer QueryExtension";
        return std::nullopt;
    }
    return reply->present != 0;
}

// Shared by the caller and the watching thread. notify_event and damage are set before the thread
// starts and not changed after, so they need no lock. The thread must be joined before this is
// destroyed, since it uses the connection.
struct DamageWatch::State {
    explicit State(const std::string& display) : connection(display) {}

    Connection connection;
    std::uint8_t notify_event = 0;
    xcb_damage_damage_t damage = 0;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::vector<Clock::time_point> seen;  // under mutex
    std::thread thread;

    void watch()
    {
        xcb_connection_t* c = connection.get();
        const pollfd listening{xcb_get_file_descriptor(c), POLLIN, 0};
        while (!stopping.load() && !connection.broken()) {
            pollfd ready = listening;
            // An interrupted wait goes back to the loop's test. A timeout does not: the queue is
            // still drained, as xcb may already hold events it read from the socket earlier, which
            // poll() would not show.
            if (poll(&ready, 1, poll_ms) < 0) {
                continue;
            }
            bool damaged = false;
            while (auto event = own(xcb_poll_for_event(c))) {
                // The top bit only marks an event sent by another client with SendEvent, so it is
                // masked off before the comparison.
                if ((event->response_type & 0x7f) == notify_event) {
                    damaged = true;
                }
            }
            if (damaged) {
                // Everything seen so far is taken: the next drawing reports itself again.
                xcb_damage_subtract(c, damage, XCB_NONE, XCB_NONE);
                // Requests wait in xcb's buffer until flushed; without this the damage would stay
                // non-empty on the server and no further event would come.
                xcb_flush(c);
                const std::lock_guard<std::mutex> lock(mutex);
                // The time is the watcher's own, taken once per drain however many events were
                // waiting.
                seen.push_back(Clock::now());
            }
        }
    }
};

DamageWatch::DamageWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<DamageWatch> DamageWatch::start(const std::string& display, WindowId window,
                                                std::string& error)
{
    auto state = std::make_unique<State>(display);
    xcb_connection_t* c = state->connection.get();
    if (state->connection.broken()) {
        error = "cannot open the display " + display;
        return nullptr;
    }
    // This reply is cached by the connection and belongs to it, so it is not wrapped in own() and
    // must not be freed.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_damage_id);
    if (extension == nullptr || !extension->present) {
        error = "the X server offers no DAMAGE extension";
        return nullptr;
    }
    // The extension expects a client to agree on a version before it makes other DAMAGE requests.
    auto version = own(xcb_damage_query_version_reply(
        c, xcb_damage_query_version(c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    if (version == nullptr) {
        error = "the X server did not answer DAMAGE's QueryVersion";
        return nullptr;
    }
    // The server assigns each extension its range of event numbers, so the number is known only at
    // run time.
    state->notify_event = static_cast<std::uint8_t>(extension->first_event + XCB_DAMAGE_NOTIFY);
    state->damage = xcb_generate_id(c);
    // One event each time the damage goes from none to some; the watcher then takes it all.
    auto failure = own(xcb_request_check(
        c, xcb_damage_create_checked(c, state->damage, static_cast<xcb_drawable_t>(window),
                                     XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY)));
    if (failure != nullptr) {
        error = "DAMAGE refused to watch the window (X error " +
                std::to_string(failure->error_code) + ")";
        return nullptr;
    }
    // The thread gets the bare address, which stays valid when the unique_ptr is moved into the
    // DamageWatch, as the State itself does not move.
    State* watching = state.get();
    watching->thread = std::thread([watching] { watching->watch(); });
    return std::unique_ptr<DamageWatch>(new DamageWatch(std::move(state)));
}

// May be called again: the thread is then no longer joinable, and the same times are returned. The
// destructor relies on this, as destroying a joinable std::thread would end the process.
std::vector<Clock::time_point> DamageWatch::stop()
{
    state_->stopping.store(true);
    if (state_->thread.joinable()) {
        state_->thread.join();
    }
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->seen;
}

DamageWatch::~DamageWatch()
{
    stop();
}

// The gap is measured from the time just before, not from the start of the burst, so `times` must
// be in ascending order. With a gap of 5 ms, times of 0, 3, 6 and 20 ms give bursts at 0 and 20.
std::vector<Clock::time_point> bursts(const std::vector<Clock::time_point>& times,
                                      Clock::duration gap)
{
    std::vector<Clock::time_point> starts;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (i == 0 || times[i] - times[i - 1] >= gap) {
            starts.push_back(times[i]);
        }
    }
    return starts;
}

struct ServerGrab::State {
    explicit State(const std::string& display) : connection(display) {}

    Connection connection;
};

ServerGrab::ServerGrab(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Defined here, where State is a complete type, as its unique_ptr needs to destroy it.
ServerGrab::~ServerGrab() = default;

std::unique_ptr<ServerGrab> ServerGrab::open(const std::string& display, std::string& error)
{
    auto state = std::make_unique<State>(display);
    if (state->connection.broken()) {
        error = "cannot open the display " + display;
        return nullptr;
    }
    return std::unique_ptr<ServerGrab>(new ServerGrab(std::move(state)));
}

// Blocks the caller for the whole duration. False means that the connection failed before the grab
// was confirmed or before its release was.
bool ServerGrab::hold(Clock::duration duration)
{
    xcb_connection_t* c = state_->connection.get();
    xcb_grab_server(c);
    // A round trip: the grab is in force once the server has answered after it.
    auto focus = own(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (focus == nullptr) {
        return false;
    }
    std::this_thread::sleep_for(duration);
    xcb_ungrab_server(c);
    // Waiting for this reply also sends the buffered ungrab, so the server has released the grab
    // by the time this returns true.
    auto after = own(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return after != nullptr;
}

}  // namespace e2e
