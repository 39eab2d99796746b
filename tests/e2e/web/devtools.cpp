/*
 * Runs Chromium as a child process and drives one page in it over a pair of pipes, as JSON
 * messages that each end in a NUL byte. start() launches the browser and attaches to its page,
 * which gives the session that call() needs; call_browser() speaks to the browser itself. Both go
 * through send_and_wait(), which writes a numbered command and lets read_some() and
 * take_messages() sort what comes back into answers_ and events_ until its answer is there. The
 * canvas, click, key and screenshot helpers are built on evaluate() and call() alone.
 */
#include "devtools.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace e2e::web {

namespace {

// Moves `fd` above the descriptors the browser takes (3 and 4), so that passing one cannot
// overwrite the other; the copy is closed on exec, the browser gets it through a dup2 alone.
int above_browser_descriptors(int fd)
{
    // F_DUPFD takes the lowest free descriptor that is 10 or higher, so the result can be neither
    // 3 nor 4.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return moved;
}

// An unset and an empty TMPDIR both fall back to /tmp. mkdtemp() writes the chosen name over the
// X's inside `pattern` itself, which is why that same string is returned; an empty string means
// failure.
std::string temporary_directory(std::string& error)
{
    const char* tmpdir = std::getenv("TMPDIR");
    std::string pattern = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") +
                          "/hexstar-chromium-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "cannot create a directory in " + pattern + ": " + std::strerror(errno);
        return {};
    }
    return pattern;
}

}  // namespace

// The order matters: the process has to be gone before its profile is removed, or it could still
// write files there. It is asked to close first and given ten seconds to end by itself.
Browser::~Browser()
{
    if (process_.pid() > 0 && !process_.ended()) {
        std::string ignored;
        // The outcome is ignored, since a closing browser may shut its pipe before the answer is
        // read.
        call_browser("Browser.close", Json::object(), ignored);
        process_.wait_for_end(std::chrono::seconds(10));
    }
    process_ = ChildProcess();  // kills a browser that is still running, and waits for it
    for (int fd : {to_browser_, from_browser_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (!profile_.empty()) {
        // The error_code overload reports file system errors without throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(profile_, ignored);
    }
}

// On failure the pipes and the profile made so far stay in the members, where the destructor finds
// them.
bool Browser::start(const std::vector<std::string>& flags, std::string& error)
{
    // A browser that ends while a command is written must fail the test, not end it.
    std::signal(SIGPIPE, SIG_IGN);
    profile_ = temporary_directory(error);
    if (profile_.empty()) {
        return false;
    }
    std::array<int, 2> commands{};
    std::array<int, 2> answers{};
    // Close-on-exec keeps the test's own ends out of the browser. If it inherited the write end of
    // its command pipe, it would never see that pipe end.
    if (pipe2(commands.data(), O_CLOEXEC) != 0 || pipe2(answers.data(), O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const int browser_reads = above_browser_descriptors(commands[0]);
    const int browser_writes = above_browser_descriptors(answers[1]);
    to_browser_ = commands[1];
    from_browser_ = answers[0];
    // read_some() reads until nothing is left, which on a blocking descriptor would hang after the
    // last byte. The command pipe stays blocking, so a long command waits for room.
    fcntl(from_browser_, F_SETFL, fcntl(from_browser_, F_GETFL) | O_NONBLOCK);

    std::vector<std::string> argv = {HEXSTAR_E2E_CHROMIUM,
                                     "--headless=new",
                                     "--no-sandbox",
                                     "--user-data-dir=" + profile_,
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-extensions",
                                     "--password-store=basic",
                                     "--window-size=1000,800",
                                     "--remote-debugging-pipe"};
    // The caller's flags follow the fixed ones, and the address of the first page comes last.
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.push_back("about:blank");
    // With --remote-debugging-pipe Chromium reads commands from descriptor 3 and writes answers
    // and events to 4.
    process_.pass_descriptor(browser_reads, 3);
    process_.pass_descriptor(browser_writes, 4);
    const bool started = process_.start(argv, Environment::inherited(), error);
    // Only the browser may hold these ends now: a copy left open here would keep read() from ever
    // reporting the end of the pipe when the browser dies.
    close(browser_reads);
    close(browser_writes);
    if (!started) {
        return false;
    }

    // This first command also waits for the browser to come up: it lies in the pipe until the
    // browser reads it.
    const std::optional<Json> targets = call_browser("Target.getTargets", Json::object(), error);
    if (!targets) {
        error = "the browser does not answer: " + error;
        return false;
    }
    std::string page;
    for (const Json& target : targets->at("targetInfos")) {
        if (target.value("type", "") == "page") {
            page = target.value("targetId", "");
            break;
        }
    }
    if (page.empty()) {
        error = "the browser has no page: " + targets->dump();
        return false;
    }
    // With `flatten`, the page's messages travel on the same pipe as the browser's, told apart by
    // their sessionId, instead of being wrapped inside other messages.
    const std::optional<Json> attached =
        call_browser("Target.attachToTarget", {{"targetId", page}, {"flatten", true}}, error);
    if (!attached) {
        return false;
    }
    // Has to be set before the first call(), which puts it into the message, and before the page's
    // events arrive, as take_messages() drops those of other sessions.
    session_ = attached->value("sessionId", "");
    // Runtime.enable turns on the console and exception events that console_errors() and
    // console_log() look for.
    return call("Runtime.enable", Json::object(), error) &&
           call("Page.enable", Json::object(), error);
}

std::optional<Json> Browser::call(const std::string& method, const Json& params, std::string& error)
{
    return send_and_wait({{"method", method}, {"params", params}, {"sessionId", session_}}, error);
}

std::optional<Json> Browser::call_browser(const std::string& method, const Json& params,
                                          std::string& error)
{
    return send_and_wait({{"method", method}, {"params", params}}, error);
}

// Answers are matched by id, not by order, so events and late answers to earlier commands may come
// in between without being mistaken for this one.
std::optional<Json> Browser::send_and_wait(Json message, std::string& error)
{
    const int id = ++next_id_;
    message["id"] = id;
    const std::string method = message.value("method", "");
    // The NUL marks the end of the message. It cannot occur earlier, because JSON text writes
    // control characters as escapes.
    const std::string text = message.dump() + '\0';
    // write() may take only part of a long message, so the loop goes on from where it stopped.
    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t wrote = write(to_browser_, text.data() + sent, text.size() - sent);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            error = method + ": cannot write to the browser: " + std::strerror(errno);
            return std::nullopt;
        }
        sent += static_cast<std::size_t>(wrote);
    }
    // Fixed once for the whole wait, so a steady stream of events cannot put off the timeout.
    const Clock::time_point deadline = Clock::now() + command_bound;
    for (;;) {
        for (auto answer = answers_.begin(); answer != answers_.end(); ++answer) {
            if (answer->value("id", 0) != id) {
                continue;
            }
            // Moved out first, since erase() destroys the element and invalidates the iterator.
            Json found = std::move(*answer);
            answers_.erase(answer);
            if (found.contains("error")) {
                error = method + ": " + found["error"].dump();
                return std::nullopt;
            }
            // A command with nothing to report still yields an empty object, so callers can test
            // the optional for success alone.
            return found.value("result", Json::object());
        }
        if (!read_some(deadline, error)) {
            error = method + ": " + error;
            return std::nullopt;
        }
    }
}

// True does not promise a message: a poll that times out or is interrupted also ends here with
// true, and the caller's next round finds the deadline passed or polls again. False means a
// timeout, a closed pipe or a failed read.
bool Browser::read_some(Clock::time_point deadline, std::string& error)
{
    // poll() takes whole milliseconds, so the rest is cut down: 2.7 ms left becomes 2, and less
    // than 1 ms counts as expired.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        error = "no answer from the browser within " + std::to_string(seconds(command_bound)) +
                " s; " + describe_wait_status_if_ended();
        return false;
    }
    pollfd readable{from_browser_, POLLIN, 0};
    const int ready = poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
        error = std::string("poll: ") + std::strerror(errno);
        return false;
    }
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(from_browser_, chunk, sizeof chunk);
        if (got > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            break;
        }
        error = got == 0 ? "the browser closed its pipe; " + describe_wait_status_if_ended()
                         : std::string("read: ") + std::strerror(errno);
        // What came before the pipe closed is still sorted, so the browser's last console messages
        // are kept in events_.
        take_messages();
        return false;
    }
    take_messages();
    return true;
}

std::string Browser::describe_wait_status_if_ended()
{
    if (!process_.ended()) {
        return "the browser still runs";
    }
    return "the browser " + describe_wait_status(process_.wait_status());
}

// Reads may cut a message anywhere, so only text up to a NUL is taken and the tail stays for the
// next read: from {"id":4}, NUL, {"met the first part becomes an answer and {"met remains in
// buffer_.
void Browser::take_messages()
{
    for (std::size_t end = buffer_.find('\0'); end != std::string::npos; end = buffer_.find('\0')) {
        // The last argument turns exceptions off: malformed text comes back as a discarded value
        // and is passed over.
        Json message = Json::parse(buffer_.substr(0, end), nullptr, false);
        buffer_.erase(0, end + 1);
        if (message.is_discarded()) {
            continue;
        }
        // Only answers carry an id; a message without one is an event.
        if (message.contains("id")) {
            answers_.push_back(std::move(message));
        } else if (message.value("sessionId", "") == session_) {
            events_.push_back(
                {{"method", message.value("method", "")}, {"params", message["params"]}});
        }
    }
}

const std::vector<Json>& Browser::events()
{
    std::string ignored;
    read_some(Clock::now() + std::chrono::milliseconds(1), ignored);
    return events_;
}

// A promise is awaited and its result comes back as plain JSON, not as a handle to an object in
// the page.
std::optional<Json> Browser::evaluate(const std::string& expression, std::string& error)
{
    const std::optional<Json> result =
        call("Runtime.evaluate",
             {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, error);
    if (!result) {
        return std::nullopt;
    }
    // An expression that throws is still a successful command, so call() does not report it; the
    // exception sits inside the result.
    if (result->contains("exceptionDetails")) {
        error = "the page threw: " + (*result)["exceptionDetails"].dump();
        return std::nullopt;
    }
    // JavaScript's undefined has no "value" and becomes a JSON null, the same as null itself.
    // Callers such as click() therefore test both the optional and is_null().
    return result->at("result").value("value", Json());
}

namespace {

// The text of a console call's arguments, joined by spaces as the console shows them.
std::string console_text(const Json& params)
{
    std::string text;
    for (const Json& argument : params.value("args", Json::array())) {
        if (!text.empty()) {
            text += ' ';
        }
        // Strings go in bare and other values as JSON, so console.log("n", 3) gives: n 3. An
        // argument without a value, such as undefined or an object, shows its description or,
        // failing that, its type.
        if (argument.contains("value")) {
            const Json& value = argument["value"];
            text += value.is_string() ? value.get<std::string>() : value.dump();
        } else {
            text += argument.value("description", argument.value("type", ""));
        }
    }
    return text;
}

}  // namespace

// Covers console.error calls alone; uncaught exceptions are a different event and appear only in
// console_log().
std::vector<std::string> Browser::console_errors()
{
    std::vector<std::string> texts;
    for (const Json& event : events()) {
        if (event["method"] == "Runtime.consoleAPICalled" && event["params"]["type"] == "error") {
            texts.push_back(console_text(event["params"]));
        }
    }
    return texts;
}

std::string Browser::console_log()
{
    std::string log;
    for (const Json& event : events()) {
        if (event["method"] == "Runtime.consoleAPICalled") {
            log += event["params"].value("type", "") + ": " + console_text(event["params"]) + "\n";
        } else if (event["method"] == "Runtime.exceptionThrown") {
            log += "uncaught: " + event["params"]["exceptionDetails"].dump() + "\n";
        }
    }
    return log;
}

// Each character adds six bits, and a byte is taken off the top as soon as eight are there. For
// "TWE=", T and W (19, 22) make 12 bits, of which the upper eight are 77, 'M'; E (4) brings the
// four left over to ten and gives 97, 'a'; the last two bits are padding and are dropped. Null for
// a character outside the alphabet, line breaks included.
std::optional<std::string> decode_base64(const std::string& text)
{
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z') {
            value = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            value = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            value = c - '0' + 52;
        } else if (c == '+') {
            value = 62;
        } else if (c == '/') {
            value = 63;
        } else if (c == '=') {
            break;
        } else {
            return std::nullopt;
        }
        // Old bits simply shift out at the top: no more than the lowest 12 are ever needed.
        bits = (bits << 6) | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<char>((bits >> count) & 0xff));
        }
    }
    return bytes;
}

// Needs `rgba` to hold four bytes for each pixel, as read_canvas() checks. Alpha is dropped, not
// blended, so a fully transparent pixel that nothing was drawn on comes out black.
test_support::Image Canvas::rgb() const
{
    test_support::Image image = test_support::make_image(width, height);
    for (std::size_t pixel = 0; pixel < image.rgb.size() / 3; ++pixel) {
        for (std::size_t channel = 0; channel < 3; ++channel) {
            image.rgb[pixel * 3 + channel] = static_cast<std::uint8_t>(rgba[pixel * 4 + channel]);
        }
    }
    return image;
}

// A canvas starts out fully transparent, so one pixel with a nonzero alpha, the fourth of its
// bytes, proves that something was drawn, even in black.
bool Canvas::untouched() const
{
    for (std::size_t pixel = 0; pixel < rgba.size() / 4; ++pixel) {
        if (rgba[pixel * 4 + 3] != 0) {
            return false;
        }
    }
    return true;
}

std::optional<Canvas> read_canvas(Browser& browser, std::string& error)
{
    // Base64 of the RGBA bytes: one string, built in slices short enough for fromCharCode.
    const std::optional<Json> value = browser.evaluate(R"((() => {
        const canvas = document.getElementById("canvas");
        if (!canvas) return null;
        const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
        let text = "";
        for (let at = 0; at < data.length; at += 0x8000)
            text += String.fromCharCode.apply(null, data.subarray(at, at + 0x8000));
        return {width: canvas.width, height: canvas.height, rgba: btoa(text)};
    })())",
                                                       error);
    if (!value) {
        return std::nullopt;
    }
    if (value->is_null()) {
        error = "the page has no canvas";
        return std::nullopt;
    }
    Canvas canvas;
    canvas.width = value->value("width", 0);
    canvas.height = value->value("height", 0);
    std::optional<std::string> rgba = decode_base64(value->value("rgba", ""));
    // A 2 by 3 canvas must give 24 bytes. rgb() indexes the bytes by width and height without
    // looking at their size, so a short read has to stop here.
    if (!rgba || rgba->size() != static_cast<std::size_t>(canvas.width) *
                                     static_cast<std::size_t>(canvas.height) * 4) {
        error = "the canvas's pixels did not come back whole";
        return std::nullopt;
    }
    canvas.rgba = std::move(*rgba);
    return canvas;
}

// Sends real mouse input to the middle of the element, so whatever lies on top there gets the
// click. The element is scrolled into view before it is measured, because mouse events take
// viewport coordinates.
bool click(Browser& browser, const std::string& selector, std::string& error)
{
    // Dumping the selector as JSON makes it a quoted JavaScript string, so quotes within it, as in
    // a[href="x"], cannot end it early.
    const std::optional<Json> box = browser.evaluate(
        "(() => { const element = document.querySelector(" + Json(selector).dump() +
            "); if (!element) return null; element.scrollIntoView({block: 'center'});"
            " const box = element.getBoundingClientRect();"
            " return {x: box.x + box.width / 2, y: box.y + box.height / 2}; })()",
        error);
    if (!box) {
        return false;
    }
    if (box->is_null()) {
        error = "the page has no " + selector;
        return false;
    }
    const double x = box->value("x", 0.0);
    const double y = box->value("y", 0.0);
    for (const char* type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
        Json event = {{"type", type}, {"x", x}, {"y", y}};
        // The pointer moves there with no button held; press and release both name the button and
        // a click count of 1, which makes them one single click.
        if (std::strcmp(type, "mouseMoved") != 0) {
            event["button"] = "left";
            event["clickCount"] = 1;
        }
        if (!browser.call("Input.dispatchMouseEvent", event, error)) {
            return false;
        }
    }
    return true;
}

// The key's name serves as its code too, which is right for Enter and Escape; these two also get a
// virtual key code, other keys 0.
bool press_key(Browser& browser, const std::string& key, std::string& error)
{
    const int code = key == "Enter" ? 13 : key == "Escape" ? 27 : 0;
    Json down = {{"type", "rawKeyDown"},
                 {"key", key},
                 {"code", key},
                 {"windowsVirtualKeyCode", code},
                 {"nativeVirtualKeyCode", code}};
    if (!browser.call("Input.dispatchKeyEvent", down, error)) {
        return false;
    }
    // A rawKeyDown carries no text, so Enter's carriage return goes as a char event of its own,
    // between down and up as at a keyboard.
    if (key == "Enter" &&
        !browser.call("Input.dispatchKeyEvent", {{"type", "char"}, {"text", "\r"}}, error)) {
        return false;
    }
    Json up = down;
    up["type"] = "keyUp";
    return browser.call("Input.dispatchKeyEvent", up, error).has_value();
}

bool save_screenshot(Browser& browser, const std::string& path, std::string& error)
{
    const std::optional<Json> shot =
        browser.call("Page.captureScreenshot", {{"format", "png"}}, error);
    if (!shot) {
        return false;
    }
    const std::optional<std::string> png = decode_base64(shot->value("data", ""));
    if (!png) {
        error = "the screenshot is not base64";
        return false;
    }
    std::ofstream file(path, std::ios::binary);
    file << *png;
    // A file that could not be opened leaves the stream failed and the write without effect, so
    // this one test covers both.
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace e2e::web
