// Runs one command and writes what the kernel counted of it, as wait4() returns it, to a file:
//   run_rusage OUTPUT COMMAND [ARGUMENT...]
// OUTPUT gets one line, "USER_US SYSTEM_US MAXRSS_KIB": the command's user and system CPU to the
// microsecond and its peak resident memory. bench/whole_run.sh runs each program under it, as
// /usr/bin/time gives CPU only to the hundredth of a second and adds its own start-up to the
// shell's count of its children. It ends with the command's status, or 128 plus the signal that
// ended the command; 127 where the command cannot be started.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: run_rusage OUTPUT COMMAND [ARGUMENT...]\n");
        return 2;
    }
    const pid_t child = fork();
    if (child < 0) {
        std::perror("run_rusage: fork");
        return 127;
    }
    if (child == 0) {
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
    std::fprintf(output, "%lld %lld %ld\n",
                 static_cast<long long>(usage.ru_utime.tv_sec) * 1000000 + usage.ru_utime.tv_usec,
                 static_cast<long long>(usage.ru_stime.tv_sec) * 1000000 + usage.ru_stime.tv_usec,
                 usage.ru_maxrss);
    if (std::fclose(output) != 0) {
        std::perror("run_rusage: the output file");
        return 127;
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
