/*
 * Prepares the surroundings of a compositor under test and reads its picture back. make comes
 * first, because dir_ is what the other methods build on; run_as_nobody_when_root and
 * compositor_environment then supply the command line and environment to start the compositor
 * with. Once it runs, socket finds where it listens, and screenshot runs grim against that display
 * through run_tool. Failures come back as a false or empty result with the reason in `error`, and
 * the destructor deletes the directory.
 */
#include "wlroots_compositor.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace e2e {

namespace {

// The tools answer in a fraction of a second; the bound only turns a hang into a failure.
constexpr auto tool_bound = std::chrono::seconds(20);

}  // namespace

WlrootsRuntime::~WlrootsRuntime()
{
    // dir_ stays empty until make succeeds, so a runtime that was never made removes nothing.
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

bool WlrootsRuntime::make(const std::string& stem, std::string& error)
{
    // mkdtemp replaces the six X's in place, so afterwards `pattern` holds the real name.
    std::string pattern = std::filesystem::temp_directory_path() / (stem + "-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) {  // mode 0700
        error = std::string("mkdtemp: ") + std::strerror(errno);
        return false;
    }
    dir_ = pattern;
    return true;
}

bool WlrootsRuntime::run_as_nobody_when_root(std::vector<std::string>& argv,
                                             const std::vector<std::string>& files,
                                             std::string& error) const
{
    if (geteuid() != 0) {
        return true;
    }
    const passwd* nobody = getpwnam("nobody");
    const group* nogroup = getgrnam("nogroup");
    if (nobody == nullptr || nogroup == nullptr) {
        error = argv.front() + " is not to run as root, and there is no user nobody or group " +
                "nogroup to run it as";
        return false;
    }
    // The directory goes along with the files: with mode 0700, nobody could not enter it while
    // root owned it.
    std::vector<std::string> owned = files;
    owned.push_back(dir_);
    for (const std::string& path : owned) {
        if (chown(path.c_str(), nobody->pw_uid, nogroup->gr_gid) != 0) {
            error = "chown " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    // The command goes in front, so {"sway", "-c", "f"} becomes {setpriv, "--reuid=nobody",
    // "--regid=nogroup", "--clear-groups", "sway", "-c", "f"}.
    argv.insert(argv.begin(),
                {HEXSTAR_E2E_SETPRIV, "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    return true;
}

Environment WlrootsRuntime::compositor_environment() const
{
    Environment environment = Environment::inherited();
    environment.unset("DISPLAY");
    environment.unset("WAYLAND_DISPLAY");
    environment.unset("WAYLAND_SOCKET");
    environment.unset("SWAYSOCK");
    environment.set("XDG_RUNTIME_DIR", dir_);
    environment.set("WLR_BACKENDS", "headless");
    environment.set("WLR_RENDERER", "pixman");
    environment.set("WLR_LIBINPUT_NO_DEVICES", "1");
    return environment;
}

std::string WlrootsRuntime::socket(const std::string& prefix) const
{
    std::error_code ignored;
    // A directory that cannot be read gives an empty loop. The socket test matters for a prefix
    // such as "wayland-", which also matches the regular file wayland-0.lock.
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ignored)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0 && entry.is_socket(ignored)) {
            return entry.path().string();
        }
    }
    return {};
}

std::optional<test_support::Image> WlrootsRuntime::screenshot(const std::string& wayland_display,
                                                              std::string& error) const
{
    const std::string path = dir_ + "/screenshot.png";
    Environment environment = Environment::inherited();
    environment.unset("DISPLAY");
    environment.set("WAYLAND_DISPLAY", wayland_display);
    environment.set("XDG_RUNTIME_DIR", dir_);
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

bool run_tool(ChildProcess& tool, const std::vector<std::string>& argv,
              const Environment& environment, std::string& error)
{
    if (!tool.start(argv, environment, error)) {
        return false;
    }
    // The wait stands first because the status means something only after the end. A tool killed
    // by a signal fails WIFEXITED.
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

}  // namespace e2e
