#include "sway_server.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

namespace e2e {

namespace {

// sway starts in well under a second, swaymsg and grim answer in a fraction of one; the bounds
// only turn a hang into a failure.
constexpr auto start_bound = std::chrono::seconds(20);
constexpr auto tool_bound = std::chrono::seconds(20);

// The first entry of `dir` whose name starts with `prefix` and is a socket; empty when none.
std::string socket_in(const std::string& dir, const std::string& prefix)
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0 && entry.is_socket(ignored)) {
            return entry.path().string();
        }
    }
    return {};
}

// Runs a tool to its end; false with the reason, including what it printed, in `error`.
bool run_tool(ChildProcess& tool, const std::vector<std::string>& argv,
              const Environment& environment, std::string& error)
{
    if (!tool.start(argv, environment, error)) {
        return false;
    }
    if (!tool.wait_for_end(tool_bound) || !WIFEXITED(tool.wait_status()) ||
        WEXITSTATUS(tool.wait_status()) != 0) {
        error =
            argv.front() + " " +
            (tool.ended() ? describe_wait_status(tool.wait_status()) : std::string("did not end")) +
            "; it said: " + tool.out() + tool.err();
        return false;
    }
    return true;
}

// The window's rectangle on the output from a tree node: `rect` is the container with its
// frame; `window_rect` is the content, relative to the container.
SwayWindow window_of(const nlohmann::json& node)
{
    SwayWindow window;
    window.type = node.value("type", "");
    const nlohmann::json& rect = node.at("rect");
    const nlohmann::json& content = node.at("window_rect");
    window.x = rect.at("x").get<int>() + content.at("x").get<int>();
    window.y = rect.at("y").get<int>() + content.at("y").get<int>();
    window.width = content.at("width").get<int>();
    window.height = content.at("height").get<int>();
    return window;
}

std::optional<SwayWindow> find_in(const nlohmann::json& node, const std::string& title)
{
    if (node.contains("name") && node["name"].is_string() &&
        node["name"].get<std::string>() == title && node.contains("window_rect")) {
        return window_of(node);
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (node.contains(children)) {
            for (const nlohmann::json& child : node[children]) {
                if (auto found = find_in(child, title)) {
                    return found;
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::unique_ptr<SwayServer> SwayServer::start(std::string& error)
{
    std::unique_ptr<SwayServer> server(new SwayServer);
    std::string pattern = (std::filesystem::temp_directory_path() / "hexstar-sway-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) {  // mode 0700
        error = std::string("mkdtemp: ") + std::strerror(errno);
        return nullptr;
    }
    server->runtime_dir_ = pattern;
    const std::string config = server->runtime_dir_ + "/config";
    {
        // No XWayland: the session is Wayland alone, as the program must serve it.
        std::ofstream out(config);
        out << "xwayland disable\n";
        if (!out) {
            error = "cannot write " + config;
            return nullptr;
        }
    }

    std::vector<std::string> argv = {HEXSTAR_E2E_SWAY, "-c", config};
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        const group* nogroup = getgrnam("nogroup");
        if (nobody == nullptr || nogroup == nullptr) {
            error = "sway refuses root, and there is no user nobody or group nogroup to run it as";
            return nullptr;
        }
        for (const std::string& path : {server->runtime_dir_, config}) {
            if (chown(path.c_str(), nobody->pw_uid, nogroup->gr_gid) != 0) {
                error = "chown " + path + ": " + std::strerror(errno);
                return nullptr;
            }
        }
        argv.insert(argv.begin(),
                    {HEXSTAR_E2E_SETPRIV, "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    }

    Environment environment = Environment::inherited();
    environment.unset("DISPLAY");
    environment.unset("WAYLAND_DISPLAY");
    environment.unset("WAYLAND_SOCKET");
    environment.unset("SWAYSOCK");
    environment.set("XDG_RUNTIME_DIR", server->runtime_dir_);
    environment.set("WLR_BACKENDS", "headless");
    environment.set("WLR_RENDERER", "pixman");
    environment.set("WLR_LIBINPUT_NO_DEVICES", "1");
    if (!server->sway_.start(argv, environment, error)) {
        return nullptr;
    }

    std::string wayland;
    const auto listening = [&] {
        wayland = socket_in(server->runtime_dir_, "wayland-");
        server->ipc_socket_ = socket_in(server->runtime_dir_, "sway-ipc.");
        return !wayland.empty() && !server->ipc_socket_.empty();
    };
    if (!wait_until_serving(server->sway_, "sway", "open its sockets", start_bound, listening,
                            error)) {
        return nullptr;
    }
    server->wayland_display_ = std::filesystem::path(wayland).filename().string();
    return server;
}

SwayServer::~SwayServer()
{
    sway_.stop();
    if (!runtime_dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtime_dir_, ignored);
    }
}

void SwayServer::connect(Environment& environment) const
{
    environment.set("WAYLAND_DISPLAY", wayland_display_);
    environment.set("XDG_RUNTIME_DIR", runtime_dir_);
}

std::optional<std::string> SwayServer::message(const std::vector<std::string>& arguments,
                                               std::string& error) const
{
    Environment environment = Environment::inherited();
    environment.set("SWAYSOCK", ipc_socket_);
    std::vector<std::string> argv = {HEXSTAR_E2E_SWAYMSG};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess swaymsg;
    if (!run_tool(swaymsg, argv, environment, error)) {
        return std::nullopt;
    }
    return swaymsg.out();
}

std::optional<test_support::Image> SwayServer::screenshot(std::string& error) const
{
    const std::string path = runtime_dir_ + "/screenshot.png";
    Environment environment = Environment::inherited();
    environment.unset("DISPLAY");
    connect(environment);
    ChildProcess grim;
    if (!run_tool(grim, {HEXSTAR_E2E_GRIM, path}, environment, error)) {
        return std::nullopt;
    }
    test_support::Image image;
    if (!test_support::read_png(path, image, error)) {
        return std::nullopt;
    }
    return image;
}

std::optional<SwayWindow> find_sway_window(const std::string& tree, const std::string& title)
{
    const nlohmann::json parsed = nlohmann::json::parse(tree, nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    try {
        return find_in(parsed, title);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace e2e
