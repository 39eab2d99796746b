// One run of the web page, or of an idle page beside it, in a headless Chromium of its own,
// watched as bench/web_run.sh needs it:
//   web_watch page|idle URL
// For the page: when the finished picture went onto the canvas, and the CPU and wake-ups of the
// browser's processes while the picture is held; for the idle page, the same span after it has
// loaded. Prints one line:
//   finished_ms puts renderer_cpu_ms renderer_wakes renderer_threads all_cpu_ms all_wakes status
// finished_ms: from the navigation's start (the page's performance.timeOrigin) to the end of the
//   last putImageData on the canvas, when the canvas equals the golden picture; a hook put into
//   the page before its scripts (Page.addScriptToEvaluateOnNewDocument) takes the page's clock
//   after each put, which costs a clock read a put. The canvas is read back every 50 ms until
//   it equals the golden picture, and no put may come after that. The idle page: its load
//   event. It is the canvas's time: the screen shows it at the browser's next frame.
// puts: putImageData calls until then.
// renderer_*: the page's renderer processes (--type=renderer, less the browser's own WebUI),
//   from 1.0 s to 4.0 s after the picture was seen finished (the idle page: after its load):
//   CPU of every thread alive at both moments (/proc/PID/task/TID/schedstat, to the
//   nanosecond), their context switches (voluntary and not: each a wake-up or a preemption),
//   and how many threads. No DevTools command is sent in that span.
// all_*: the same for every process of the browser (the GPU and network processes, the
//   browser itself).
// status: the page's data-exit-status at its end ("-" for the idle page).
// Wrong arguments: the usage line, status 2; a run that fails: why, on standard error, status 1.
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "devtools.h"
#include "e2e_checks.h"

namespace {

using e2e::Clock;
using e2e::web::Json;
using namespace std::chrono_literals;

struct Task {
    std::uint64_t run_ns = 0;
    std::uint64_t switches = 0;
    bool renderer = false;
};

std::string read_text(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::vector<pid_t> processes()
{
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return pids;
    }
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid > 0) {
            pids.push_back(pid);
        }
    }
    closedir(proc);
    return pids;
}

pid_t parent_of(pid_t pid)
{
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

// Every thread of the browser's processes, by thread id.
std::map<pid_t, Task> sample(pid_t browser)
{
    std::map<pid_t, pid_t> parents;
    for (const pid_t pid : processes()) {
        parents[pid] = parent_of(pid);
    }
    std::map<pid_t, Task> tasks;
    for (const auto& [pid, parent] : parents) {
        pid_t ancestor = pid;
        while (ancestor > 1 && ancestor != browser) {
            const auto found = parents.find(ancestor);
            ancestor = found == parents.end() ? 0 : found->second;
        }
        if (ancestor != browser) {
            continue;
        }
        std::string cmdline = read_text("/proc/" + std::to_string(pid) + "/cmdline");
        const bool renderer = cmdline.find("--type=renderer") != std::string::npos &&
                              cmdline.find("--top-chrome-webui") == std::string::npos;
        const std::string task_dir = "/proc/" + std::to_string(pid) + "/task";
        DIR* dir = opendir(task_dir.c_str());
        if (dir == nullptr) {
            continue;
        }
        while (const dirent* entry = readdir(dir)) {
            const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (tid <= 0) {
                continue;
            }
            const std::string base = task_dir + "/" + entry->d_name;
            Task task;
            task.renderer = renderer;
            std::istringstream(read_text(base + "/schedstat")) >> task.run_ns;
            std::istringstream status(read_text(base + "/status"));
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                    line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                    task.switches += std::stoull(line.substr(line.find(':') + 1));
                }
            }
            tasks[tid] = task;
        }
        closedir(dir);
    }
    return tasks;
}

struct Spent {
    double cpu_ms = 0;
    std::uint64_t wakes = 0;
    int threads = 0;
};

Spent spent(const std::map<pid_t, Task>& before, const std::map<pid_t, Task>& after,
            bool renderers_only)
{
    Spent total;
    for (const auto& [tid, task] : after) {
        const auto earlier = before.find(tid);
        if (earlier == before.end() || (renderers_only && !task.renderer)) {
            continue;
        }
        total.cpu_ms += static_cast<double>(task.run_ns - earlier->second.run_ns) / 1e6;
        total.wakes += task.switches - earlier->second.switches;
        ++total.threads;
    }
    return total;
}

int fail(const std::string& why)
{
    std::cerr << "web_watch: " << why << "\n";
    return 1;
}

}  // namespace

int watch(int argc, char** argv)
{
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "page" && mode != "idle") {
        std::cerr << "usage: web_watch page|idle URL\n";
        return 2;
    }
    const bool page = mode == "page";
    e2e::web::Browser browser;
    std::string error;
    if (!browser.start({}, error)) {
        return fail("cannot start the browser: " + error);
    }
    const char* hook = R"((() => {
        const puts = window.__hexstarPuts = {count: 0, last: 0};
        const put = CanvasRenderingContext2D.prototype.putImageData;
        CanvasRenderingContext2D.prototype.putImageData = function(...args) {
            put.apply(this, args);
            puts.count++;
            puts.last = performance.now();
        };
    })())";
    if (!browser.call("Page.addScriptToEvaluateOnNewDocument", {{"source", hook}}, error) ||
        !browser.call("Page.navigate", {{"url", argv[2]}}, error)) {
        return fail(error);
    }

    // The moment the picture, or the idle page, is seen ready.
    const Clock::time_point deadline = Clock::now() + e2e::drawn_bound;
    Json seen;
    for (;;) {
        if (page) {
            const std::optional<e2e::web::Canvas> canvas = e2e::web::read_canvas(browser, error);
            if (canvas && e2e::same_pixels(canvas->rgb(), e2e::golden())) {
                seen = browser.evaluate("window.__hexstarPuts", error).value_or(Json());
                break;
            }
        } else if (browser.evaluate("document.readyState", error) == Json("complete")) {
            seen = browser
                       .evaluate(
                           "({count: 0, last: performance.getEntriesByType('navigation')[0]"
                           ".loadEventEnd})",
                           error)
                       .value_or(Json());
            break;
        }
        if (Clock::now() >= deadline) {
            return fail(page ? "the canvas never equalled the golden picture"
                             : "the idle page never loaded");
        }
        std::this_thread::sleep_for(50ms);
    }
    const Clock::time_point ready = Clock::now();
    const pid_t pid = browser.process().pid();
    std::this_thread::sleep_until(ready + 1s);
    const std::map<pid_t, Task> before = sample(pid);
    std::this_thread::sleep_until(ready + 4s);
    const std::map<pid_t, Task> after = sample(pid);

    std::string status = "-";
    if (page) {
        const std::optional<Json> puts = browser.evaluate("window.__hexstarPuts", error);
        if (!puts || !seen.is_object() || (*puts)["count"] != seen["count"]) {
            return fail("the canvas was drawn on after it equalled the golden picture");
        }
        const Clock::time_point end_deadline = Clock::now() + e2e::run_bound;
        while (Clock::now() < end_deadline) {
            const std::optional<Json> exit = browser.evaluate(
                "document.getElementById('status').getAttribute('data-exit-status')", error);
            if (exit && exit->is_string()) {
                status = exit->get<std::string>();
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        if (status == "-") {
            return fail("the page never ended");
        }
    }
    const Spent renderer = spent(before, after, true);
    const Spent all = spent(before, after, false);
    std::printf("%.1f %d %.3f %llu %d %.3f %llu %s\n", seen.value("last", 0.0),
                seen.value("count", 0), renderer.cpu_ms,
                static_cast<unsigned long long>(renderer.wakes), renderer.threads, all.cpu_ms,
                static_cast<unsigned long long>(all.wakes), status.c_str());
    return 0;
}

// The browser's processes that outlive their parents (its crash handler, renderers left when
// the browser ends) come to this program rather than to init, so that their CPU reaches
// web_run.sh's account of its own tree (cutime), not that of "other processes".
int main(int argc, char** argv)
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const int status = watch(argc, argv);
    const Clock::time_point deadline = Clock::now() + 3s;
    while (Clock::now() < deadline) {
        const pid_t reaped = waitpid(-1, nullptr, WNOHANG);
        if (reaped < 0 && errno == ECHILD) {
            break;
        }
        if (reaped <= 0) {
            std::this_thread::sleep_for(10ms);
        }
    }
    return status;
}
