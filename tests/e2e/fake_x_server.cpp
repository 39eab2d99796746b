// A listener where an X server is expected that is not one: for the tests of what a client says
// when the "server" it reaches never finishes the handshake or refuses it.
//
//   fake_x_server [--unix PATH] silent
//   fake_x_server [--unix PATH] junk
//   fake_x_server [--unix PATH] refuse REASON
//
// silent: accepts every connection and never writes a byte (what it is sent is read and
// dropped). junk: answers the client's first bytes with something that is no X reply (an HTTP
// server's), whose header promises more than ever follows, and then says nothing. refuse: reads
// the client's setup request and answers with a well-formed refusal (status 0, "Failed")
// carrying REASON as given, control characters and all, cut at the 255 bytes the protocol holds.
//
// It listens on TCP 127.0.0.1:6000+N for the first free N from 100 on, and writes N and a newline
// to standard output once listening; with --unix, on the Unix socket PATH instead (removed again
// when it ends), and writes "ready" and a newline. It serves until SIGTERM or SIGINT.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

volatile sig_atomic_t stopping = 0;

void stop(int)
{
    stopping = 1;
}

enum class Mode { silent, junk, refuse };

struct Client {
    int fd = -1;
    std::string received;
    bool answered = false;
};

int usage()
{
    std::fputs("usage: fake_x_server [--unix PATH] silent|junk|refuse REASON\n", stderr);
    return 2;
}

int listen_tcp(int& number)
{
    for (number = 100; number < 1000; ++number) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return -1;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            listen(fd, 16) == 0) {
            return fd;
        }
        close(fd);
    }
    return -1;
}

int listen_unix(const std::string& path)
{
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The padded length of a field of `n` bytes in the X protocol.
std::size_t padded(std::size_t n)
{
    return (n + 3) & ~std::size_t{3};
}

// The whole setup request, once it has all come: byte order, version, the authorisation's name
// and data.
bool setup_request_complete(const std::string& received, bool& msb)
{
    if (received.size() < 12) {
        return false;
    }
    msb = received[0] == 'B';
    const auto card16 = [&](std::size_t at) {
        const auto hi = static_cast<unsigned char>(received[at + (msb ? 0 : 1)]);
        const auto lo = static_cast<unsigned char>(received[at + (msb ? 1 : 0)]);
        return static_cast<std::size_t>((hi << 8) | lo);
    };
    return received.size() >= 12 + padded(card16(6)) + padded(card16(8));
}

// A refusal in the client's byte order: status 0, the reason's length, protocol 11.0, the
// length of what follows in 4-byte units, then the reason, padded.
std::string refusal(std::string_view reason, bool msb)
{
    if (reason.size() > 255) {
        reason = reason.substr(0, 255);
    }
    const std::size_t length = padded(reason.size());
    std::string reply(8 + length, '\0');
    reply[1] = static_cast<char>(reason.size());
    const auto put16 = [&](std::size_t at, std::size_t value) {
        reply[at + (msb ? 1 : 0)] = static_cast<char>(value & 0xff);
        reply[at + (msb ? 0 : 1)] = static_cast<char>(value >> 8);
    };
    put16(2, 11);
    put16(6, length / 4);
    reply.replace(8, reason.size(), reason);
    return reply;
}

// Everything of `text`, or false where the client is gone.
bool write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t wrote = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// What the client is told once its bytes have come; false where it is done with.
bool answer(Client& client, Mode mode, std::string_view reason)
{
    if (client.answered || mode == Mode::silent) {
        return true;
    }
    if (mode == Mode::junk) {
        // Read as an X reply, this promises some 48 KiB more than is sent.
        client.answered = true;
        return write_all(client.fd, "HTTP/1.0 400 Bad Request\r\n\r\n");
    }
    bool msb = false;
    if (!setup_request_complete(client.received, msb)) {
        return true;
    }
    client.answered = true;
    write_all(client.fd, refusal(reason, msb));
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    std::string unix_path;
    if (arguments.size() >= 2 && arguments[0] == "--unix") {
        unix_path = arguments[1];
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    if (arguments.empty()) {
        return usage();
    }
    Mode mode = Mode::silent;
    std::string_view reason;
    if (arguments[0] == "silent" && arguments.size() == 1) {
        mode = Mode::silent;
    } else if (arguments[0] == "junk" && arguments.size() == 1) {
        mode = Mode::junk;
    } else if (arguments[0] == "refuse" && arguments.size() == 2) {
        mode = Mode::refuse;
        reason = arguments[1];
    } else {
        return usage();
    }

    struct sigaction action {};
    action.sa_handler = stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int number = 0;
    const int listening = unix_path.empty() ? listen_tcp(number) : listen_unix(unix_path);
    if (listening < 0) {
        std::fprintf(stderr, "fake_x_server: cannot listen: %s\n", std::strerror(errno));
        return 1;
    }
    if (unix_path.empty()) {
        std::printf("%d\n", number);
    } else {
        std::printf("ready\n");
    }
    std::fflush(stdout);

    std::vector<Client> clients;
    while (stopping == 0) {
        std::vector<pollfd> watched{{listening, POLLIN, 0}};
        for (const Client& client : clients) {
            watched.push_back({client.fd, POLLIN, 0});
        }
        if (poll(watched.data(), watched.size(), -1) < 0) {
            continue;  // a signal: stopping is looked at again
        }
        if ((watched[0].revents & POLLIN) != 0) {
            const int accepted = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0) {
                clients.push_back(Client{accepted, {}, false});
            }
        }
        // The clients watched are the first watched.size() - 1; any accepted above come after.
        for (std::size_t i = watched.size() - 1; i-- > 0;) {
            if (watched[i + 1].revents == 0) {
                continue;
            }
            Client& client = clients[i];
            char buffer[4096];
            const ssize_t got = read(client.fd, buffer, sizeof buffer);
            bool keep = got > 0 || (got < 0 && errno == EINTR);
            if (got > 0) {
                client.received.append(buffer, static_cast<std::size_t>(got));
                keep = answer(client, mode, reason);
            }
            if (!keep) {
                close(client.fd);
                clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    for (const Client& client : clients) {
        close(client.fd);
    }
    close(listening);
    if (!unix_path.empty()) {
        unlink(unix_path.c_str());
    }
    return 0;
}
