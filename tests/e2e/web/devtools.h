// A headless Chromium of the test's own, driven over its DevTools protocol on a pair of pipes
// (--remote-debugging-pipe: JSON messages each ended by a NUL byte, commands on the browser's
// descriptor 3, answers and events on its descriptor 4). The browser opens no debugging socket at
// all, so nothing else on the machine can reach it, and it keeps its profile in a private
// temporary directory, removed with it.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "png_image.h"

namespace e2e::web {

using Json = nlohmann::json;

// The bound on one command's answer: only turns a hang into a failure.
inline constexpr auto command_bound = std::chrono::seconds(30);

class Browser {
  public:
    Browser() = default;
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;
    // Closes the browser (Browser.close, then SIGKILL if it lingers) and removes its profile.
    ~Browser();

    // Starts chromium headless on a blank page with `flags` added, and attaches to that page.
    // False with the reason in `error`.
    bool start(const std::vector<std::string>& flags, std::string& error);

    // Sends `method` with `params` to the page, or to the browser itself, and waits for the
    // answer: its result, or nullopt with the protocol's error or the bound's in `error`.
    std::optional<Json> call(const std::string& method, const Json& params, std::string& error);
    std::optional<Json> call_browser(const std::string& method, const Json& params,
                                     std::string& error);

    // The value of `expression` evaluated in the page (a promise awaited); nullopt with why in
    // `error`, an exception thrown by the expression included.
    std::optional<Json> evaluate(const std::string& expression, std::string& error);

    // The page's events received so far, in order, each {"method": ..., "params": ...}; reads
    // what has arrived first, without waiting.
    const std::vector<Json>& events();

    // The texts the page wrote with console.error, in order.
    std::vector<std::string> console_errors();

    // Everything the page wrote on its console and every exception it did not catch, one a line,
    // for a failure's evidence.
    std::string console_log();

    ChildProcess& process() { return process_; }

  private:
    std::optional<Json> send_and_wait(Json message, std::string& error);
    // Reads what the browser has written, waiting until `deadline` for something to arrive;
    // false when the browser closed its end or the read failed.
    bool read_some(Clock::time_point deadline, std::string& error);
    void take_messages();
    std::string describe_wait_status_if_ended();

    ChildProcess process_;
    int to_browser_ = -1;
    int from_browser_ = -1;
    std::string profile_;
    std::string buffer_;
    std::vector<Json> answers_;
    std::vector<Json> events_;
    std::string session_;
    int next_id_ = 0;
};

// The bytes `text` encodes in base64; nullopt when it is not base64.
std::optional<std::string> decode_base64(const std::string& text);

// The page's canvas (the element #canvas) as it holds its pixels: width, height and RGBA bytes.
struct Canvas {
    int width = 0;
    int height = 0;
    std::string rgba;

    test_support::Image rgb() const;
    // No pixel has been drawn: every pixel fully transparent, as a canvas starts.
    bool untouched() const;
};

// Reads the canvas back through getImageData; nullopt with why in `error`, the page having no
// canvas included.
std::optional<Canvas> read_canvas(Browser& browser, std::string& error);

// Clicks in the middle of the element `selector` finds, as a person does with the mouse: moved
// there, pressed and released. False with why in `error`.
bool click(Browser& browser, const std::string& selector, std::string& error);

// Presses and releases a key: "Enter" or "Escape".
bool press_key(Browser& browser, const std::string& key, std::string& error);

// Saves what the page shows (Page.captureScreenshot) to `path`.
bool save_screenshot(Browser& browser, const std::string& path, std::string& error);

}  // namespace e2e::web
