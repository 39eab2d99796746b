/*
 * Brings up an X server and then a connection to it, and finds a program's window there by title,
 * process and visibility. A failed step returns null with its reason in `error`, and the
 * half-built desktop releases what it already holds. Queries are tried once by find_window and
 * repeated by wait_for_window.
 */
#include "desktop.h"

namespace e2e {

std::unique_ptr<XDesktop> XDesktop::start(std::string& error, XServer::WindowManager manager)
{
    return start(error, XServer::Setup{.manager = manager});
}

std::unique_ptr<XDesktop> XDesktop::start(std::string& error, const XServer::Setup& setup)
{
    std::unique_ptr<XDesktop> desktop(new XDesktop);
    desktop->server_ = XServer::start(error, setup);
    if (!desktop->server_) {
        return nullptr;
    }
    desktop->x_ = XClient::open(desktop->server_->display_name(), error);
    if (!desktop->x_) {
        return nullptr;
    }
    return desktop;
}

void XDesktop::kill_abruptly()
{
    x_.reset();
    server_->kill_abruptly();
}

WindowQuery window_of(const ChildProcess& process, const std::string& title)
{
    WindowQuery query = window_titled(title);
    query.pid = process.pid();
    return query;
}

WindowQuery window_titled(const std::string& title)
{
    WindowQuery query;
    query.title = title;
    return query;
}

WindowId find_window(XClient& x, const WindowQuery& query)
{
    const std::vector<WindowId> windows = x.window_manager_running() ? x.clients() : x.top_levels();
    for (WindowId window : windows) {
        const std::string title = x.title(window);
        // rfind from position 0 can match only at the very start, which makes it a prefix test.
        const bool titled =
            query.title_prefix ? title.rfind(query.title, 0) == 0 : title == query.title;
        if (titled && (!query.pid || x.pid(window) == *query.pid) && x.viewable(window)) {
            return window;
        }
    }
    return 0;
}

WindowId wait_for_window(XClient& x, const WindowQuery& query, ChildProcess& process,
                         Clock::duration bound)
{
    WindowId window = 0;
    // The deadline counts from the process's start: called 10 s after it with a 30 s bound, this
    // polls for 20 s more.
    poll_until(process.start_time() + bound, [&] {
        window = find_window(x, query);
        return window != 0 || process.ended();
    });
    return window;
}

}  // namespace e2e
