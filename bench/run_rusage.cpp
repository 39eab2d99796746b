// Runs one command and writes what the kernel counted of it, as wait4() returns it, to a file:
//   run_rusage OUTPUT COMMAND [ARGUMENT...]
// OUTPUT gets one line, "USER_US SYSTEM_US MAXRSS_KIB EXEC_NS EXEC_REALTIME_US": the command's user
// and system CPU to the microsecond, its peak resident memory, and the moment of its exec on
// CLOCK_MONOTONIC in nanoseconds and on the wall clock in microseconds (the child reads both just
// before execvp), from which the watchers of bench/whole_run.sh count the window's times.
// bench/whole_run.sh runs each program under it, as /usr/bin/time gives CPU only to the hundredth
// of a second and adds its own start-up to the shell's count of its children. It ends with the
// command's status, or 128 plus the signal that ended the command; 127 where the command cannot be
// started.
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: run_rusage OUTPUT COMMAND [ARGUMENT...]\n");
        return 2;
    }
    // The child's clocks at its exec, in a page it shares with this process.
    void* shared = mmap(nullptr, 2 * sizeof(timespec), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        std::perror("run_rusage: mmap");
        return 127;
    }
    auto* exec_at = static_cast<timespec*>(shared);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("run_rusage: fork");
        return 127;
    }
    if (child == 0) {
        clock_gettime(CLOCK_MONOTONIC, &exec_at[0]);
        clock_gettime(CLOCK_REALTIME, &exec_at[1]);
        execvp(argv[2], argv + 2);
        std::perror("run_rusage: exec");
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    pid_t waited = 0;
    do {
        waited = wait4(child, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        std::perror("run_rusage: wait4");
        return 127;
    }
    std::FILE* output = std::fopen(argv[1], "w");
    if (output == nullptr) {
        std::perror("run_rusage: the output file");
        return 127;
    }
    std::fprintf(output, "%lld %lld %ld %lld %lld\n",
                 static_cast<long long>(usage.ru_utime.tv_sec) * 1000000 + usage.ru_utime.tv_usec,
                 static_cast<long long>(usage.ru_stime.tv_sec) * 1000000 + usage.ru_stime.tv_usec,
                 usage.ru_maxrss,
                 static_cast<long long>(exec_at[0].tv_sec) * 1000000000 + exec_at[0].tv_nsec,
                 static_cast<long long>(exec_at[1].tv_sec) * 1000000 + exec_at[1].tv_nsec / 1000);
    if (std::fclose(output) != 0) {
        std::perror("run_rusage: the output file");
        return 127;
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
