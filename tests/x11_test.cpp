// What the X11 driver does without a real server: the palette's pixel values in each kind of
// TrueColor visual, and what is said when an X server refuses the connection.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "window/x11/x11_box.h"
#include "window/x11/x11_connection.h"
#include "window/x11/x11_dial.h"
#include "window/x11/x11_window.h"

namespace {

// Tests the X11 driver in three groups. The pixel cases turn a colour and a visual's masks into a
// pixel value. The refusal tests run a small server on its own thread that turns each client away;
// the fixture points DISPLAY at it, and standard error is caught in a file to see what leaks
// there. The authority cases write a file byte by byte and ask which cookie is chosen from it for
// an address and display 7. The server has to be listening before the environment names it, and
// the fixture puts the environment back afterwards.
struct Visual {
    const char* name;
    std::uint32_t red, green, blue;
    std::uint8_t depth;
};

// An 8-bit colour and the pixel value expected for it in the given visual.
struct PixelCase {
    Visual visual;
    std::uint8_t r, g, b;
    std::uint32_t pixel;
};

class X11Pixel : public testing::TestWithParam<PixelCase> {};

TEST_P(X11Pixel, ChannelsFollowTheMasksAndFullStaysFull)
{
    const PixelCase& c = GetParam();
    EXPECT_EQ(bgi::backend::x11_pixel(c.r, c.g, c.b, c.visual.red, c.visual.green, c.visual.blue,
                                      c.visual.depth),
              c.pixel);
}

constexpr Visual rgb24{"Rgb24", 0xff0000, 0x00ff00, 0x0000ff, 24};
constexpr Visual rgb30{"Rgb30", 0x3ff00000, 0x000ffc00, 0x000003ff, 30};
// Green has six bits here and the others five: 128 becomes 128 >> 2 = 32 in green, which lands at
// 0x0400, and 128 >> 3 = 16 in red, which lands at 0x8000.
constexpr Visual rgb565{"Rgb565", 0xf800, 0x07e0, 0x001f, 16};
// The same masks as Rgb24. Only the depth of 32 says that the top eight bits belong to the pixel
// and have to be filled.
constexpr Visual argb32{"Argb32", 0xff0000, 0x00ff00, 0x0000ff, 32};
constexpr Visual bgr24{"Bgr24", 0x0000ff, 0x00ff00, 0xff0000, 24};

// Widening 8 bits to 10 shifts left by two and fills in the top two bits: 128 gives 512 + 2 = 514,
// and 255 gives 1020 + 3 = 1023. Shifting alone would leave full white at 1020.
INSTANTIATE_TEST_SUITE_P(
    X11, X11Pixel,
    testing::Values(
        PixelCase{rgb24, 128, 128, 255, 0x8080ff}, PixelCase{rgb24, 0, 0, 0, 0},
        // Ten bits a channel: the top bits repeated below, so 255 is 1023 and 128 reads back 128.
        PixelCase{rgb30, 255, 255, 255, 0x3fffffff},
        PixelCase{rgb30, 128, 255, 128, (514u << 20) | (1023u << 10) | 514u},
        // Five and six bits: the top bits only.
        PixelCase{rgb565, 255, 128, 255, 0xfc1f}, PixelCase{rgb565, 128, 255, 255, 0x87ff},
        // Bits of no colour are alpha: opaque.
        PixelCase{argb32, 0, 0, 0, 0xff000000}, PixelCase{argb32, 255, 128, 128, 0xffff8080},
        PixelCase{bgr24, 255, 128, 0, 0x0080ff}),
    [](const testing::TestParamInfo<PixelCase>& tested) {
        // Several cases share a visual, so the index makes the names unique, as in Rgb30_2 and
        // Rgb30_3.
        return std::string(tested.param.visual.name) + "_" + std::to_string(tested.index);
    });

// An X server that refuses every client with `reason`, as one does to a client without the
// right credentials; it listens on the abstract socket of a display number nothing else uses.
class RefusingServer {
  public:
    explicit RefusingServer(std::string reason) : reason_(std::move(reason))
    {
        // Tries display numbers from 700 to 799 and stops at the first it can listen on. If none
        // is free, listening_ stays -1 and the display name stays empty, which the fixture checks.
        for (int number = 700; number < 800 && listening_ < 0; ++number) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const std::string name = std::string("/tmp/.X11-unix/X") + std::to_string(number);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // An abstract name starts with a zero byte, left in place by the zeroed address, so
            // the path is copied from the second byte on. Such a name has no terminator: the
            // length passed to bind decides where it ends.
            std::memcpy(address.sun_path + 1, name.data(), name.size());
            const auto length =
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            // A socket file of this name may belong to a real server even when the abstract name
            // is free, so the number is passed over.
            if (access(name.c_str(), F_OK) != 0 &&
                bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                listen(fd, 8) == 0) {
                listening_ = fd;
                display_ = std::string(":") + std::to_string(number);
            } else {
                close(fd);
            }
        }
        if (listening_ >= 0) {
            // Started last, when the socket is listening and every member the thread reads is
            // initialised.
            serving_ = std::thread([this] { serve(); });
        }
    }
    ~RefusingServer()
    {
        // The order matters: the flag ends the loop, the join waits for the thread, and only then
        // is the socket it polls closed. With no free display the thread was not started and is
        // not joinable.
        stop_ = true;
        if (serving_.joinable()) {
            serving_.join();
        }
        if (listening_ >= 0) {
            close(listening_);
        }
    }
    RefusingServer(const RefusingServer&) = delete;
    RefusingServer& operator=(const RefusingServer&) = delete;

    // For example ":700"; empty when no number was free.
    const std::string& display() const { return display_; }

  private:
    // Collects exactly `size` bytes, since a stream may deliver them in pieces. Each wait is
    // bounded at five seconds, so a client that goes quiet cannot hold up the join for good.
    // Timeout, error and end of stream all give false; a size of 0 gives true at once.
    static bool read_all(int fd, unsigned char* into, std::size_t size)
    {
        for (std::size_t done = 0; done < size;) {
            pollfd readable{fd, POLLIN, 0};
            if (poll(&readable, 1, 5000) <= 0) {
                return false;
            }
            const ssize_t got = read(fd, into + done, size - done);
            if (got <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

    // Reads the client's setup request and answers it with Failed and the reason.
    void refuse(int client) const
    {
        unsigned char request[12];
        if (!read_all(client, request, sizeof request)) {
            return;
        }
        // The client's first byte chooses the byte order, 'B' for most significant byte first, and
        // both the lengths read here and the numbers in the reply follow it.
        const bool msb = request[0] == 'B';
        const auto card16 = [msb](const unsigned char* at) {
            return msb ? (at[0] << 8) | at[1] : at[0] | (at[1] << 8);
        };
        // The protocol pads strings to a multiple of four: 18 bytes take 20, and 20 stay 20.
        const auto padded = [](int n) { return static_cast<std::size_t>((n + 3) & ~3); };
        // The request holds the lengths of the credentials' name and data at bytes 6 and 8. Both
        // are read off the stream but not looked at, as the answer is the same whatever they say.
        std::string credentials(padded(card16(request + 6)) + padded(card16(request + 8)), '\0');
        if (!read_all(client, reinterpret_cast<unsigned char*>(credentials.data()),
                      credentials.size())) {
            return;
        }
        const std::size_t length = padded(static_cast<int>(reason_.size()));
        // The zero fill does part of the work: byte 0 as zero means Failed, bytes 4 and 5 are the
        // minor version, and the tail is the padding.
        std::string reply(8 + length, '\0');
        // The reason's length has one byte, so a reason can be at most 255 bytes long.
        reply[1] = static_cast<char>(reason_.size());
        const auto put16 = [&](std::size_t at, std::size_t value) {
            reply[at + (msb ? 1 : 0)] = static_cast<char>(value & 0xff);
            reply[at + (msb ? 0 : 1)] = static_cast<char>(value >> 8);
        };
        put16(2, 11);  // the protocol's version, 11.0
        // Counted in units of four bytes after the first eight: the 22 bytes of "No protocol
        // specified\n" are padded to 24, so 6 is sent.
        put16(6, length / 4);
        reply.replace(8, reason_.size(), reason_);
        if (write(client, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) {
            return;
        }
    }

    void serve()
    {
        // Clients are served one at a time. The wait of 20 ms bounds how long the destructor waits
        // for an idle thread to see stop_.
        while (!stop_) {
            pollfd incoming{listening_, POLLIN, 0};
            if (poll(&incoming, 1, 20) <= 0) {
                continue;
            }
            const int client = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                refuse(client);
                close(client);
            }
        }
    }

    std::string reason_;
    std::string display_;
    int listening_ = -1;
    std::thread serving_;
    // Written by the thread that destroys the server and read by the serving one, hence atomic.
    std::atomic<bool> stop_{false};
};

// Standard error pointed into a file while it lives; what was written there, when asked.
class StandardErrorRead {
  public:
    StandardErrorRead()
    {
        char name[] = "/tmp/x11_test_stderr_XXXXXX";
        file_ = mkstemp(name);
        // The name goes at once, and the file lives on through its descriptor, so nothing stays in
        // /tmp even if the test dies.
        unlink(name);
        // The duplicate keeps the real standard error reachable once dup2 has put the file in its
        // place.
        saved_ = dup(STDERR_FILENO);
        dup2(file_, STDERR_FILENO);
    }
    ~StandardErrorRead() { restore(); }
    StandardErrorRead(const StandardErrorRead&) = delete;
    StandardErrorRead& operator=(const StandardErrorRead&) = delete;

    std::string text()
    {
        // Ends the capture first, so whatever is written after this call goes to the real standard
        // error again.
        restore();
        std::string read_back;
        char buffer[256];
        ssize_t got = 0;
        // The offset is given explicitly because descriptors made by dup2 share one file position,
        // and the writes have left it at the end.
        for (off_t at = 0; (got = pread(file_, buffer, sizeof buffer, at)) > 0; at += got) {
            read_back.append(buffer, static_cast<std::size_t>(got));
        }
        return read_back;
    }

  private:
    void restore()
    {
        // Runs from both text() and the destructor; the -1 makes the second call do nothing.
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }

    int file_ = -1;
    int saved_ = -1;
};

class X11Refused : public testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(server.display().empty()) << "no display number was free for the server";
        for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
            if (const char* value = std::getenv(name)) {
                // Slot 0 is DISPLAY and slot 1 XAUTHORITY, the order TearDown uses. The
                // std::string makes this a comparison of contents and not of pointers. A variable
                // that was not set leaves its slot empty.
                saved[name == std::string("DISPLAY") ? 0 : 1] = value;
            }
        }
        setenv("DISPLAY", server.display().c_str(), 1);
        // A path that does not exist, so the authority file of whoever runs the test plays no
        // part.
        setenv("XAUTHORITY", "/nonexistent/x11_test", 1);
    }
    void TearDown() override
    {
        const char* names[] = {"DISPLAY", "XAUTHORITY"};
        for (int i = 0; i < 2; ++i) {
            if (saved[i]) {
                setenv(names[i], saved[i]->c_str(), 1);
            } else {
                // Unset and empty are different states, so a variable that was not there before is
                // removed again.
                unsetenv(names[i]);
            }
        }
    }

    RefusingServer server{"No protocol specified\n"};
    std::optional<std::string> saved[2];
};

// libxcb writes the server's reason to standard error itself; the user is told it once, in the
// layer's sentence, and nothing else reaches standard error.
TEST_F(X11Refused, TheServersReasonIsInTheSentenceAndNowhereElse)
{
    bgi::backend::X11Connection opened;
    bgi::platform::Failure failure;
    bgi::backend::X11OpeningBound bound;
    // Done before the capture begins, so that what is caught comes from the connection attempt
    // alone.
    ASSERT_TRUE(bound.start(failure)) << failure.text();
    StandardErrorRead standard_error;
    const bool connected =
        bgi::backend::x11_connect(server.display().c_str(), bound, opened, failure);
    const std::string written = standard_error.text();
    EXPECT_FALSE(connected);
    // The server's reason ends in a newline, and the sentence must carry it without one.
    EXPECT_EQ(failure.text(),
              std::string("Cannot open display \"") + server.display() +
                  "\": the X server there did not accept the connection (No protocol "
                  "specified).");
    EXPECT_EQ(written, "");
}

// The box with no window of the program: not shown, and nothing said, since its caller says why.
TEST_F(X11Refused, TheBoxOfItsOwnIsNotShownAndSaysNothing)
{
    // The call takes no display name; the fixture's DISPLAY names the server that refuses.
    StandardErrorRead standard_error;
    const bool shown = bgi::backend::x11_box_show_alone("A message.");
    const std::string written = standard_error.text();
    EXPECT_FALSE(shown);
    EXPECT_EQ(written, "");
}

// The cookie chosen from an authority file for a server's address, as libxcb chooses it.
struct AuthorityFileEntry {
    std::uint16_t family;
    std::string address;
    std::string number;
    std::string name;
    std::string data;
};

// An authority file's entries, the address looked up in it, and the cookie data expected back.
struct AuthorityFileCase {
    const char* name;
    std::vector<AuthorityFileEntry> entries;
    std::size_t cut_at;  // the file ends there; 0: whole
    std::uint16_t family;
    std::string address;
    std::string chosen;  // empty: none
};

// gtest finds this through the argument's namespace, so it has to stay beside the type. Without it
// a failing case would be printed as raw bytes.
void PrintTo(const AuthorityFileCase& c, std::ostream* out)
{
    *out << c.name;
}

class X11AuthorityFile : public testing::TestWithParam<AuthorityFileCase> {};

TEST_P(X11AuthorityFile, GivesTheCookieForTheServersAddressAndDisplay)
{
    const AuthorityFileCase& c = GetParam();
    std::string bytes;
    // Each field is preceded by its length in two bytes, high byte first: 300 is written as 01 2c.
    const auto counted = [&bytes](const std::string& field) {
        bytes += static_cast<char>(field.size() >> 8);
        bytes += static_cast<char>(field.size() & 0xff);
        bytes += field;
    };
    for (const AuthorityFileEntry& entry : c.entries) {
        bytes += static_cast<char>(entry.family >> 8);
        bytes += static_cast<char>(entry.family & 0xff);
        counted(entry.address);
        counted(entry.number);
        counted(entry.name);
        counted(entry.data);
    }
    if (c.cut_at != 0) {
        // Cuts the finished bytes, so the lengths written earlier still promise more than the file
        // holds.
        bytes.resize(c.cut_at);
    }
    char path[] = "/tmp/x11_test_authority_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    // The display is passed as a number while entries hold it as text: 7 must match "7" and not
    // "17".
    const bgi::backend::X11Authorization found =
        bgi::backend::x11_authorization_from(path, c.family, c.address.data(), c.address.size(), 7);
    unlink(path);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(found.data), found.length), c.chosen);
}

const std::string cookie = "MIT-MAGIC-COOKIE-1";
// The length is spelled out because the address contains a zero byte, which would end the string
// early.
const std::string v4(std::string("\xc0\x00\x02\x07", 4));
const std::string other_v4(std::string("\xc0\x00\x02\x08", 4));
// Sixteen bytes in all: 4, then 11 zeros, then 1.
const std::string v6(std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') + "\x01");

// Most cases put an entry that must be passed over first, so taking the first one would fail. The
// cut at 30 falls inside the entry's name: 2 bytes of family, 6 of address and 3 of number come
// before it, and with its 20 it would end at 31.
INSTANTIATE_TEST_SUITE_P(
    X11, X11AuthorityFile,
    testing::Values(
        AuthorityFileCase{"InternetByAddress",
                          {{0, other_v4, "7", cookie, "other"}, {0, v4, "7", cookie, "mine"}},
                          0,
                          0,
                          v4,
                          "mine"},
        AuthorityFileCase{"Internet6ByAddress",
                          {{0, v4, "7", cookie, "v4"}, {6, v6, "7", cookie, "v6"}},
                          0,
                          6,
                          v6,
                          "v6"},
        AuthorityFileCase{"WildForAnyAddress",
                          {{0, other_v4, "7", cookie, "other"}, {65535, "", "7", cookie, "any"}},
                          0,
                          0,
                          v4,
                          "any"},
        AuthorityFileCase{"OnlyTheDisplaysNumber",
                          {{0, v4, "17", cookie, "seventeen"}, {0, v4, "7", cookie, "seven"}},
                          0,
                          0,
                          v4,
                          "seven"},
        AuthorityFileCase{"OnlyTheCookieKind",
                          {{0, v4, "7", "XDM-AUTHORIZATION-1", "xdm"}, {0, v4, "7", cookie, "mit"}},
                          0,
                          0,
                          v4,
                          "mit"},
        AuthorityFileCase{
            "PastAnOverlongEntry",
            {{0, v4, "7", cookie, std::string(300, 'x')}, {0, v4, "7", cookie, "fits"}},
            0,
            0,
            v4,
            "fits"},
        AuthorityFileCase{"NoneInACutEntry", {{0, v4, "7", cookie, "cut short"}}, 30, 0, v4, ""},
        AuthorityFileCase{
            "NoneForAnotherAddress", {{0, other_v4, "7", cookie, "other"}}, 0, 0, v4, ""}),
    [](const testing::TestParamInfo<AuthorityFileCase>& tested) { return tested.param.name; });

}  // namespace
