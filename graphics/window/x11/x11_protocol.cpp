/*
 * Sets up the connection to an X server and speaks the conventions shared with window managers.
 * Connecting dials a socket, hands it to libxcb with the authorization found for it, and catches
 * what is printed to standard error meanwhile as the reason of a refusal. Atoms are asked for in
 * one batch and collected in a second step; the window properties, the recognition of client
 * messages and the ping's answer all rest on them. Requests that take an X11Errors value either
 * leave their errors to the event queue or have them discarded.
 */
#include "window/x11/x11_protocol.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>

#include "app_id.h"

namespace bgi::backend {

namespace {

// Standard error pointed into a pipe, or /dev/null where no pipe can be had, from construction
// to finish(). The drawing thread is waiting in initwindow meanwhile (or no window thread runs
// yet), so nothing else of the program writes there.
class StandardErrorCaught {
  public:
    StandardErrorCaught() noexcept
    {
        // Nothing is held where standard error cannot be pointed elsewhere: the connection may
        // need the last descriptor the process can have.
        const bool was_closed = fcntl(STDERR_FILENO, F_GETFD) == -1 && errno == EBADF;
        int ends[2];
        // The descriptor that is to take the place of standard error; -1 while there is none.
        int into = -1;
        // With standard error closed, a pipe's end could take its number: /dev/null there.
        if (!was_closed && pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            read_end_ = ends[0];
            into = ends[1];
        } else {
            into = open("/dev/null", O_WRONLY | O_CLOEXEC);
        }
        if (into >= 0 && !was_closed) {
            // The lower bound of 3 keeps the saved copy off the numbers of the standard streams,
            // even if one of those is closed.
            saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        }
        // Without a target, or without a copy to restore from, standard error is left alone and
        // caught() stays false.
        if (into < 0 || (!was_closed && saved_ < 0)) {
            if (into >= 0) {
                close(into);
            }
            release();
            return;
        }
        // Closed standard error stays closed afterwards.
        redirected_ = into == STDERR_FILENO || dup2(into, STDERR_FILENO) == STDERR_FILENO;
        // With standard error closed, open() may have returned its very number; closing that would
        // undo the redirection.
        if (into != STDERR_FILENO) {
            close(into);
        }
    }
    // Covers the paths that leave without finish(): standard error is put back there too.
    ~StandardErrorCaught() { release(); }
    bool caught() const noexcept { return redirected_; }
    StandardErrorCaught(const StandardErrorCaught&) = delete;
    StandardErrorCaught& operator=(const StandardErrorCaught&) = delete;

    // Standard error back as it was; what was written meanwhile into `text`, trimmed, as much
    // of it as a Failure holds.
    void finish(platform::Failure& text) noexcept
    {
        // Restoring first closes the pipe's write end held as standard error, so the reads below
        // meet the end of the data. The pipe is non-blocking as well, so they cannot hang if
        // another copy of that end exists.
        restore();
        char written[sizeof(platform::Failure)] = {};
        std::size_t length = 0;
        ssize_t got = 0;
        // Goes on after an interrupted read and stops at the end, at another error or when one
        // byte is left for the terminator. With /dev/null there is no read end, and the text comes
        // out empty.
        while (read_end_ >= 0 && length < sizeof written - 1 &&
               ((got = read(read_end_, written + length, sizeof written - 1 - length)) > 0 ||
                (got < 0 && errno == EINTR))) {
            length += got > 0 ? static_cast<std::size_t>(got) : 0;
        }
        // Drops the line end and full stop so the text can stand inside a longer message: "No
        // protocol specified" followed by a newline loses the newline.
        while (length > 0 && (written[length - 1] == '\n' || written[length - 1] == ' ' ||
                              written[length - 1] == '.')) {
            --length;
        }
        written[length] = '\0';
        // The text goes in as an argument, so a percent sign in it is not taken as a format.
        text.set("%s", written);
        release();
    }

  private:
    // Undoes the redirection once; the fields are reset on the way, so finish(), release() and the
    // destructor can all pass through here.
    void restore() noexcept
    {
        if (redirected_) {
            if (saved_ >= 0) {
                dup2(saved_, STDERR_FILENO);
            } else {
                // Redirected with nothing saved means standard error was closed at the start, and
                // closed is what it becomes again.
                close(STDERR_FILENO);
            }
            redirected_ = false;
        }
        if (saved_ >= 0) {
            close(saved_);
            saved_ = -1;
        }
    }

    void release() noexcept
    {
        restore();
        if (read_end_ >= 0) {
            close(read_end_);
            read_end_ = -1;
        }
    }

    // A copy of the original standard error, or -1 if it was closed or is already restored.
    int saved_ = -1;
    // The pipe's reading end, or -1 when /dev/null took the output.
    int read_end_ = -1;
    bool redirected_ = false;
};

// The atoms of X11Atoms by name, in the order they are asked for.
struct AtomName {
    const char* name;
    // A pointer to member, so that the answer loop can store each atom without a case per name.
    xcb_atom_t X11Atoms::*slot;
};
constexpr AtomName atom_names[] = {
    {"WM_PROTOCOLS", &X11Atoms::wm_protocols},
    {"WM_DELETE_WINDOW", &X11Atoms::wm_delete_window},
    {"_NET_WM_PING", &X11Atoms::net_wm_ping},
    {"_NET_WM_NAME", &X11Atoms::net_wm_name},
    {"UTF8_STRING", &X11Atoms::utf8_string},
    {"_NET_WM_PID", &X11Atoms::net_wm_pid},
    {"_NET_WM_ICON", &X11Atoms::net_wm_icon},
    {"_MOTIF_WM_HINTS", &X11Atoms::motif_wm_hints},
    {"_NET_WM_WINDOW_TYPE", &X11Atoms::net_wm_window_type},
    {"_NET_WM_WINDOW_TYPE_NORMAL", &X11Atoms::net_wm_window_type_normal},
    {"_NET_WM_WINDOW_TYPE_DIALOG", &X11Atoms::net_wm_window_type_dialog},
};
// Questions and answers are matched by index, so the table and the cookie array must have the same
// length.
static_assert(std::size(atom_names) == X11AtomQuestion::count);

// ICCCM's WM_SIZE_HINTS flags and win_gravity.
constexpr std::uint32_t us_position = 1;
constexpr std::uint32_t p_position = 4;
constexpr std::uint32_t p_size = 8;
constexpr std::uint32_t p_min_size = 16;
constexpr std::uint32_t p_max_size = 32;
constexpr std::uint32_t p_win_gravity = 512;
constexpr std::uint32_t north_west_gravity = 1;

// ICCCM's WM_HINTS: the window takes focus and starts in its normal state.
constexpr std::uint32_t input_hint = 1;
constexpr std::uint32_t state_hint = 2;
constexpr std::uint32_t normal_state = 1;

}  // namespace

// Returns null if dialing fails or if the required capture of standard error cannot be had.
// Otherwise it returns what libxcb gave, which may be a connection in error: the caller has to
// test it with xcb_connection_has_error.
xcb_connection_t* x11_connect_quietly(X11Quiet quiet, const char* name, X11OpeningBound& bound,
                                      X11Dialed& dialed, int& system_error,
                                      platform::Failure& refusal) noexcept
{
    dialed = x11_dial(name, bound.deadline());
    system_error = dialed.system_error;
    if (dialed.socket < 0) {
        return nullptr;
    }
    // From here the opening bound can shut this socket down, so it must be told to let go before
    // the descriptor is closed and its number reused.
    bound.watch(dialed.socket);
    errno = 0;
    StandardErrorCaught caught;
    if (quiet == X11Quiet::always && !caught.caught()) {
        // errno was cleared before the capture was tried, so this value stems from its calls.
        system_error = errno;
        bound.watch(-1);
        close(dialed.socket);
        dialed.socket = -1;
        return nullptr;
    }
    X11Authorization authorization = x11_authorization(dialed.socket, dialed.display);
    xcb_auth_info_t auth{};
    // The protocol counts the name's bytes without the terminating zero.
    auth.namelen = static_cast<int>(sizeof X11Authorization::name - 1);
    auth.name = const_cast<char*>(X11Authorization::name);
    auth.datalen = static_cast<int>(authorization.length);
    auth.data = reinterpret_cast<char*>(authorization.data);
    errno = 0;
    // libxcb owns the socket from here, and closes it with the connection.
    xcb_connection_t* connection =
        xcb_connect_to_fd(dialed.socket, authorization.length > 0 ? &auth : nullptr);
    // Read at once, before later calls can change errno.
    system_error = errno;
    if (xcb_connection_has_error(connection) != 0) {
        // libxcb may already have closed the socket of a failed connection, and the bound must not
        // act on a number that now belongs to something else.
        bound.watch(-1);
    }
    // Ownership has passed to libxcb, so the caller finds no descriptor to close.
    dialed.socket = -1;
    caught.finish(refusal);
    return connection;
}

// Steps to the numbered screen; a number past the last one gives null, as with number 1 on a
// server with a single screen. The result points into the connection's setup data and lives as
// long as the connection.
const xcb_screen_t* x11_screen(xcb_connection_t* connection, int number) noexcept
{
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < number && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    return screens.rem > 0 ? screens.data : nullptr;
}

// Sends all the questions without waiting, so that x11_atoms_answer costs about one round trip
// instead of one per atom.
X11AtomQuestion x11_atoms_ask(xcb_connection_t* connection) noexcept
{
    X11AtomQuestion question{};
    for (std::size_t i = 0; i < X11AtomQuestion::count; ++i) {
        const char* name = atom_names[i].name;
        // The 0 asks the server to create a name it does not know yet, so a missing atom later
        // means that the request failed.
        question.cookies[i] =
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    }
    return question;
}

bool x11_atoms_answer(xcb_connection_t* connection, const X11AtomQuestion& question,
                      X11Atoms& atoms) noexcept
{
    // The loop does not stop at a failure: every cookie's reply is collected, and each failed slot
    // becomes XCB_ATOM_NONE, which x11_set_property skips as a property.
    bool all = true;
    for (std::size_t i = 0; i < X11AtomQuestion::count; ++i) {
        const X11Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, question.cookies[i], nullptr));
        xcb_atom_t& atom = atoms.*atom_names[i].slot;
        atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        all = all && atom != XCB_ATOM_NONE;
    }
    return all;
}

// Takes a checked request, whose error xcb would otherwise keep until somebody asks for it.
// Nothing is waited for.
void x11_drop_errors(xcb_connection_t* connection, xcb_void_cookie_t checked) noexcept
{
    xcb_discard_reply(connection, checked.sequence);
}

// The count is in units of format bits, not bytes: 18 with format 32 means 72 bytes.
void x11_set_property(xcb_connection_t* connection, X11Errors errors, xcb_window_t window,
                      xcb_atom_t property, xcb_atom_t type, std::uint8_t format, std::size_t count,
                      const void* data) noexcept
{
    if (property == XCB_ATOM_NONE) {
        return;
    }
    const auto length = static_cast<std::uint32_t>(count);
    // An unchecked request's error arrives among the events with type 0, where the event loop
    // takes it in.
    if (errors == X11Errors::reported) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, format,
                            length, data);
        return;
    }
    x11_drop_errors(connection,
                    xcb_change_property_checked(connection, XCB_PROP_MODE_REPLACE, window, property,
                                                type, format, length, data));
}

void x11_describe_window(xcb_connection_t* connection, X11Errors errors, xcb_window_t window,
                         const X11Atoms& atoms, const X11WindowDescription& description) noexcept
{
    const auto set = [&](xcb_atom_t property, xcb_atom_t type, std::uint8_t format,
                         std::size_t count, const void* data) {
        x11_set_property(connection, errors, window, property, type, format, count, data);
    };
    const std::string_view title = description.title;
    set(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, title.size(), title.data());
    set(atoms.net_wm_name, atoms.utf8_string, 8, title.size(), title.data());

    // Instance and class alike, each ending in a zero byte: the class names the desktop entry.
    char wm_class[2 * sizeof app_id];
    // sizeof includes the terminating zero, so each copy brings the separator the property needs.
    std::memcpy(wm_class, app_id, sizeof app_id);
    std::memcpy(wm_class + sizeof app_id, app_id, sizeof app_id);
    set(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wm_class, wm_class);

    // Fixed at its size, at the place it was given.
    const auto width = static_cast<std::uint32_t>(description.width);
    const auto height = static_cast<std::uint32_t>(description.height);
    std::uint32_t size_hints[18] = {};
    size_hints[0] = us_position | p_position | p_size | p_min_size | p_max_size;
    // A negative position keeps its bit pattern in the cast, and the property's readers take the
    // word as signed.
    size_hints[1] = static_cast<std::uint32_t>(description.x);
    size_hints[2] = static_cast<std::uint32_t>(description.y);
    // Size, minimum and maximum are the same, which is what makes the window fixed: for 640x480,
    // words 3, 5 and 7 hold 640 and words 4, 6 and 8 hold 480.
    size_hints[3] = size_hints[5] = size_hints[7] = width;
    size_hints[4] = size_hints[6] = size_hints[8] = height;
    // This gravity places the corner of the manager's frame, not of the window inside it, at x and
    // y. Otherwise word 17 stays zero and its flag unset.
    if (description.frame_at_place) {
        size_hints[0] |= p_win_gravity;
        size_hints[17] = north_west_gravity;
    }
    set(XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, size_hints);

    // Takes keyboard focus when the manager offers it.
    const std::uint32_t wm_hints[9] = {input_hint | state_hint, 1, normal_state, 0, 0, 0, 0, 0, 0};
    set(XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, wm_hints);

    if (description.window_type != XCB_ATOM_NONE) {
        set(atoms.net_wm_window_type, XCB_ATOM_ATOM, 32, 1, &description.window_type);
    }
    if (description.transient_for != XCB_NONE) {
        set(XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &description.transient_for);
    }

    // The process and its machine, so that the window manager can end an unresponsive one.
    char host[HOST_NAME_MAX + 1] = "";
    // The length passed is one short, so the last byte stays zero even if the name is cut off
    // without a terminator. The process id is set just along with the machine, since it means
    // nothing without knowing where it runs.
    if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
        set(XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8, std::strlen(host), host);
        const auto pid = static_cast<std::uint32_t>(getpid());
        set(atoms.net_wm_pid, XCB_ATOM_CARDINAL, 32, 1, &pid);
    }

    // A manager sends just the protocols announced here, and x11_protocol recognizes these same
    // two.
    const xcb_atom_t protocols[] = {atoms.wm_delete_window, atoms.net_wm_ping};
    set(atoms.wm_protocols, XCB_ATOM_ATOM, 32, 2, protocols);
}

X11Protocol x11_protocol(const xcb_client_message_event_t& message, const X11Atoms& atoms) noexcept
{
    // The format is tested too, because the data is read as 32-bit words below.
    if (message.type != atoms.wm_protocols || message.format != 32) {
        return X11Protocol::none;
    }
    const xcb_atom_t protocol = message.data.data32[0];
    if (protocol == atoms.wm_delete_window) {
        return X11Protocol::delete_window;
    }
    if (protocol == atoms.net_wm_ping) {
        return X11Protocol::ping;
    }
    return X11Protocol::none;
}

void x11_answer_ping(xcb_connection_t* connection, X11Errors errors, xcb_window_t root,
                     const xcb_client_message_event_t& ping) noexcept
{
    // The copy keeps the ping's data, by which the manager matches the answer to its question; the
    // window alone is changed to the root.
    xcb_client_message_event_t pong = ping;
    // Set afresh to clear the sent-event bit the received message carries.
    pong.response_type = XCB_CLIENT_MESSAGE;
    pong.window = root;
    // The window manager selects these events on the root window, so this mask is what brings the
    // answer to it.
    const std::uint32_t to =
        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    const char* event = reinterpret_cast<const char*>(&pong);
    if (errors == X11Errors::reported) {
        xcb_send_event(connection, 0, root, to, event);
        return;
    }
    x11_drop_errors(connection, xcb_send_event_checked(connection, 0, root, to, event));
}

}  // namespace bgi::backend
