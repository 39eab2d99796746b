/*
 * Runs a child program with its output captured in unlinked temporary files, and watches for its
 * end by polling. Starting first ends any earlier child, opens the two output files, then takes
 * one of two routes: posix_spawn, or fork and exec when resource limits are set. Everything that
 * waits, signals or cleans up goes through ended(), which reaps the child once and records its
 * status and end time. That keeps a process id from being signalled after it was reaped, when the
 * system may have given it to another process.
 */
#include "child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace e2e {

namespace {

// An unnamed file the child writes into and the test reads back; nothing is left on disk.
int unnamed_file(std::string& error)
{
    // A TMPDIR that is unset and one that is set but empty both fall back to /tmp.
    const char* tmpdir = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/hexstar-e2e-XXXXXX";
    // mkostemp writes the chosen name over the X's, so pattern holds the real path for unlink and
    // for the message. Close-on-exec keeps this descriptor out of the child; the copies made with
    // dup2 as its stdout and stderr do not carry the flag.
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot create a file in " + pattern + ": " + std::strerror(errno);
        return -1;
    }
    unlink(pattern.c_str());
    return fd;
}

// Reads from the start of the file at every call, so out() and err() can be asked repeatedly while
// the child runs. Descriptor -1, before a start, gives an empty text.
std::string read_all(int fd)
{
    std::string text;
    if (fd < 0) {
        return text;
    }
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        // The child's stdout or stderr shares this descriptor's file position. pread leaves that
        // position alone; a plain read with a seek to the start would make the child's next write
        // land in the wrong place.
        const ssize_t got = pread(fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    return text;
}

}  // namespace

Environment Environment::inherited()
{
    Environment environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.entries_.emplace_back(*entry);
    }
    return environment;
}

void Environment::set(const std::string& name, const std::string& value)
{
    // Removing first keeps one entry per name; with two, which one the child sees would depend on
    // how it searches.
    unset(name);
    entries_.push_back(name + "=" + value);
}

void Environment::unset(const std::string& name)
{
    // The '=' right after the name must match too: unset("HOME") removes "HOME=/root" but keeps
    // "HOMEPAGE=x". The size test comes first, so indexing at name.size() stays inside the entry.
    std::erase_if(entries_, [&](const std::string& entry) {
        return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
               entry[name.size()] == '=';
    });
}

std::optional<std::string> Environment::get(const std::string& name) const
{
    for (const std::string& entry : entries_) {
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
            entry[name.size()] == '=') {
            return entry.substr(name.size() + 1);
        }
    }
    return std::nullopt;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
{
    *this = std::move(other);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    // The child this object held is killed before the other's is taken over. The other is left
    // with pid and descriptors at -1, so its destructor neither kills the child nor closes the
    // files now owned here.
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        ended_ = other.ended_;
        wait_status_ = other.wait_status_;
        start_time_ = other.start_time_;
        end_time_ = other.end_time_;
        out_fd_ = std::exchange(other.out_fd_, -1);
        err_fd_ = std::exchange(other.err_fd_, -1);
        output_closed_ = other.output_closed_;
        limits_ = std::move(other.limits_);
        passed_ = std::move(other.passed_);
    }
    return *this;
}

ChildProcess::~ChildProcess()
{
    release();
}

void ChildProcess::release()
{
    // Waiting after SIGKILL reaps the child, which would otherwise stay as a zombie of the test
    // process. The wait is bounded, so a child stuck in the kernel cannot hang the test for good.
    if (pid_ > 0 && !ended()) {
        kill(pid_, SIGKILL);
        wait_for_end(std::chrono::seconds(10));
    }
    pid_ = -1;
    for (int* fd : {&out_fd_, &err_fd_}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

bool ChildProcess::start(const std::vector<std::string>& argv, const Environment& environment,
                         std::string& error, int inherit_fd, int child_fd,
                         const std::string& working_dir)
{
    // An object can be started again: the earlier child is killed and its output files are closed,
    // so read out() and err() before that.
    release();
    ended_ = false;
    wait_status_ = 0;
    out_fd_ = unnamed_file(error);
    err_fd_ = unnamed_file(error);
    if (out_fd_ < 0 || err_fd_ < 0) {
        return false;
    }

    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    // The pointers in env point into these strings, so this copy must stay alive until the child
    // has been started.
    const std::vector<std::string> entries = environment.entries();
    std::vector<char*> env;
    for (const std::string& entry : entries) {
        env.push_back(const_cast<char*>(entry.c_str()));
    }
    env.push_back(nullptr);

    // Taken before the spawn, so a duration measured from start_time() includes the time to create
    // and load the program.
    start_time_ = Clock::now();
    if (!limits_.empty()) {
        return start_limited(args, env, inherit_fd, child_fd, working_dir, error);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output_closed_) {
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
    } else {
        // File actions run in the order they were added: the standard streams first, then the
        // passed descriptors, which may therefore replace a standard stream.
        posix_spawn_file_actions_adddup2(&actions, out_fd_, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err_fd_, STDERR_FILENO);
    }
    if (inherit_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, inherit_fd, child_fd);
    }
    for (const Passed& passed : passed_) {
        posix_spawn_file_actions_adddup2(&actions, passed.fd, passed.child_fd);
    }
    if (!working_dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
    }
    // The test may run with signals ignored or blocked (a shell's background job ignores SIGINT
    // and SIGQUIT); the child starts with the defaults, as from a desktop.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const int result = posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), env.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so the message uses result and not errno. After
    // a failure pid_ has no defined value; -1 marks that there is no child.
    if (result != 0) {
        pid_ = -1;
        error = "cannot start " + argv[0] + ": " + std::strerror(result);
        return false;
    }
    return true;
}

void ChildProcess::limit_resource(int resource, std::uint64_t soft, std::uint64_t hard)
{
    limits_.push_back(Limit{resource, soft, hard});
}

// posix_spawn has no way to set a resource limit in the child, so a limited child is forked and
// sets up the same as posix_spawn does above, then sets its limits and runs the program. Between
// fork and exec it makes system calls only, as a forked child of a threaded process must.
bool ChildProcess::start_limited(const std::vector<char*>& args, const std::vector<char*>& env,
                                 int inherit_fd, int child_fd, const std::string& working_dir,
                                 std::string& error)
{
    // Converted before the fork because filling a vector allocates, and the allocator's lock may
    // be held by another thread at that moment.
    std::vector<rlimit> values;
    for (const Limit& limit : limits_) {
        values.push_back(rlimit{static_cast<rlim_t>(limit.soft), static_cast<rlim_t>(limit.hard)});
    }
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        const auto fail = [](const char* what) {
            // strerrordesc_np gives a fixed, untranslated text, where strerror may allocate or
            // load a translation. _exit skips the exit handlers and buffered output inherited from
            // the test.
            const char* reason = strerrordesc_np(errno);
            for (const char* part : {"cannot start the child: ", what, ": ", reason, "\n"}) {
                if (write(STDERR_FILENO, part, std::strlen(part)) < 0) {
                    break;
                }
            }
            _exit(127);
        };
        // Onto descriptor 0 and nowhere else: a child limited in descriptors has none to spare.
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd < 0 || dup2(null_fd, STDIN_FILENO) < 0) {
            fail("/dev/null");
        }
        // If the test itself had no stdin, open may return 0 directly; closing it then would undo
        // the redirection.
        if (null_fd != STDIN_FILENO) {
            close(null_fd);
        }
        if (output_closed_) {
            close(STDOUT_FILENO);
            close(STDERR_FILENO);
        } else if (dup2(out_fd_, STDOUT_FILENO) < 0 || dup2(err_fd_, STDERR_FILENO) < 0) {
            fail("dup2");
        }
        if (inherit_fd >= 0 && dup2(inherit_fd, child_fd) < 0) {
            fail("dup2");
        }
        for (const Passed& passed : passed_) {
            if (dup2(passed.fd, passed.child_fd) < 0) {
                fail("dup2");
            }
        }
        if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) {
            fail(working_dir.c_str());
        }
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        // Ignored signals stay ignored across exec, so each is reset. The calls for SIGKILL and
        // SIGSTOP fail, which is harmless: they cannot be changed anyway.
        for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
            sigaction(signal_number, &defaults, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Limits come last, since a low one, on descriptors for example, could make the dup2 calls
        // above fail.
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (setrlimit(static_cast<__rlimit_resource_t>(limits_[i].resource), &values[i]) != 0) {
                fail("setrlimit");
            }
        }
        // Returns only on failure. start() has by then returned true in the parent, so a missing
        // program shows up here as exit status 127.
        execve(args[0], args.data(), env.data());
        fail(args[0]);
    }
    pid_ = pid;
    return true;
}

bool ChildProcess::ended()
{
    if (ended_ || pid_ <= 0) {
        return ended_;
    }
    int status = 0;
    pid_t got = 0;
    do {
        got = waitpid(pid_, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    // waitpid has now reaped the child, so the result is kept and later calls return at the top.
    // The end time is when the end was noticed, which can be later than the end itself.
    if (got == pid_) {
        ended_ = true;
        wait_status_ = status;
        end_time_ = Clock::now();
    }
    return ended_;
}

bool ChildProcess::wait_for_end(Clock::duration timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    // The child is checked before the clock, so even a zero timeout notices one that has already
    // ended.
    while (!ended()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void ChildProcess::signal(int signal_number)
{
    if (pid_ > 0 && !ended()) {
        kill(pid_, signal_number);
    }
}

void ChildProcess::stop(Clock::duration grace)
{
    signal(SIGTERM);
    // Without the pid_ test, an object that was never started would wait out the whole grace, as
    // its ended() stays false.
    if (pid_ > 0 && !wait_for_end(grace)) {
        signal(SIGKILL);
        wait_for_end(std::chrono::seconds(10));
    }
}

std::string ChildProcess::out() const
{
    return read_all(out_fd_);
}

std::string ChildProcess::err() const
{
    return read_all(err_fd_);
}

bool wait_until_serving(ChildProcess& server, const std::string& name, const std::string& awaited,
                        Clock::duration bound, const std::function<bool()>& ready,
                        std::string& error)
{
    const Clock::time_point deadline = Clock::now() + bound;
    while (!ready()) {
        // Checked at each poll, so a server that dies at once is reported with its own message
        // instead of after the full bound.
        if (server.ended()) {
            error = name + " " + describe_wait_status(server.wait_status()) +
                    "; it said: " + server.err();
            return false;
        }
        if (Clock::now() >= deadline) {
            error = name + " did not " + awaited + "; it said: " + server.err();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string describe_wait_status(int status)
{
    // The raw status packs its parts: on Linux 256 means exit status 1, and 11 means killed by
    // signal 11.
    if (WIFEXITED(status)) {
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    return "ended with wait status " + std::to_string(status);
}

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

}  // namespace e2e
