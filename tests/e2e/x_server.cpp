#include "x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

}  // namespace

std::unique_ptr<XServer> XServer::start(std::string& error, WindowManager manager)
{
    std::unique_ptr<XServer> server(new XServer);

    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        error = std::string("pipe2: ") + std::strerror(errno);
        return nullptr;
    }
    constexpr int display_fd = 3;
    const std::vector<std::string> xvfb_args = {
        HEXSTAR_E2E_XVFB, "-displayfd", std::to_string(display_fd), "-screen", "0", "1024x768x24",
        "-nolisten", "tcp",
        // No backing store: a covered or minimised window's pixels are really lost, so the
        // program has to repaint them.
        "-bs",
        // Keep the server up when its last client leaves between two runs.
        "-noreset"};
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
    if (manager == WindowManager::none) {
        return server;
    }

    Environment openbox_environment = Environment::inherited();
    openbox_environment.set("DISPLAY", server->display_name_);
    const std::vector<std::string> openbox_args = {HEXSTAR_E2E_OPENBOX, "--sm-disable",
                                                   "--config-file", HEXSTAR_E2E_OPENBOX_RC};
    if (!server->openbox_.start(openbox_args, openbox_environment, error)) {
        return nullptr;
    }

    std::unique_ptr<XClient> client = XClient::open(server->display_name_, error);
    if (!client) {
        return nullptr;
    }
    if (!wait_until_serving(
            server->openbox_, "openbox", "start managing windows", start_bound,
            [&] { return client->window_manager_running(); }, error)) {
        return nullptr;
    }
    return server;
}

XServer::~XServer()
{
    openbox_.stop();
    xvfb_.stop();
}

void XServer::kill_abruptly()
{
    xvfb_.signal(SIGKILL);
    xvfb_.wait_for_end(std::chrono::seconds(10));
}

}  // namespace e2e
