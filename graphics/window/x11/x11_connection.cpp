/*
 * Turns a display name into a ready X11Connection, or into a message for the user saying why there
 * is none. x11_connect loads libxcb, lets x11_connect_quietly dial and shake hands under the
 * caller's bound, finds the screen, and only then fills its output. A failure after the bound has
 * passed is worded by x11_not_answered; others at dial or handshake go to describe_failure, which
 * narrows the cause from the name, the errno and xcb's code. The remaining functions word errors
 * of a connection and keep no state.
 */
#include "window/x11/x11_connection.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/messages.h"
#include "platform/process.h"
#include "platform/shown_text.h"
#include "platform/system_words.h"
#include "window/desktop_session.h"
#include "window/x11/x11_protocol.h"

namespace bgi::backend {

namespace {

// Why the display `name` could not be opened, from xcb's `code`, the connect's errno and the
// server's `refusal`.
bool describe_failure(const char* name, int code, int system_error,
                      const platform::Failure& refusal, platform::Failure& failure) noexcept
{
    // xcb_parse_display allocates the host, so it is freed here once local_host has been worked
    // out from it.
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    const platform::ShownText shown = platform::shown_text(name);
    if (xcb_parse_display(name, &host, &display, &screen) == 0) {
        return failure.set(message::x11_not_a_display_name, shown.text);
    }
    const bool local_host = host == nullptr || *host == '\0' || std::strcmp(host, "unix") == 0;
    std::free(host);
    // The errno counts only with XCB_CONN_ERROR; the codes handled below name their own cause.
    if (platform::is_limit(system_error) && code == XCB_CONN_ERROR) {
        return failure.set(message::x11_connect_limit, shown.text,
                           platform::system_words(system_error).text);
    }
    switch (code) {
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
            return failure.set(message::x11_connect_limit, shown.text,
                               platform::system_words(ENOMEM).text);
        // The screen comes from parsing the name again: for ":0.3" the message says 3.
        case XCB_CONN_CLOSED_INVALID_SCREEN:
            return failure.set(message::x11_no_screen, shown.text, screen);
        case XCB_CONN_CLOSED_PARSE_ERR:
            return failure.set(message::x11_not_a_display_name, shown.text);
        default:
            break;
    }
    const platform::ShownText reason =
        platform::shown_text(!refusal.empty() ? refusal.text() : "it closed the connection");
    // A local display can be probed, which separates a machine with no server running from a
    // server that turned this client away.
    if (local_host) {
        if (!local_x_server_answers(display)) {
            return failure.set(message::x11_no_server, shown.text);
        }
        return failure.set(message::x11_refused, shown.text, reason.text);
    }
    return failure.set(message::x11_unreachable, shown.text, reason.text);
}

// Asks the socket itself rather than the name: "localhost:10" reached over TCP is not local here,
// although the host is this machine. A failing getsockname counts as not local.
bool over_local_socket(xcb_connection_t* connection) noexcept
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address),
                       &length) == 0 &&
           address.ss_family == AF_UNIX;
}

}  // namespace

bool x11_connect(const char* display_name, X11OpeningBound& bound, X11Connection& opened,
                 platform::Failure& failure) noexcept
{
    // The reason goes through "%s" so that a percent sign in it is not read as a format.
    if (const char* unloaded = nullptr; !x11_library_load(&unloaded)) {
        return failure.set("%s", unloaded);
    }
    const char* name = display_name != nullptr ? display_name : "";
    X11Dialed dialed;
    int system_error = 0;
    platform::Failure refusal;
    xcb_connection_t* connection =
        x11_connect_quietly(X11Quiet::if_possible, name, bound, dialed, system_error, refusal);
    // No connection object means the dial gave none. Its failure is translated to xcb's codes, so
    // that describe_failure has one set of causes to tell apart.
    if (connection == nullptr) {
        if (dialed.failure == X11DialFailure::not_answered) {
            return x11_not_answered(name, failure);
        }
        return describe_failure(name,
                                dialed.failure == X11DialFailure::not_a_name
                                    ? XCB_CONN_CLOSED_PARSE_ERR
                                    : XCB_CONN_ERROR,
                                system_error, refusal, failure);
    }
    // libxcb reports a failed handshake through an object in an error state, which still has to be
    // disconnected. The bound is asked before the code is worded: a socket shut down at the
    // deadline looks to libxcb like any other lost connection.
    if (const int code = xcb_connection_has_error(connection); code != 0) {
        xcb_disconnect(connection);
        if (bound.expired()) {
            return x11_not_answered(name, failure);
        }
        return describe_failure(name, code, system_error, refusal, failure);
    }
    const xcb_screen_t* screen = x11_screen(connection, dialed.screen);
    if (screen == nullptr) {
        // The watch lets go first. It closes its duplicate, and where it holds only the
        // connection's own number, it cannot shut down a descriptor that reuses that number after
        // the disconnect.
        bound.watch(-1);
        xcb_disconnect(connection);
        return failure.set(message::x11_no_screen, platform::shown_text(name).text, dialed.screen);
    }
    opened.connection = connection;
    opened.screen = screen;
    opened.local = over_local_socket(connection);
    return true;
}

bool x11_not_answered(const char* display_name, platform::Failure& failure) noexcept
{
    // Changing the bound without rewording the message stops the build.
    static_assert(x11_answer_bound_s == 5, "the message names the bound");
    return failure.set(message::x11_silent,
                       platform::shown_text(display_name != nullptr ? display_name : "").text);
}

const char* x11_error_text(std::uint8_t code) noexcept
{
    // In the order of the protocol's codes, which start at 1: code 3 reads core[2], BadWindow. A
    // row moved or left out would shift the names after it.
    static constexpr const char* core[] = {
        "BadRequest (bad request code)",
        "BadValue (integer parameter out of range for operation)",
        "BadWindow (invalid Window parameter)",
        "BadPixmap (invalid Pixmap parameter)",
        "BadAtom (invalid Atom parameter)",
        "BadCursor (invalid Cursor parameter)",
        "BadFont (invalid Font parameter)",
        "BadMatch (invalid parameter attributes)",
        "BadDrawable (invalid Pixmap or Window parameter)",
        "BadAccess (attempt to access private resource denied)",
        "BadAlloc (insufficient resources for operation)",
        "BadColor (invalid Colormap parameter)",
        "BadGC (invalid GC parameter)",
        "BadIDChoice (invalid resource ID chosen for this connection)",
        "BadName (named color or font does not exist)",
        "BadLength (poly request too large or internal Xlib length error)",
        "BadImplementation (server does not implement operation)",
    };
    // Code 0 and codes above 17 fall outside the table and get the extension wording.
    if (code >= 1 && code <= std::size(core)) {
        return core[code - 1];
    }
    return "BadExtension (an extension's request failed)";
}

void x11_connection_broken(int code, bool opening, platform::Failure& reason) noexcept
{
    switch (code) {
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
            // libxcb's own allocation failed.
            if (opening) {
                // The connection code carries no errno, so ENOMEM is supplied to get the system's
                // words for it.
                reason.set(message::x11_open_limit, platform::system_words(ENOMEM).text);
            } else {
                reason.set(message::x11_run_failed, platform::system_words(ENOMEM).text);
            }
            break;
        case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
            if (opening) {
                reason.set(message::x11_open_too_long);
            } else {
                reason.set(message::window_system_error,
                           "a request was longer than the X server takes");
            }
            break;
        default:
            if (opening) {
                reason.set(message::x11_open_closed);
            } else {
                reason.set(message::lost);
            }
            break;
    }
}

}  // namespace bgi::backend
