#include "hexstar_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sstream>

namespace e2e {

std::string describe(ChildProcess& process)
{
    std::string text = process.ended() ? describe_wait_status(process.wait_status())
                                       : std::string("still running");
    text += "\n  stdout: \"" + process.out() + "\"\n  stderr: \"" + process.err() + "\"";
    return text;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

Environment hexstar_environment(const std::string& display)
{
    Environment environment = Environment::inherited();
    environment.unset("WAYLAND_DISPLAY");
    environment.unset("SDL_VIDEODRIVER");
    if (display.empty()) {
        environment.unset("DISPLAY");
    } else {
        environment.set("DISPLAY", display);
    }
    // Only used by LeakSanitizer builds: leaks of system libraries kept until exit.
    std::string lsan = environment.get("LSAN_OPTIONS").value_or("");
    environment.set("LSAN_OPTIONS",
                    (lsan.empty() ? "" : lsan + ":") +
                        "print_suppressions=0:suppressions=" HEXSTAR_E2E_LSAN_SUPPRESSIONS);
    // Only used by ThreadSanitizer builds: races inside system libraries' own threads.
    std::string tsan = environment.get("TSAN_OPTIONS").value_or("");
    environment.set("TSAN_OPTIONS",
                    (tsan.empty() ? "" : tsan + ":") +
                        "print_suppressions=0:suppressions=" HEXSTAR_E2E_TSAN_SUPPRESSIONS);
    return environment;
}

void start_hexstar(ChildProcess& process, const Environment& environment,
                   const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {HEXSTAR_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string error;
    ASSERT_TRUE(process.start(argv, environment, error)) << error;
}

void expect_quiet_success(ChildProcess& process)
{
    ASSERT_TRUE(process.ended());
    EXPECT_TRUE(WIFEXITED(process.wait_status()) && WEXITSTATUS(process.wait_status()) == 0)
        << describe(process);
    EXPECT_EQ(process.out(), "");
    EXPECT_EQ(process.err(), "");
}

std::string expect_reasoned_failure(ChildProcess& process)
{
    EXPECT_TRUE(process.ended());
    EXPECT_FALSE(WIFSIGNALED(process.wait_status())) << describe(process);
    EXPECT_TRUE(WIFEXITED(process.wait_status()) && WEXITSTATUS(process.wait_status()) == 0)
        << describe(process);
    EXPECT_EQ(process.out(), "");
    const std::vector<std::string> err = lines(process.err());
    if (err.size() < 2) {
        ADD_FAILURE() << "expected the reason and the no-window complaint: " << process.err();
        return {};
    }
    EXPECT_EQ(err.back(), no_window_message);
    EXPECT_FALSE(err[err.size() - 2].empty()) << "no reason before the no-window complaint";
    return err[err.size() - 2];
}

const test_support::Image& golden()
{
    static const test_support::Image image = [] {
        test_support::Image read;
        std::string error;
        if (!test_support::read_png(test_support::golden_dir() + "/hexstar.png", read, error)) {
            ADD_FAILURE() << error;
        }
        return read;
    }();
    return image;
}

bool same_pixels(const test_support::Image& a, const test_support::Image& b)
{
    return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

}  // namespace e2e
