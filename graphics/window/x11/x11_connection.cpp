/*
 * Opens the X connection and turns what can go wrong with it into sentences for the user.
 * x11_connect() calls xcb_connect() while a RefusalCapture holds standard error, then passes the
 * connection code, errno and the captured text to failure(), which picks the wording. On success
 * it walks to the chosen screen and notes whether the socket is local. Separate lookups put errno
 * values, protocol errors and broken connections into words, and atoms are interned in one batch.
 */
#include "window/x11/x11_connection.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include "window/desktop_session.h"

namespace bgi::backend {

namespace {

// These errno values mean that descriptors or memory ran out, which says nothing about the display
// itself, so they get their own wording.
bool is_limit(int code) noexcept
{
    return code == EMFILE || code == ENFILE || code == ENOMEM;
}

// libxcb writes an X server's refusal (its "setup failed" reason) straight to standard error.
// While it connects, standard error goes into a pipe instead, so the reason reaches the user in
// the layer's own sentence and nowhere else. The drawing thread is waiting in initwindow
// meanwhile, so nothing else of the program writes there.
class RefusalCapture {
  public:
    RefusalCapture() noexcept
    {
        // O_NONBLOCK keeps a full pipe from stalling whoever writes to standard error, and an
        // empty one from stalling finish(). If no pipe can be made, both members stay -1 and
        // finish() returns an empty text.
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            return;
        }
        read_end_ = ends[0];
        // The copy is numbered 3 or higher, so it cannot land on a standard stream's descriptor
        // that happens to be closed.
        saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (saved_ < 0 || dup2(ends[1], STDERR_FILENO) < 0) {
            close(ends[1]);
            release();
            return;
        }
        // Standard error is now this process's write end, so putting the old one back closes the
        // pipe for writing and lets the reader see its end.
        close(ends[1]);
    }
    ~RefusalCapture() { release(); }
    RefusalCapture(const RefusalCapture&) = delete;
    RefusalCapture& operator=(const RefusalCapture&) = delete;

    // Standard error back as it was, and what was written meanwhile, trimmed.
    std::string finish()
    {
        std::string text;
        if (saved_ >= 0) {
            // Restoring comes before reading, so that read() can return 0 at the end of the text.
            // The size is tested before each append, so the text may pass 4096 by up to 511 bytes.
            dup2(saved_, STDERR_FILENO);
            char buffer[512];
            ssize_t got = 0;
            while ((got = read(read_end_, buffer, sizeof buffer)) > 0 && text.size() < 4096) {
                text.append(buffer, static_cast<std::size_t>(got));
            }
        }
        release();
        // failure() puts the text in parentheses and adds its own full stop, so "No protocol
        // specified.\n" becomes "No protocol specified".
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '.')) {
            text.pop_back();
        }
        return text;
    }

  private:
    // Can run more than once: each descriptor is set to -1 when closed, so the destructor does
    // nothing after finish().
    void release() noexcept
    {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
        if (read_end_ >= 0) {
            close(read_end_);
            read_end_ = -1;
        }
    }

    int read_end_ = -1;
    int saved_ = -1;
};

// Goes from the most certain cause to the least: a malformed name, a process limit, a code that
// xcb reports exactly, and last a refusal or an absent server. For a local display a probe tells
// those two apart; for a remote host one sentence covers both.
std::string failure(const char* name, int code, int system_error, const std::string& refusal)
{
    const std::string quoted = std::string("Cannot open display \"") + name + "\": ";
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    if (xcb_parse_display(name, &host, &display, &screen) == 0) {
        return quoted + "it is not an X display name (such as \":0\").";
    }
    const std::string host_name = host != nullptr ? host : "";
    std::free(host);
    // errno counts only with the general XCB_CONN_ERROR; the other codes already name their cause.
    if (is_limit(system_error) && code == XCB_CONN_ERROR) {
        return quoted + x11_system_reason(system_error) + ".";
    }
    switch (code) {
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
            return quoted + x11_system_reason(ENOMEM) + ".";
        case XCB_CONN_CLOSED_INVALID_SCREEN:
            return quoted + "the X server there has no screen " + std::to_string(screen) + ".";
        case XCB_CONN_CLOSED_PARSE_ERR:
            return quoted + "it is not an X display name (such as \":0\").";
        default:
            break;
    }
    const std::string reason = !refusal.empty() ? refusal : "it closed the connection";
    if (host_name.empty() || host_name == "unix") {
        if (!local_x_server_answers(display)) {
            return quoted + "no X server answers there.";
        }
        return quoted + "the X server there did not accept the connection (" + reason + ").";
    }
    return quoted + "no X server could be reached there, or it did not accept the connection (" +
           reason + ").";
}

// Asks about this end of the socket, which has the same address family as the server's end. A
// display reached over TCP, even on localhost, gives false, and attach_shared() then does without
// shared memory.
bool over_local_socket(xcb_connection_t* connection) noexcept
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address),
                       &length) == 0 &&
           address.ss_family == AF_UNIX;
}

}  // namespace

bool x11_connect(const char* display_name, X11Connection& opened, std::string& error) noexcept
{
    try {
        int screen_number = 0;
        RefusalCapture capture;
        // Cleared first so that an older errno is not taken for the cause, and copied before
        // finish(), whose own system calls can change it.
        errno = 0;
        xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
        const int system_error = errno;
        const std::string refusal = capture.finish();
        if (const int code = xcb_connection_has_error(connection); code != 0) {
            // xcb_connect() returns an object even when it fails, and that object must still be
            // released. The error code was read beforehand.
            xcb_disconnect(connection);
            error =
                failure(display_name != nullptr ? display_name : "", code, system_error, refusal);
            return false;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // Screen 1 on a server with a single root steps once and leaves rem at 0, which is
        // reported below as a missing screen.
        for (int i = 0; i < screen_number && screens.rem > 0; ++i) {
            xcb_screen_next(&screens);
        }
        if (screens.rem == 0) {
            xcb_disconnect(connection);
            error = std::string("Cannot open display \"") + display_name +
                    "\": the X server there has no screen " + std::to_string(screen_number) + ".";
            return false;
        }
        opened.connection = connection;
        // Points into the setup data that the connection owns, so it is valid only until
        // xcb_disconnect().
        opened.screen = screens.data;
        opened.local = over_local_socket(connection);
        return true;
    } catch (...) {
        error = std::system_category().message(ENOMEM);
        return false;
    }
}

std::string x11_system_reason(int code)
{
    const std::string words = std::system_category().message(code);
    return is_limit(code) ? "the process has reached a limit (" + words + ")" : words;
}

const char* x11_error_text(std::uint8_t code) noexcept
{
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
    // Codes start at 1 and the table at 0: code 3 gives core[2], BadWindow. Code 0 and codes above
    // 17 get the extension text.
    if (code >= 1 && code <= std::size(core)) {
        return core[code - 1];
    }
    return "BadExtension (an extension's request failed)";
}

// Returns string literals, so the driver can keep the pointer in Events::lost without owning it.
const char* x11_connection_lost_reason(int code) noexcept
{
    switch (code) {
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
            return "The window system failed: the process has reached a limit (Cannot allocate "
                   "memory).";
        case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
            return "The window system reported an error: a request was longer than the X server "
                   "takes.";
        default:
            return "The connection to the display was lost.";
    }
}

void x11_intern_atoms(xcb_connection_t* connection, const char* const* names, xcb_atom_t* atoms,
                      int count) noexcept
{
    // Bounds the cookie array on the stack. With more than 32 names only the first 32 are looked
    // up, and the later entries of `atoms` are left as they were.
    constexpr int most = 32;
    xcb_intern_atom_cookie_t cookies[most];
    count = count < most ? count : most;
    // All requests are queued before the first reply is awaited; asking and waiting name by name
    // would cost a round trip for each.
    for (int i = 0; i < count; ++i) {
        cookies[i] = xcb_intern_atom(connection, 0,
                                     static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    }
    for (int i = 0; i < count; ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
        atoms[i] = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
    }
}

}  // namespace bgi::backend
