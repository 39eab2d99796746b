/*
 * Runs a private sway session for a test and picks windows out of the JSON tree that sway reports.
 * start() writes a config, launches sway and waits for two sockets; the Wayland one then serves
 * connect() and screenshot(), the IPC one message(). The window finders work on text alone and
 * need no server: the caller fetches the tree through message() and hands it over. Both finders
 * share one depth-first search and differ in the predicate they give it.
 */
#include "sway_server.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace e2e {

namespace {

// sway starts in well under a second; the bound only turns a hang into a failure.
constexpr auto start_bound = std::chrono::seconds(20);

// The window's rectangle on the output from a tree node: `rect` is the container with its
// frame; `window_rect` is the content, relative to the container.
SwayWindow window_of(const nlohmann::json& node)
{
    // With rect.x 100 and window_rect.x 2 the content starts at 102 on the output. at() throws
    // when a field is missing, while value() falls back to its default; find_in_tree catches the
    // throw.
    SwayWindow window;
    window.type = node.value("type", "");
    const nlohmann::json& rect = node.at("rect");
    const nlohmann::json& content = node.at("window_rect");
    window.x = rect.at("x").get<int>() + content.at("x").get<int>();
    window.y = rect.at("y").get<int>() + content.at("y").get<int>();
    window.width = content.at("width").get<int>();
    window.height = content.at("height").get<int>();
    window.pid = node.value("pid", 0L);
    window.border = node.value("border", "");
    return window;
}

template <class Matches>
std::optional<SwayWindow> find_in(const nlohmann::json& node, const Matches& matches)
{
    // A node is tested before its children, so the outermost match wins. Without window_rect a
    // node cannot be converted, yet its children are still searched.
    if (node.contains("window_rect") && matches(node)) {
        return window_of(node);
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (node.contains(children)) {
            for (const nlohmann::json& child : node[children]) {
                if (auto found = find_in(child, matches)) {
                    return found;
                }
            }
        }
    }
    return std::nullopt;
}

template <class Matches>
std::optional<SwayWindow> find_in_tree(const std::string& tree, const Matches& matches)
{
    // With exceptions turned off, malformed text yields a discarded value instead of a throw.
    const nlohmann::json parsed = nlohmann::json::parse(tree, nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    // A field that is missing or of the wrong type ends the whole search, and the caller sees the
    // same null as for no match.
    try {
        return find_in(parsed, matches);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::unique_ptr<SwayServer> SwayServer::start(std::string& error)
{
    std::unique_ptr<SwayServer> server(new SwayServer);
    if (!server->runtime_.make("hexstar-sway", error)) {
        return nullptr;
    }
    const std::string config = server->runtime_.dir() + "/config";
    {
        // No XWayland: the session is Wayland alone, as the program must serve it.
        std::ofstream out(config);
        // The enclosing scope closes the stream, so the line is on disk before sway reads the
        // config.
        out << "xwayland disable\n";
        if (!out) {
            error = "cannot write " + config;
            return nullptr;
        }
    }

    // sway refuses root.
    std::vector<std::string> argv = {HEXSTAR_E2E_SWAY, "-c", config};
    if (!server->runtime_.run_as_nobody_when_root(argv, {config}, error) ||
        !server->sway_.start(argv, server->runtime_.compositor_environment(), error)) {
        return nullptr;
    }

    std::string wayland;
    // Each poll looks both sockets up again and stores the result, so after a successful wait the
    // two strings hold the paths found last.
    const auto listening = [&] {
        wayland = server->runtime_.socket("wayland-");
        server->ipc_socket_ = server->runtime_.socket("sway-ipc.");
        return !wayland.empty() && !server->ipc_socket_.empty();
    };
    if (!wait_until_serving(server->sway_, "sway", "open its sockets", start_bound, listening,
                            error)) {
        return nullptr;
    }
    // Clients resolve a bare name against XDG_RUNTIME_DIR, so a path ending in /wayland-1 is kept
    // as wayland-1. The IPC socket stays as found, since SWAYSOCK takes a path.
    server->wayland_display_ = std::filesystem::path(wayland).filename().string();
    return server;
}

SwayServer::~SwayServer()
{
    sway_.stop();
}

void SwayServer::connect(Environment& environment) const
{
    environment.set("WAYLAND_DISPLAY", wayland_display_);
    environment.set("XDG_RUNTIME_DIR", runtime_.dir());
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
    return runtime_.screenshot(wayland_display_, error);
}

std::optional<SwayWindow> find_sway_window(const std::string& tree, const std::string& title)
{
    // The type check matters because a node's name can be null: get() would throw there and
    // abandon the rest of the tree.
    return find_in_tree(tree, [&title](const nlohmann::json& node) {
        return node.contains("name") && node["name"].is_string() &&
               node["name"].get<std::string>() == title;
    });
}

std::optional<SwayWindow> find_sway_window_of(const std::string& tree, long pid)
{
    return find_in_tree(tree, [pid](const nlohmann::json& node) {
        return node.contains("pid") && node["pid"].is_number_integer() &&
               node["pid"].get<long>() == pid;
    });
}

}  // namespace e2e
