#include "weston_server.h"

#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace e2e {

namespace {

// A fixed name does not clash between servers, because each one has its own runtime directory.
// start() and connect() must agree on it.
constexpr const char* socket_name = "hexstar-wayland";
// weston starts in about a second, a screenshot takes a fraction of one; the bounds only turn a
// hang into a failure.
constexpr auto start_bound = std::chrono::seconds(20);
constexpr auto screenshot_bound = std::chrono::seconds(20);

}  // namespace

std::unique_ptr<WestonServer> WestonServer::start_nested(const std::string& x_display,
                                                         std::string& error, int scale)
{
    return start(x_display, false, scale, error);
}

std::unique_ptr<WestonServer> WestonServer::start_headless(std::string& error, int scale)
{
    return start("", false, scale, error);
}

std::unique_ptr<WestonServer> WestonServer::start_without_desktop_windows(std::string& error)
{
    return start("", true, 1, error);
}

std::unique_ptr<WestonServer> WestonServer::start(const std::string& x_display,
                                                  bool fullscreen_shell, int scale,
                                                  std::string& error)
{
    std::unique_ptr<WestonServer> server(new WestonServer);
    std::string pattern = (std::filesystem::temp_directory_path() / "hexstar-weston-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) {  // mode 0700
        error = std::string("mkdtemp: ") + std::strerror(errno);
        return nullptr;
    }
    server->runtime_dir_ = pattern;

    Environment environment = Environment::inherited();
    environment.unset("WAYLAND_DISPLAY");
    environment.unset("WAYLAND_SOCKET");
    environment.set("XDG_RUNTIME_DIR", server->runtime_dir_);
    std::vector<std::string> args = {HEXSTAR_E2E_WESTON, std::string("--socket=") + socket_name,
                                     "--idle-time=0"};
    if (!x_display.empty()) {
        environment.set("DISPLAY", x_display);
        args.push_back("--backend=x11-backend.so");
    } else {
        environment.unset("DISPLAY");
        args.push_back("--backend=headless-backend.so");
    }
    if (fullscreen_shell) {
        args.push_back("--shell=fullscreen-shell.so");
    }
    if (scale != 1) {
        args.push_back("--scale=" + std::to_string(scale));
    }
    // The desktop shell fades the whole output in from black once its client has drawn the
    // background; on a loaded machine at scale 3 that fade outlasted a whole run, and every
    // screenshot showed the picture dimmed. Without it the output is exact from the first frame.
    const std::string config = server->runtime_dir_ + "/weston.ini";
    if (!(std::ofstream(config) << "[shell]\nstartup-animation=none\n")) {
        error = "could not write " + config;
        return nullptr;
    }
    // Pixman renders without a GPU; --debug offers the screenshooter interface.
    args.insert(args.end(),
                {"--config=" + config, "--use-pixman", "--width=" + std::to_string(output_width),
                 "--height=" + std::to_string(output_height), "--debug"});
    if (!server->weston_.start(args, environment, error)) {
        return nullptr;
    }

    const std::filesystem::path socket = std::filesystem::path(server->runtime_dir_) / socket_name;
    const auto listening = [&] {
        std::error_code ignored;
        return std::filesystem::is_socket(socket, ignored);
    };
    if (!wait_until_serving(server->weston_, "weston", "open its socket", start_bound, listening,
                            error)) {
        return nullptr;
    }
    // The desktop shell is a client of weston's own, and places windows in the room its panel
    // leaves only once the panel is there: a window mapped before then may lie under the panel.
    // The panel is a dark band across the top over the lighter background.
    const auto desktop_drawn = [&] {
        std::string ignored;
        const std::optional<test_support::Image> shot = server->screenshot(ignored);
        if (!shot) {
            return false;
        }
        const auto brightness = [&](int y) {
            long sum = 0;
            for (int x = 0; x < shot->width; ++x) {
                const std::uint8_t* pixel = shot->at(x, y);
                sum += pixel[0] + pixel[1] + pixel[2];
            }
            return sum / (3L * shot->width);
        };
        return brightness(16 * scale) < 0x40 && brightness(shot->height / 2) > 0x60;
    };
    if (!fullscreen_shell && !wait_until_serving(server->weston_, "weston", "draw its desktop",
                                                 start_bound, desktop_drawn, error)) {
        return nullptr;
    }
    return server;
}

// weston is stopped before its directory is deleted from under it. The path is empty when mkdtemp
// failed, and then there is nothing to remove.
WestonServer::~WestonServer()
{
    weston_.stop();
    if (!runtime_dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtime_dir_, ignored);
    }
}

// SIGKILL cannot be caught, so weston gets no chance to shut down in order and its clients just
// see the connection break. The wait lets the process end before the test goes on.
void WestonServer::kill_abruptly()
{
    weston_.signal(SIGKILL);
    weston_.wait_for_end(std::chrono::seconds(10));
}

void WestonServer::connect(Environment& environment) const
{
    environment.set("WAYLAND_DISPLAY", socket_name);
    environment.set("XDG_RUNTIME_DIR", runtime_dir_);
}

std::optional<test_support::Image> WestonServer::screenshot(std::string& error)
{
    // weston-screenshooter names its file by the time, in its working directory: a directory of
    // its own holds exactly the one picture.
    const std::filesystem::path shots = std::filesystem::path(runtime_dir_) / "screenshot";
    // Clearing comes first because the scan below takes the first .png it meets, which could be an
    // earlier shot. On the first call there is no directory to remove, and that is no error.
    std::error_code failed;
    std::filesystem::remove_all(shots, failed);
    std::filesystem::create_directory(shots, failed);
    if (failed) {
        error = shots.string() + ": " + failed.message();
        return std::nullopt;
    }
    Environment environment = Environment::inherited();
    environment.unset("DISPLAY");
    connect(environment);
    ChildProcess shooter;
    if (!shooter.start({HEXSTAR_E2E_WESTON_SCREENSHOOTER}, environment, error, -1, -1,
                       shots.string())) {
        return std::nullopt;
    }
    // The order matters: the wait status is read only once the wait has reported an end. ended()
    // then tells a timeout from a bad exit in the message.
    if (!shooter.wait_for_end(screenshot_bound) || !WIFEXITED(shooter.wait_status()) ||
        WEXITSTATUS(shooter.wait_status()) != 0) {
        error = "weston-screenshooter " +
                (shooter.ended() ? describe_wait_status(shooter.wait_status())
                                 : std::string("did not end")) +
                "; it said: " + shooter.err();
        return std::nullopt;
    }
    // If the directory cannot be opened, the iterator equals the end, the loop is skipped and the
    // error below is reported.
    for (const auto& entry : std::filesystem::directory_iterator(shots, failed)) {
        if (entry.path().extension() == ".png") {
            test_support::Image image;
            if (!test_support::read_png(entry.path().string(), image, error)) {
                return std::nullopt;
            }
            return image;
        }
    }
    // Reached when the helper exited with 0 but left no .png, so its stderr is the best clue to
    // pass on.
    error = "weston-screenshooter wrote no picture into " + shots.string() +
            "; it said: " + shooter.err();
    return std::nullopt;
}

}  // namespace e2e
