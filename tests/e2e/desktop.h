// The desktops the end-to-end tests run programs on, and how a test finds a program's window on
// an X display.
//
// A kind of desktop is a class with
//     static std::unique_ptr<Kind> start(std::string& error);  // null with the reason
// that owns its servers and ends them in its destructor: XDesktop below (Xvfb, openbox, the
// test's connection), a compositor nested in an XDesktop, Wine on an XDesktop, or a compositor
// with no X server at all. SharedDesktop<Kind> is the fixture that gives the tests one of them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "child_process.h"
#include "e2e_checks.h"
#include "x_client.h"
#include "x_server.h"

namespace e2e {

// One desktop of kind `Kind` for every test of the process that uses this fixture: started by
// the first of them, ended after the last test. Starting one takes a second or more (with Wine,
// ten), and every test leaves the desktop as it found it. When it cannot start, each test fails
// at once with the reason.
template <class Kind>
class SharedDesktop : public testing::Test {
  protected:
    void SetUp() override
    {
        if (!desktop_ && error_.empty()) {
            desktop_ = Kind::start(error_);
        }
        ASSERT_TRUE(desktop_) << "no desktop: " << error_;
        static_cast<void>(ending_);
    }

    static Kind& desktop() { return *desktop_; }

  private:
    struct Ending : testing::Environment {
        void TearDown() override { desktop_.reset(); }
    };

    static inline std::unique_ptr<Kind> desktop_;
    static inline std::string error_;
    static inline testing::Environment* const ending_ =
        testing::AddGlobalTestEnvironment(new Ending);
};

// A private X desktop: Xvfb with openbox managing its windows (or no window manager, for a nested
// compositor that is the only client; or one that never maps a window), and the test's own
// connection to it.
class XDesktop {
  public:
    // Null with the reason in `error`.
    static std::unique_ptr<XDesktop> start(std::string& error, const XServer::Setup& setup = {});
    static std::unique_ptr<XDesktop> start(std::string& error, XServer::WindowManager manager);

    XClient& x() { return *x_; }
    // ":N", for DISPLAY.
    const std::string& display_name() const { return server_->display_name(); }

    // The display goes away under its clients, as when the X server dies. The test's own
    // connection is closed first, since Xlib ends a process whose connection breaks: x() is
    // gone afterwards.
    void kill_abruptly();

  private:
    XDesktop() = default;

    std::unique_ptr<XServer> server_;
    std::unique_ptr<XClient> x_;
};

// The window a test looks for.
struct WindowQuery {
    std::string title;
    // The title need only begin with `title`.
    bool title_prefix = false;
    // A window of this process only (_NET_WM_PID); none: of any process.
    std::optional<long> pid;
};

// The window titled `title` of `process`, or of any process.
WindowQuery window_of(const ChildProcess& process, const std::string& title = window_title);
WindowQuery window_titled(const std::string& title);

// A viewable window that `query` matches; 0 while there is none. It looks among the windows the
// window manager manages, or among the top-level windows where none runs.
WindowId find_window(XClient& x, const WindowQuery& query);

// Polls for that window until it appears: 0 when `process` ends first, or when `bound` has
// passed since the process started.
WindowId wait_for_window(XClient& x, const WindowQuery& query, ChildProcess& process,
                         Clock::duration bound = appear_bound);

}  // namespace e2e
