// A program run by the end-to-end tests: started with an environment of the test's choosing, its
// stdout and stderr kept in unnamed files, its end awaited with a bound. The destructor kills a
// child that is still running, so a failing test never leaves one behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;

// The environment a child starts with: this process's own, then changed.
class Environment {
  public:
    static Environment inherited();

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);
    std::optional<std::string> get(const std::string& name) const;

    std::vector<std::string> entries() const { return entries_; }

  private:
    std::vector<std::string> entries_;  // "NAME=value"
};

class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    // Starts argv[0] (a path) with `argv` and `environment`. `inherit_fd`, when not -1, is passed
    // to the child as its descriptor `child_fd`; `working_dir`, when not empty, is the child's
    // working directory. False with the reason in `error`.
    bool start(const std::vector<std::string>& argv, const Environment& environment,
               std::string& error, int inherit_fd = -1, int child_fd = -1,
               const std::string& working_dir = {});

    // The next start() gives the child no standard output and no standard error at all, as a
    // launcher may start a program; out() and err() then stay empty.
    void start_without_output_streams() { output_closed_ = true; }

    // The next start() also passes `fd` to the child as its descriptor `child_fd`. Each `fd` must
    // be above every `child_fd`, so that no passing overwrites one still to pass.
    void pass_descriptor(int fd, int child_fd) { passed_.push_back({fd, child_fd}); }

    // The next start() runs the child under this resource limit (RLIMIT_...), set in the child
    // before it runs the program, as prlimit(1) does. A child that cannot set it ends with status
    // 127 before running the program, saying why on its stderr.
    void limit_resource(int resource, std::uint64_t soft, std::uint64_t hard);

    pid_t pid() const { return pid_; }
    Clock::time_point start_time() const { return start_time_; }

    // True once the child has ended; never blocks.
    bool ended();
    // Waits until the child ends or `timeout` passes; true when it ended.
    bool wait_for_end(Clock::duration timeout);
    // When the child was first seen to have ended, and its wait status; only once ended().
    Clock::time_point end_time() const { return end_time_; }
    int wait_status() const { return wait_status_; }

    // Sends `signal` to a running child.
    void signal(int signal_number);
    // Ends a running child for good: SIGTERM, then SIGKILL after `grace`.
    void stop(Clock::duration grace = std::chrono::seconds(3));

    // What the child has written so far.
    std::string out() const;
    std::string err() const;

  private:
    void release();
    bool start_limited(const std::vector<char*>& args, const std::vector<char*>& env,
                       int inherit_fd, int child_fd, const std::string& working_dir,
                       std::string& error);

    pid_t pid_ = -1;
    bool ended_ = false;
    int wait_status_ = 0;
    Clock::time_point start_time_;
    Clock::time_point end_time_;
    int out_fd_ = -1;
    int err_fd_ = -1;
    bool output_closed_ = false;

    struct Limit {
        int resource = 0;
        std::uint64_t soft = 0;
        std::uint64_t hard = 0;
    };
    std::vector<Limit> limits_;

    struct Passed {
        int fd = -1;
        int child_fd = -1;
    };
    std::vector<Passed> passed_;
};

// Polls until `ready` holds for the server just started as `server`, at most `bound`. False with
// why in `error`: the server ended first ("NAME exited with status 1; it said: ..."), or it did
// not `awaited` in time ("NAME did not AWAITED; it said: ...").
bool wait_until_serving(ChildProcess& server, const std::string& name, const std::string& awaited,
                        Clock::duration bound, const std::function<bool()>& ready,
                        std::string& error);

// "exited with status 0", "killed by signal 11 (Segmentation fault)".
std::string describe_wait_status(int status);

// Seconds as a double, for messages.
double seconds(Clock::duration duration);

}  // namespace e2e
