#include "cage_server.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

namespace {

// cage starts in well under a second, and ends as soon as its application does; the bounds only
// turn a hang into a failure.
constexpr auto start_bound = std::chrono::seconds(20);
constexpr auto end_bound = std::chrono::seconds(10);

constexpr const char* holder_pid_file = "holder.pid";

}  // namespace

std::unique_ptr<CageServer> CageServer::start(Frames frames, std::string& error)
{
    std::unique_ptr<CageServer> server(new CageServer);
    server->x_server_ = XServer::start(error, XServer::WindowManager::none);
    if (!server->x_server_ || !server->runtime_.make("hexstar-cage", error)) {
        return nullptr;
    }
    // The holder notes its process in the runtime directory, for the destructor to end it.
    // Room for every argument first: GCC 14 wrongly warns of the vector's growth otherwise.
    std::vector<std::string> argv;
    argv.reserve(6);
    argv.emplace_back(HEXSTAR_E2E_CAGE);
    if (frames == Frames::none) {
        argv.emplace_back("-d");
    }
    for (std::string argument : {std::string("--"), std::string("/bin/sh"), std::string("-c"),
                                 std::string("echo $$ > \"$XDG_RUNTIME_DIR/") + holder_pid_file +
                                     "\" && exec sleep infinity"}) {
        argv.push_back(std::move(argument));
    }
    Environment environment = server->runtime_.compositor_environment();
    environment.set("WLR_BACKENDS", "x11");
    environment.set("DISPLAY", server->x_server_->display_name());
    if (!server->runtime_.run_as_nobody_when_root(argv, {}, error) ||
        !server->cage_.start(argv, environment, error)) {
        return nullptr;
    }

    std::string wayland;
    const auto listening = [&] {
        wayland = server->runtime_.socket("wayland-");
        std::error_code ignored;
        return !wayland.empty() &&
               std::filesystem::exists(server->runtime_.dir() + "/" + holder_pid_file, ignored);
    };
    if (!wait_until_serving(server->cage_, "cage", "open its socket", start_bound, listening,
                            error)) {
        return nullptr;
    }
    server->wayland_display_ = std::filesystem::path(wayland).filename().string();
    return server;
}

CageServer::~CageServer()
{
    if (cage_.pid() <= 0 || cage_.ended()) {
        return;
    }
    std::ifstream in(runtime_.dir() + "/" + holder_pid_file);
    long holder = 0;
    if (in >> holder && holder > 0) {
        kill(static_cast<pid_t>(holder), SIGTERM);
    }
    if (!cage_.wait_for_end(end_bound)) {
        cage_.stop();
    }
}

void CageServer::connect(Environment& environment) const
{
    environment.set("WAYLAND_DISPLAY", wayland_display_);
    environment.set("XDG_RUNTIME_DIR", runtime_.dir());
}

}  // namespace e2e
