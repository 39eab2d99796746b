#include "window/wayland/wayland_box.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

extern char** environ;

namespace bgi::backend {

namespace {

// The statuses of a box that was shown: OK, or closed another way.
constexpr int dismissed_with_ok = 0;
constexpr int dismissed_otherwise = 1;

bool was_dismissed(int status) noexcept
{
    return WIFEXITED(status) &&
           (WEXITSTATUS(status) == dismissed_with_ok || WEXITSTATUS(status) == dismissed_otherwise);
}

void release(WaylandBox& box) noexcept
{
    if (box.pidfd >= 0) {
        close(box.pidfd);
    }
    box = {};
}

// Starts `argv` with the standard streams on /dev/null: a toolkit's warnings are no one's
// business here, the box is the message. False where the program could not be started (it is not
// installed).
bool spawn_quietly(char* const argv[], WaylandBox& box) noexcept
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return false;
    }
    bool ready = true;
    for (int fd = 0; fd <= 2; ++fd) {
        ready = ready && posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                                          fd == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
    }
    pid_t pid = -1;
    const bool started =
        ready && posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) {
        return false;
    }
    box.pid = pid;
    box.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    return true;
}

}  // namespace

bool wayland_box_start(const char* message, WaylandBox& box) noexcept
{
    box = {};
    try {
        // zenity where it is installed (GNOME and most desktops), else KDE's kdialog. zenity's
        // --no-markup shows the message as it is, never read as Pango markup; kdialog has no
        // such switch, and the layer's messages carry no markup for it to find.
        const std::string text = std::string("--text=") + message;
        char* const zenity[] = {
            const_cast<char*>("zenity"),        const_cast<char*>("--error"),
            const_cast<char*>("--title=Error"), const_cast<char*>("--no-markup"),
            const_cast<char*>(text.c_str()),    nullptr};
        char* const kdialog[] = {const_cast<char*>("kdialog"), const_cast<char*>("--title"),
                                 const_cast<char*>("Error"),   const_cast<char*>("--error"),
                                 const_cast<char*>(message),   nullptr};
        return spawn_quietly(zenity, box) || spawn_quietly(kdialog, box);
    } catch (...) {
        return false;
    }
}

bool wayland_box_ended(WaylandBox& box, bool& dismissed) noexcept
{
    int status = 0;
    pid_t ended = 0;
    do {
        ended = waitpid(box.pid, &status, WNOHANG);
    } while (ended < 0 && errno == EINTR);
    if (ended == 0) {
        return false;
    }
    dismissed = ended == box.pid && was_dismissed(status);
    release(box);
    return true;
}

bool wayland_box_finish(WaylandBox& box) noexcept
{
    int status = 0;
    pid_t ended = 0;
    do {
        ended = waitpid(box.pid, &status, 0);
    } while (ended < 0 && errno == EINTR);
    release(box);
    return ended > 0 && was_dismissed(status);
}

void wayland_box_withdraw(const WaylandBox& box) noexcept
{
    if (box.pid > 0) {
        kill(box.pid, SIGTERM);
    }
}

}  // namespace bgi::backend
