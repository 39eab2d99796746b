// The web build's page in a real headless Chromium, served by scripts/serve on 127.0.0.1, each
// test with a browser and a server of its own: the exact star read back from the canvas, the
// title, the end after the hold, a Close click and a hidden page ending the run at once, the two
// "Error" dialogs of a page without a canvas, a static host that sends no isolation headers, and
// the browsers where the program cannot start. The page's directory comes from the web build
// (HEXSTAR_WEB_DIR); a failing test leaves a screenshot, the page's console and, for a picture,
// the actual and difference pictures in HEXSTAR_WEB_E2E_OUTPUT (the web build's tests directory).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "devtools.h"
#include "e2e_checks.h"
#include "message_table.h"

namespace e2e::web {
namespace {

namespace fs = std::filesystem;

std::string environment_or_empty(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string page_dir()
{
    return environment_or_empty("HEXSTAR_WEB_DIR");
}

std::string output_dir()
{
    const std::string dir = environment_or_empty("HEXSTAR_WEB_E2E_OUTPUT");
    return dir.empty() ? test_support::output_dir() : dir;
}

std::string test_name()
{
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    name += ".";
    name += testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return name;
}

// scripts/serve on a free port, over `dir`.
class Server {
  public:
    bool start(const std::string& dir, bool headers, std::string& error)
    {
        std::vector<std::string> argv = {HEXSTAR_E2E_PYTHON3, HEXSTAR_E2E_SERVE, "--port", "0"};
        if (!headers) {
            argv.push_back("--no-headers");
        }
        argv.push_back(dir);
        if (!process_.start(argv, Environment::inherited(), error)) {
            return false;
        }
        return wait_until_serving(
            process_, "scripts/serve", "say its address", appear_bound,
            [&] { return process_.out().find('\n') != std::string::npos; }, error);
    }

    // The page's address, as the server said it: http://127.0.0.1:PORT/hexstar.html.
    std::string url() const { return process_.out().substr(0, process_.out().find('\n')); }

    ChildProcess& process() { return process_; }

  private:
    ChildProcess process_;
};

// What a test looks at on the page, each read through one evaluation.
struct PageState {
    std::optional<std::string> exit_status;  // data-exit-status, once the program has ended
    std::string status_text;
    std::string title;
};

// The Error dialogs open now: each one's heading and message.
struct ShownBox {
    std::string heading;
    std::string message;
    int buttons = 0;
    std::string button;
    bool modal = false;  // opened with showModal()
};

class WebPage : public testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(page_dir().empty())
            << "HEXSTAR_WEB_DIR names no directory: the web build's ctest sets it (web_e2e.cmake)";
        ASSERT_TRUE(fs::is_regular_file(fs::path(page_dir()) / "hexstar.html"))
            << page_dir() << " has no hexstar.html: build the web preset first";
    }

    void TearDown() override
    {
        if (!HasFailure() || !browser_started_) {
            return;
        }
        const std::string stem = output_dir() + "/" + test_name();
        std::error_code ignored;
        fs::create_directories(output_dir(), ignored);
        std::string error;
        if (!save_screenshot(browser_, stem + ".screenshot.png", error)) {
            std::cerr << "no screenshot: " << error << "\n";
        }
        std::ofstream(stem + ".console.txt") << browser_.console_log();
        std::cerr << "the page as it was and its console: " << stem
                  << ".screenshot.png, .console.txt\n";
    }

    // A browser with `flags`, and the server over `dir`; the address of the page.
    std::string start(const std::string& dir, bool headers,
                      const std::vector<std::string>& flags = {})
    {
        std::string error;
        EXPECT_TRUE(server_.start(dir, headers, error)) << error;
        browser_started_ = browser_.start(flags, error);
        EXPECT_TRUE(browser_started_) << error << "\n  browser: " << describe(browser_.process());
        return server_.url();
    }

    void open(const std::string& url)
    {
        std::string error;
        ASSERT_TRUE(browser_.call("Page.navigate", {{"url", url}}, error)) << error;
    }

    // The page as it is; nullopt while it has no document to ask (it is loading again).
    std::optional<PageState> state()
    {
        std::string error;
        const std::optional<Json> value = browser_.evaluate(R"((() => {
            const status = document.getElementById("status");
            return {exit: status && status.getAttribute("data-exit-status"),
                    text: status ? status.textContent : "", title: document.title};
        })())",
                                                            error);
        if (!value || !value->is_object()) {
            return std::nullopt;
        }
        PageState state;
        if ((*value)["exit"].is_string()) {
            state.exit_status = (*value)["exit"].get<std::string>();
        }
        state.status_text = value->value("text", "");
        state.title = value->value("title", "");
        return state;
    }

    // Waits until the page says the program ended; its exit status, or nullopt after `bound`.
    std::optional<std::string> wait_for_exit_status(Clock::duration bound)
    {
        std::optional<std::string> status;
        poll_until(Clock::now() + bound, [&] {
            const std::optional<PageState> now = state();
            status = now ? now->exit_status : std::nullopt;
            return status.has_value();
        });
        return status;
    }

    std::optional<Canvas> canvas()
    {
        std::string error;
        return read_canvas(browser_, error);
    }

    // Polls the canvas until it equals the golden picture; false with the last look's
    // comparison (its actual and difference pictures saved) in `report`.
    bool wait_for_golden(Clock::duration bound, std::string& report)
    {
        std::optional<Canvas> last;
        const bool equal = poll_until(Clock::now() + bound, [&] {
            last = canvas();
            return last && same_pixels(last->rgb(), golden());
        });
        if (equal) {
            return true;
        }
        report = last ? test_support::compare_images(golden(), last->rgb(),
                                                     output_dir() + "/" + test_name())
                      : "the canvas could not be read";
        return false;
    }

    std::vector<ShownBox> open_boxes()
    {
        std::string error;
        const std::optional<Json> value = browser_.evaluate(R"((() =>
            [...document.querySelectorAll("dialog.error-box")].filter(box => box.open).map(box => {
                const heading = document.getElementById(box.getAttribute("aria-labelledby"));
                const message = box.querySelector(".message");
                const buttons = box.querySelectorAll("button");
                return {heading: heading ? heading.textContent : "",
                        message: message ? message.textContent : "",
                        buttons: buttons.length,
                        button: buttons.length ? buttons[0].textContent : "",
                        modal: box.matches(":modal")};
            }))())",
                                                            error);
        std::vector<ShownBox> boxes;
        if (!value || !value->is_array()) {
            return boxes;
        }
        for (const Json& box : *value) {
            boxes.push_back({box.value("heading", ""), box.value("message", ""),
                             box.value("buttons", 0), box.value("button", ""),
                             box.value("modal", false)});
        }
        return boxes;
    }

    // Waits for the title the program's initwindow gives the document.
    bool wait_for_window(Clock::duration bound)
    {
        return poll_until(Clock::now() + bound, [&] {
            const std::optional<PageState> now = state();
            return now && now->title == window_title;
        });
    }

    Server server_;
    Browser browser_;
    bool browser_started_ = false;
};

// ---- The picture, the title and the end after the hold, on a host that sends the isolation
// headers and on one that cannot (the page's service worker adds them, after one reload).

enum class Host { with_headers, static_without_headers };

const char* name_of(Host host)
{
    return host == Host::with_headers ? "with_headers" : "static_without_headers";
}

class WebRun : public WebPage, public testing::WithParamInterface<Host> {};

TEST_P(WebRun, ShowsTheExactStarTitledThenEndsWithStatusZeroAfterTheHold)
{
    const std::string url = start(page_dir(), GetParam() == Host::with_headers);
    ASSERT_FALSE(HasFailure());
    // The hold is timed on the page's own clock: from the last put on the canvas to the exit
    // status's mark, each taken as it happens, so that a slow read-back from here (a loaded
    // machine) cannot shorten it.
    std::string error;
    ASSERT_TRUE(browser_.call("Page.addScriptToEvaluateOnNewDocument", {{"source", R"((() => {
        const times = window.__hexstarTimes = {lastPut: -1, ended: -1};
        const put = CanvasRenderingContext2D.prototype.putImageData;
        CanvasRenderingContext2D.prototype.putImageData = function(...args) {
            put.apply(this, args);
            times.lastPut = performance.now();
        };
        new MutationObserver(() => {
            const status = document.getElementById("status");
            if (times.ended < 0 && status && status.hasAttribute("data-exit-status")) {
                times.ended = performance.now();
            }
        }).observe(document, {subtree: true, attributes: true,
                              attributeFilter: ["data-exit-status"]});
    })())"}},
                              error))
        << error;
    open(url);
    std::string report;
    ASSERT_TRUE(wait_for_golden(drawn_bound, report)) << report;

    const std::optional<PageState> held = state();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->title, window_title);
    EXPECT_FALSE(held->exit_status) << "ended before the hold: " << held->status_text;
    const std::optional<Json> page = browser_.evaluate(R"((() => {
        const canvas = document.getElementById("canvas");
        const box = canvas.getBoundingClientRect();
        return {width: canvas.width, height: canvas.height, shown: [box.width, box.height],
                isolated: crossOriginIsolated,
                controlled: !!(navigator.serviceWorker && navigator.serviceWorker.controller),
                navigation: performance.getEntriesByType("navigation")[0].type};
    })())",
                                                       error);
    ASSERT_TRUE(page) << error;
    EXPECT_EQ((*page)["width"], 800);
    EXPECT_EQ((*page)["height"], 600);
    EXPECT_EQ((*page)["shown"], Json::array({800, 600})) << "the canvas is shown scaled";
    EXPECT_EQ((*page)["isolated"], true);
    if (GetParam() == Host::with_headers) {
        // Isolated by the server's headers: no service worker, no reload.
        EXPECT_EQ((*page)["navigation"], "navigate");
    } else {
        EXPECT_EQ((*page)["controlled"], true) << "isolated without the service worker?";
    }

    const std::optional<std::string> status = wait_for_exit_status(run_bound);
    ASSERT_TRUE(status) << "no end within " << seconds(run_bound) << " s";
    EXPECT_EQ(*status, "0");
    const std::optional<Json> times = browser_.evaluate("window.__hexstarTimes", error);
    ASSERT_TRUE(times && times->is_object()) << error;
    const double last_put_ms = (*times)["lastPut"].get<double>();
    const double ended_ms = (*times)["ended"].get<double>();
    ASSERT_GE(last_put_ms, 0) << "no put on the canvas was seen";
    ASSERT_GE(ended_ms, 0) << "the exit status's mark was not seen coming";
    // The hold starts as the drawing ends, and the last frame goes out at most a frame or two
    // after that: the span is five seconds less that.
    EXPECT_GE(ended_ms - last_put_ms, 4500) << "the hold was cut short";
    const std::optional<PageState> after = state();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status_text, "hexstar ended with status 0.");
    EXPECT_EQ(browser_.console_errors(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Hosts, WebRun,
                         testing::Values(Host::with_headers, Host::static_without_headers),
                         [](const auto& param_info) {
                             return std::string(name_of(param_info.param));
                         });

// ---- Ending the run from the page: a Close click, and the page hidden by another tab in front
// of it, each while the star is drawn and while it is held. The drawing of the real program
// takes a few milliseconds, too short to come in during it: that case runs main.cpp's star drawn
// slowly (slow_star, built as a page of its own by web_e2e.cmake).

enum class Request { close_click, hidden };
enum class Moment { drawing, held };

struct Ending {
    Request request;
    Moment moment;
};

std::string name_of(Ending ending)
{
    return std::string(ending.request == Request::close_click ? "close_click" : "hidden") +
           (ending.moment == Moment::drawing ? "_while_drawing" : "_while_held");
}

std::string slow_page_dir()
{
    return environment_or_empty("HEXSTAR_WEB_SLOW_DIR");
}

class WebEnd : public WebPage, public testing::WithParamInterface<Ending> {
  protected:
    // Waits for the canvas to show part of the star: lit pixels, yet not the whole picture.
    bool wait_for_part_drawn(std::string& report)
    {
        std::optional<Canvas> last;
        const bool part = poll_until(Clock::now() + drawn_bound, [&] {
            last = canvas();
            if (!last) {
                return false;
            }
            const test_support::Image picture = last->rgb();
            return !same_pixels(picture, golden()) &&
                   std::any_of(picture.rgb.begin(), picture.rgb.end(),
                               [](std::uint8_t value) { return value != 0; });
        });
        if (!part) {
            report =
                last ? "the canvas showed no part of the star" : "the canvas could not be read";
        }
        return part;
    }
};

TEST_P(WebEnd, EndsAtOnceWithStatusZero)
{
    const Ending ending = GetParam();
    if (ending.moment == Moment::drawing) {
        ASSERT_FALSE(slow_page_dir().empty())
            << "HEXSTAR_WEB_SLOW_DIR names no directory: the web build's ctest sets it";
    }
    const std::string url =
        start(ending.moment == Moment::drawing ? slow_page_dir() : page_dir(), true);
    ASSERT_FALSE(HasFailure());
    open(url);
    std::string error;
    std::string report;
    if (ending.moment == Moment::drawing) {
        ASSERT_TRUE(wait_for_part_drawn(report)) << report;
    } else {
        ASSERT_TRUE(wait_for_golden(drawn_bound, report)) << report;
    }
    const Clock::time_point requested = Clock::now();
    if (ending.request == Request::hidden) {
        ASSERT_TRUE(browser_.call_browser("Target.createTarget", {{"url", "about:blank"}}, error))
            << error;
    } else {
        ASSERT_TRUE(click(browser_, "#close", error)) << error;
    }
    const std::optional<std::string> status = wait_for_exit_status(run_bound);
    const Clock::time_point ended = Clock::now();
    ASSERT_TRUE(status) << "no end within " << seconds(run_bound) << " s";
    EXPECT_EQ(*status, "0");
    EXPECT_LT(seconds(ended - requested), seconds(prompt_bound)) << "not ended at once";
    if (ending.request == Request::hidden) {
        const std::optional<Json> visibility = browser_.evaluate("document.visibilityState", error);
        EXPECT_EQ(visibility, Json("hidden")) << error;
    }

    // Nothing is drawn after the end; a drawing cut short stays so.
    const std::optional<Canvas> at_end = canvas();
    ASSERT_TRUE(at_end);
    std::this_thread::sleep_for(300ms);
    const std::optional<Canvas> later = canvas();
    ASSERT_TRUE(later);
    EXPECT_TRUE(at_end->rgba == later->rgba) << "the picture changed after the end";
    if (ending.moment == Moment::drawing) {
        EXPECT_FALSE(same_pixels(later->rgb(), golden())) << "the drawing went on to the end";
    }
    EXPECT_EQ(browser_.console_errors(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Endings, WebEnd,
                         testing::Values(Ending{Request::close_click, Moment::drawing},
                                         Ending{Request::close_click, Moment::held},
                                         Ending{Request::hidden, Moment::drawing},
                                         Ending{Request::hidden, Moment::held}),
                         [](const auto& param_info) { return name_of(param_info.param); });

// ---- The two "Error" dialogs of a page without a canvas: the reason the window cannot be
// opened, then the drawing line; one at a time, each dismissed as a person does.

enum class Dismissal { enter, escape, click_ok };

const char* name_of(Dismissal way)
{
    switch (way) {
        case Dismissal::enter:
            return "enter";
        case Dismissal::escape:
            return "escape";
        case Dismissal::click_ok:
            return "click_ok";
    }
    return "?";
}

struct Dismissals {
    Dismissal first;
    Dismissal second;
};

class WebErrors : public WebPage, public testing::WithParamInterface<Dismissals> {
  protected:
    // Waits for exactly one open Error dialog whose message differs from `after`.
    std::optional<ShownBox> wait_for_box(const std::string& after)
    {
        std::optional<ShownBox> shown;
        poll_until(Clock::now() + appear_bound, [&] {
            const std::vector<ShownBox> boxes = open_boxes();
            EXPECT_LE(boxes.size(), 1u) << "two Error dialogs at once";
            if (boxes.size() == 1 && boxes[0].message != after) {
                shown = boxes[0];
            }
            return shown.has_value();
        });
        return shown;
    }

    // The program waits for the open box to be dismissed: for a while, the box stays the only
    // one and the run does not end.
    void expect_waiting_for_dismissal()
    {
        const Clock::time_point until = Clock::now() + 300ms;
        while (Clock::now() < until) {
            const std::optional<PageState> now = state();
            ASSERT_TRUE(now);
            ASSERT_FALSE(now->exit_status) << "ended with an Error dialog still open";
            ASSERT_EQ(open_boxes().size(), 1u);
            std::this_thread::sleep_for(20ms);
        }
    }

    void dismiss(Dismissal way)
    {
        std::string error;
        const bool done = way == Dismissal::click_ok
                              ? click(browser_, "dialog.error-box[open] button", error)
                          : way == Dismissal::enter ? press_key(browser_, "Enter", error)
                                                    : press_key(browser_, "Escape", error);
        ASSERT_TRUE(done) << error;
    }
};

// The real page with its canvas taken out, beside copies of the real page's files.
std::string page_without_canvas(const std::string& into)
{
    fs::create_directories(into);
    for (const fs::directory_entry& entry : fs::directory_iterator(page_dir())) {
        if (entry.is_regular_file()) {
            fs::copy_file(entry.path(), fs::path(into) / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
        }
    }
    std::ifstream in(fs::path(page_dir()) / "hexstar.html");
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t begin = html.find("<canvas");
    const std::size_t end = html.find("</canvas>", begin);
    if (begin == std::string::npos || end == std::string::npos) {
        return "";
    }
    std::string without = html;
    without.erase(begin, end + std::strlen("</canvas>") - begin);
    std::ofstream(fs::path(into) / "hexstar.html") << without;
    return into;
}

TEST_P(WebErrors, PageWithoutCanvasSaysWhyThenTheDrawingLineThenEndsWithStatusZero)
{
    const std::string dir = output_dir() + "/" + test_name() + ".page";
    ASSERT_FALSE(page_without_canvas(dir).empty()) << "hexstar.html has no <canvas> to take out";
    const std::string url = start(dir, true);
    ASSERT_FALSE(HasFailure());
    open(url);

    const std::optional<ShownBox> reason = wait_for_box("");
    ASSERT_TRUE(reason) << "no Error dialog";
    EXPECT_EQ(reason->heading, "Error");
    EXPECT_EQ(reason->buttons, 1);
    EXPECT_EQ(reason->button, "OK");
    EXPECT_TRUE(reason->modal);
    EXPECT_NE(reason->message, no_window_message) << "the reason comes first";
    EXPECT_TRUE(hexstar_test::message_table_row(reason->message))
        << "not a row of the README's table: " << reason->message;
    expect_waiting_for_dismissal();
    dismiss(GetParam().first);

    const std::optional<ShownBox> drawing = wait_for_box(reason->message);
    ASSERT_TRUE(drawing) << "no second Error dialog";
    EXPECT_EQ(drawing->heading, "Error");
    EXPECT_EQ(drawing->message, no_window_message);
    EXPECT_EQ(drawing->button, "OK");
    expect_waiting_for_dismissal();
    dismiss(GetParam().second);

    const std::optional<std::string> status = wait_for_exit_status(prompt_bound);
    ASSERT_TRUE(status) << "no end once both dialogs were dismissed";
    EXPECT_EQ(*status, "0");
    EXPECT_TRUE(open_boxes().empty());
    EXPECT_EQ(browser_.console_errors(),
              (std::vector<std::string>{reason->message, no_window_message}));
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Dismissals, WebErrors,
                         testing::Values(Dismissals{Dismissal::enter, Dismissal::click_ok},
                                         Dismissals{Dismissal::click_ok, Dismissal::escape},
                                         Dismissals{Dismissal::escape, Dismissal::enter}),
                         [](const auto& param_info) {
                             return std::string(name_of(param_info.param.first)) + "_then_" +
                                    name_of(param_info.param.second);
                         });

// ---- Browsers where the program cannot start: no WebAssembly (V8 without its compilers,
// --jitless, has none; this Chromium's --noexpose_wasm no longer hides it), or no shared memory
// (a static host whose page the service worker cannot reach, or a plain-http host name, which is
// no secure context and gets neither a service worker nor isolation). The page's own Error
// dialog says which, nothing is drawn, and no exit status is shown.

struct NoStart {
    const char* name;
    bool headers;
    std::vector<std::string> flags;
    bool bypass_service_worker;
    const char* host;    // the page's host name instead of 127.0.0.1, when not null
    const char* lacked;  // a word the dialog's message names
};

class WebNoStart : public WebPage, public testing::WithParamInterface<NoStart> {};

TEST_P(WebNoStart, SaysWhyInItsOwnErrorDialogAndDrawsNothing)
{
    const NoStart& browser_case = GetParam();
    std::vector<std::string> flags = browser_case.flags;
    if (browser_case.host != nullptr) {
        flags.push_back(std::string("--host-resolver-rules=MAP ") + browser_case.host +
                        " 127.0.0.1");
    }
    std::string url = start(page_dir(), browser_case.headers, flags);
    ASSERT_FALSE(HasFailure());
    if (browser_case.host != nullptr) {
        url.replace(url.find("127.0.0.1"), 9, browser_case.host);
    }
    std::string error;
    if (browser_case.bypass_service_worker) {
        ASSERT_TRUE(browser_.call("Network.enable", Json::object(), error)) << error;
        ASSERT_TRUE(browser_.call("Network.setBypassServiceWorker", {{"bypass", true}}, error))
            << error;
    }
    open(url);

    std::vector<ShownBox> boxes;
    poll_until(Clock::now() + appear_bound, [&] {
        boxes = open_boxes();
        return !boxes.empty();
    });
    ASSERT_EQ(boxes.size(), 1u) << "no Error dialog, or more than one";
    EXPECT_EQ(boxes[0].heading, "Error");
    EXPECT_EQ(boxes[0].button, "OK");
    const std::string message = boxes[0].message;
    EXPECT_NE(message.find(browser_case.lacked), std::string::npos) << message;
    EXPECT_EQ(browser_.console_errors(), std::vector<std::string>{message});

    const std::optional<PageState> now = state();
    ASSERT_TRUE(now);
    EXPECT_FALSE(now->exit_status) << "the program never started, yet: " << now->status_text;
    EXPECT_NE(now->status_text.find("could not start"), std::string::npos) << now->status_text;
    EXPECT_NE(now->title, window_title);
    const std::optional<Canvas> untouched = canvas();
    ASSERT_TRUE(untouched);
    EXPECT_TRUE(untouched->untouched()) << "something was drawn";
}

INSTANTIATE_TEST_SUITE_P(
    Browsers, WebNoStart,
    testing::Values(
        NoStart{"no_webassembly", true, {"--js-flags=--jitless"}, false, nullptr, "WebAssembly"},
        NoStart{"service_worker_bypassed", false, {}, true, nullptr, "shared memory"},
        NoStart{"plain_http_host_name", true, {}, false, "hexstar.test", "shared memory"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace e2e::web
