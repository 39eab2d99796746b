#include "x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "x_client.h"

namespace e2e {

namespace {

// Xvfb and openbox start in well under a second; the bound only turns a hang into a failure.
constexpr auto start_bound = std::chrono::seconds(20);

// Reads the display number Xvfb writes to its -displayfd once it accepts connections.
bool read_display_number(int fd, ChildProcess& xvfb, std::string& number, std::string& error)
{
    const Clock::time_point deadline = Clock::now() + start_bound;
    std::string text;
    while (text.find('\n') == std::string::npos) {
        if (Clock::now() >= deadline) {
            error = "Xvfb did not report its display number within " +
                    std::to_string(seconds(start_bound)) + " s";
            return false;
        }
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, 50);
        if (polled < 0 && errno != EINTR) {
            error = std::string("poll: ") + std::strerror(errno);
            return false;
        }
        if (polled <= 0) {
            continue;
        }
        char buffer[32];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
            xvfb.wait_for_end(std::chrono::seconds(2));
            error = "Xvfb ended before reporting a display: " +
                    describe_wait_status(xvfb.wait_status());
            return false;
        }
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    number = text.substr(0, text.find('\n'));
    return !number.empty();
}

// A file that openbox's --startup command creates in a directory of our own; both are gone
// when this goes.
class StartupMark {
  public:
    StartupMark() = default;
    StartupMark(const StartupMark&) = delete;
    StartupMark& operator=(const StartupMark&) = delete;
    ~StartupMark()
    {
        if (!directory_.empty()) {
            unlink(path().c_str());
            rmdir(directory_.c_str());
        }
    }

    bool create(std::string& error)
    {
        const char* tmpdir = std::getenv("TMPDIR");
        std::string pattern = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") +
                              "/hexstar-e2e-wm-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            error = "cannot create a directory as " + pattern + ": " + std::strerror(errno);
            return false;
        }
        directory_ = pattern;
        return true;
    }

    // openbox splits the command as a shell would, and runs it with its descriptors closed.
    std::string command() const { return "touch '" + path() + "'"; }
    bool reached() const { return access(path().c_str(), F_OK) == 0; }

  private:
    std::string path() const { return directory_ + "/ready"; }

    std::string directory_;
};

}  // namespace

std::unique_ptr<XServer> XServer::start(std::string& error, WindowManager manager)
{
    return start(error, Setup{.manager = manager});
}

std::unique_ptr<XServer> XServer::start(std::string& error, const Setup& setup)
{
    std::unique_ptr<XServer> server(new XServer);

    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        error = std::string("pipe2: ") + std::strerror(errno);
        return nullptr;
    }
    constexpr int display_fd = 3;
    std::vector<std::string> xvfb_args = {
        HEXSTAR_E2E_XVFB, "-displayfd", std::to_string(display_fd), "-screen", "0",
        std::to_string(setup.width) + "x" + std::to_string(setup.height) + "x" +
            std::to_string(setup.depth),
        setup.tcp ? "-listen" : "-nolisten", "tcp",
        // No backing store: a covered or minimised window's pixels are really lost, so the
        // program has to repaint them.
        "-bs",
        // Keep the server up when its last client leaves between two runs.
        "-noreset"};
    if (!setup.shared_memory) {
        xvfb_args.insert(xvfb_args.end(), {"-extension", "MIT-SHM"});
    }
    if (!setup.auth_file.empty()) {
        xvfb_args.insert(xvfb_args.end(), {"-auth", setup.auth_file});
    }
    Environment xvfb_environment = Environment::inherited();
    const bool started =
        server->xvfb_.start(xvfb_args, xvfb_environment, error, pipe_fds[1], display_fd);
    close(pipe_fds[1]);
    std::string number;
    if (!started || !read_display_number(pipe_fds[0], server->xvfb_, number, error)) {
        close(pipe_fds[0]);
        error += "\nXvfb said: " + server->xvfb_.err();
        return nullptr;
    }
    close(pipe_fds[0]);
    server->display_name_ = ":" + number;

    bool managed = true;
    switch (setup.manager) {
        case WindowManager::none:
            break;
        case WindowManager::openbox:
            managed = server->start_openbox(error);
            break;
        case WindowManager::never_maps:
            managed = server->start_never_map_wm(error);
            break;
    }
    if (!managed) {
        return nullptr;
    }
    return server;
}

// openbox sets _NET_SUPPORTING_WM_CHECK early in its start-up, tens of milliseconds before it
// manages windows; a window mapped in that gap is never mapped at all. So the desktop counts as
// ready only when openbox runs its --startup command, which it does once its start-up is complete,
// right before its event loop serves the first request. We wait for that command rather than map
// a probe window and wait for openbox to frame it: the probe would pass through the client list,
// take the focus and give it back before the first test, and a probe mapped in the gap itself
// would never be framed and need a retry of its own.
bool XServer::start_openbox(std::string& error)
{
    StartupMark mark;
    if (!mark.create(error)) {
        return false;
    }
    Environment environment = Environment::inherited();
    environment.set("DISPLAY", display_name_);
    const std::vector<std::string> args = {HEXSTAR_E2E_OPENBOX,    "--sm-disable", "--config-file",
                                           HEXSTAR_E2E_OPENBOX_RC, "--startup",    mark.command()};
    if (!window_manager_.start(args, environment, error)) {
        return false;
    }
    return wait_until_serving(
        window_manager_, "openbox", "start managing windows", start_bound,
        [&] { return mark.reached(); }, error);
}

// test_wm announces itself only once it holds the root's redirect, so its announcement is
// the moment it serves.
bool XServer::start_never_map_wm(std::string& error)
{
    Environment environment = Environment::inherited();
    environment.set("DISPLAY", display_name_);
    if (!window_manager_.start({HEXSTAR_E2E_TEST_WM, "never-maps"}, environment, error)) {
        return false;
    }
    std::unique_ptr<XClient> client = XClient::open(display_name_, error);
    if (!client) {
        return false;
    }
    return wait_until_serving(
        window_manager_, "test_wm", "announce itself", start_bound,
        [&] { return client->window_manager_running(); }, error);
}

XServer::~XServer()
{
    window_manager_.stop();
    xvfb_.stop();
}

void XServer::kill_abruptly()
{
    xvfb_.signal(SIGKILL);
    xvfb_.wait_for_end(std::chrono::seconds(10));
}

}  // namespace e2e
