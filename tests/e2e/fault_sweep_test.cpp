// The fault sweep: the built hexstar, run on a real window system once for every call of each
// function the fault injector wraps (tests/fault/fault_inject.cpp), that call failing with each
// errno it can give. Every run must end as a whole run (status 0, nothing printed) or with lines
// of the README's table and the status the table gives them; a signal, a hang, a wrong status, a
// line of no row (a library's own words among them) or a sanitizer report is a finding.
//
// The calls are counted first, in normal runs on the same desktop. The injector shortens the
// program's five-second hold to a tenth of a second (HEXSTAR_FAULT_HOLD_MS), which leaves fewer
// polls and reads in a run than a full hold has; the calls of the hold itself are the same
// few, over and over. operator new: where libstdc++ is linked into hexstar (the ci build) its
// operator new cannot be interposed and its count is 0, but it allocates through malloc, whose
// every call is failed; the sanitized builds take the shared libstdc++'s, which is wrapped.
//
// Runs go in parallel, each desktop running one at a time. Where an "Error" box shows, the sweep
// closes it as a person would (X11: the window manager's close; weston: a click on OK), so a run
// that shows boxes still ends. The box's words are drawn, not printed: such a run is classified
// by its boxes and status, and its standard error must still hold only rows of the table.
// The table of every run is written to fault_sweep_DESKTOP.tsv in the build tree.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop.h"
#include "frame_on_screen.h"
#include "hexstar_run.h"
#include "message_table.h"
#include "weston_server.h"

// Xlib's own, declared here so that its macros stay out of the tests (x_client.h).
extern "C" int XInitThreads(void);

namespace e2e {
namespace {

// Each function the injector fails, with the errnos a real failure of it gives.
struct FaultedFunction {
    const char* name;
    std::vector<const char*> errnos;
};

const std::vector<FaultedFunction>& faulted_functions()
{
    static const std::vector<FaultedFunction> functions = {
        {"malloc", {"ENOMEM"}},
        {"calloc", {"ENOMEM"}},
        {"realloc", {"ENOMEM"}},
        {"operator_new", {"ENOMEM"}},
        {"mmap", {"ENOMEM"}},
        {"memfd_create", {"EMFILE"}},
        {"ftruncate", {"ENOSPC"}},
        {"shmget", {"ENOSPC"}},
        {"shmat", {"ENOMEM"}},
        {"socket", {"EMFILE"}},
        {"connect", {"ECONNREFUSED"}},
        {"poll", {"ENOMEM", "EINTR"}},
        {"read", {"ECONNRESET", "EINTR", "EAGAIN"}},
        {"recvmsg", {"ECONNRESET", "EINTR", "EAGAIN"}},
        {"write", {"EIO", "EPIPE", "EINTR", "EAGAIN"}},
        {"writev", {"EIO", "EPIPE", "EINTR", "EAGAIN"}},
        {"sendmsg", {"EIO", "EPIPE", "EINTR", "EAGAIN"}},
        {"eventfd", {"EMFILE"}},
        {"pipe2", {"EMFILE"}},
        {"pthread_create", {"EAGAIN"}},
        {"dlopen", {"ENOENT"}},
    };
    return functions;
}

// Beyond this many calls of one function, every stride-th call is failed (the C allocator's
// counts can grow with the layer; each of the first calls is a different step of the opening).
constexpr unsigned long every_call_up_to = 400;
constexpr unsigned long stride = 7;

// A run that has not ended by then hangs. Generous: the machine is shared and a sanitized run
// starts several times slower; the layer's own waits are bounded well below it.
constexpr auto hang_bound = HEXSTAR_E2E_SANITIZED ? 60s : 30s;

struct Fault {
    std::string function;
    unsigned long call = 0;
    std::string errno_name;

    std::string text() const { return function + ":" + std::to_string(call) + ":" + errno_name; }
};

// What one run did.
struct Outcome {
    Fault fault;
    bool fired = false;  // the chosen call was reached and failed
    std::string caller;  // the file of the object that made the failed call
    std::string kind;    // "whole run", "lines", "boxes", or a finding's class
    bool finding = false;
    bool saw_window = false;  // the program's window was seen (X11 only)
    std::string detail;       // the status, lines, boxes
    std::string line;         // the line a finding is about, where it is about one
};

// Findings that other work on the layer removes, in one place so that each goes with its fix:
// a finding matches when its desktop, class, function and line match (empty: any; the line
// need only hold the text given).
struct KnownFinding {
    const char* desktop;
    const char* kind;
    const char* function;
    const char* line;
    const char* why;
};
// None now. An entry reads, for example,
//     {"x11", "hang in the opening", "malloc", "", "the X11 opening gets a deadline"},
constexpr std::array<KnownFinding, 0> known_findings{};

const KnownFinding* known(const std::string& desktop, const Outcome& outcome)
{
    for (const KnownFinding& entry : known_findings) {
        if ((*entry.desktop == '\0' || desktop == entry.desktop) && outcome.kind == entry.kind &&
            (*entry.function == '\0' || outcome.fault.function == entry.function) &&
            outcome.line.find(entry.line) != std::string::npos) {
            return &entry;
        }
    }
    return nullptr;
}

// Whether a sanitizer's report is LeakSanitizer's alone, of blocks that libxcb allocated itself
// (the first frame past the allocator in libxcb), after a call libxcb made failed: libxcb drops
// a reply it has read when it cannot allocate the node that files it, which no caller can free.
bool only_libxcb_leaks(const std::vector<std::string>& err, const std::string& caller)
{
    if (caller.find("libxcb.so") == std::string::npos) {
        return false;
    }
    bool leak_report = false;
    for (std::size_t i = 0; i < err.size(); ++i) {
        if (err[i].find("ERROR: LeakSanitizer") != std::string::npos) {
            leak_report = true;
        } else if (err[i].find("ERROR: AddressSanitizer") != std::string::npos ||
                   err[i].find("runtime error:") != std::string::npos) {
            return false;
        }
        if (err[i].find("allocated from:") != std::string::npos &&
            (i + 2 >= err.size() || err[i + 2].find("libxcb.so") == std::string::npos)) {
            return false;
        }
    }
    return leak_report;
}

bool sanitizer_words(const std::string& line)
{
    return line.find("Sanitizer") != std::string::npos ||
           line.find("runtime error:") != std::string::npos ||
           line.find("==ERROR") != std::string::npos;
}

// A desktop the sweep runs hexstar on, one run at a time.
class SweepDesktop {
  public:
    virtual ~SweepDesktop() = default;
    virtual Environment environment() const = 0;
    // Looks once for an "Error" box of the run and answers it; true when it did. `saw_window`
    // notes whether the program's own window showed.
    virtual bool answer_box(ChildProcess& process, bool& saw_window) = 0;
    // How long to wait between looks for a box.
    virtual Clock::duration look_interval() const { return 20ms; }
    // Writes what the desktop shows to `path` where it can be read back; false where not.
    virtual bool save_look(const std::string& path) { return static_cast<void>(path), false; }
};

class X11Sweep : public SweepDesktop {
  public:
    static std::unique_ptr<SweepDesktop> start(std::string& error)
    {
        auto desktop = std::make_unique<X11Sweep>();
        desktop->x_ = XDesktop::start(error);
        if (!desktop->x_) {
            return nullptr;
        }
        return desktop;
    }

    Environment environment() const override { return hexstar_environment(x_->display_name()); }

    bool answer_box(ChildProcess& process, bool& saw_window) override
    {
        static_cast<void>(process);
        XClient& x = x_->x();
        for (WindowId window : x.clients()) {
            const std::string title = x.title(window);
            saw_window = saw_window || title == window_title;
            if (title == "Error" && x.viewable(window)) {
                x.watch_structure(window);
                x.close(window);
                x.wait_unmapped(window, wm_bound);
                return true;
            }
        }
        return false;
    }

  private:
    std::unique_ptr<XDesktop> x_;
};

// weston's headless backend: a compositor with no seat, so the lines go to standard error.
class HeadlessSweep : public SweepDesktop {
  public:
    static std::unique_ptr<SweepDesktop> start(std::string& error)
    {
        auto desktop = std::make_unique<HeadlessSweep>();
        desktop->weston_ = WestonServer::start_headless(error);
        if (!desktop->weston_) {
            return nullptr;
        }
        return desktop;
    }

    Environment environment() const override
    {
        Environment environment = hexstar_environment("");
        weston_->connect(environment);
        return environment;
    }

    bool answer_box(ChildProcess&, bool&) override { return false; }

  private:
    std::unique_ptr<WestonServer> weston_;
};

// weston nested in an X desktop with no window manager: a seat, so the layer shows its boxes,
// found in weston's screenshots and answered by a click on OK.
class NestedSweep : public SweepDesktop {
  public:
    static std::unique_ptr<SweepDesktop> start(std::string& error)
    {
        auto desktop = std::make_unique<NestedSweep>();
        desktop->x_ = XDesktop::start(error, XServer::WindowManager::none);
        if (!desktop->x_) {
            return nullptr;
        }
        desktop->weston_ = WestonServer::start_nested(desktop->x_->display_name(), error);
        if (!desktop->weston_) {
            return nullptr;
        }
        WindowQuery output = window_titled("Weston Compositor");
        output.title_prefix = true;
        desktop->output_ = wait_for_window(desktop->x_->x(), output, desktop->weston_->process());
        if (desktop->output_ == 0) {
            error =
                "weston's window did not appear; weston said: " + desktop->weston_->process().err();
            return nullptr;
        }
        return desktop;
    }

    Environment environment() const override
    {
        Environment environment = hexstar_environment("");
        weston_->connect(environment);
        return environment;
    }

    bool answer_box(ChildProcess&, bool&) override
    {
        // weston draws its pointer into the screenshots: it rests on the panel, where no window
        // goes, so that it covers no part of a box.
        point_at(WestonServer::output_width / 2, 1);
        std::string error;
        const std::optional<test_support::Image> shot = weston_->screenshot(error);
        if (!shot) {
            return false;
        }
        std::string why_not;
        const std::optional<ErrorBox> box = find_error_box(*shot, why_not);
        if (!box) {
            return false;
        }
        const int x = box->ok_button.x + box->ok_button.width / 2;
        const int y = box->ok_button.y + box->ok_button.height / 2;
        point_at(x, y);
        x_->x().click(output_, x, y);
        // Until the box has gone from the screenshots, the next look would find it again.
        point_at(WestonServer::output_width / 2, 1);
        poll_until(Clock::now() + wm_bound, [&] {
            const std::optional<test_support::Image> after = weston_->screenshot(error);
            std::string ignored;
            return !after || !find_error_box(*after, ignored);
        });
        return true;
    }

    Clock::duration look_interval() const override { return 200ms; }

    bool save_look(const std::string& path) override
    {
        std::string error;
        const std::optional<test_support::Image> shot = weston_->screenshot(error);
        return shot && test_support::write_png(path, *shot, error);
    }

  private:
    // weston moves its pointer by the X pointer's motion since it entered weston's window:
    // entering afresh puts it where the X pointer is.
    void point_at(int x, int y)
    {
        x_->x().move_pointer(output_, WestonServer::output_width + 8,
                             WestonServer::output_height + 8);
        x_->x().move_pointer(output_, x, y);
    }

    std::unique_ptr<XDesktop> x_;
    std::unique_ptr<WestonServer> weston_;
    WindowId output_ = 0;
};

using StartDesktop = std::function<std::unique_ptr<SweepDesktop>(std::string&)>;

Environment fault_environment(const SweepDesktop& desktop)
{
    Environment environment = desktop.environment();
    environment.set("LD_PRELOAD", HEXSTAR_FAULT_INJECT_PATH);
    environment.set("HEXSTAR_FAULT_HOLD_MS", "100");
    // The sanitizer runtime wants to be the first library; the injector goes before it and
    // forwards to its interceptors.
    const std::string asan = environment.get("ASAN_OPTIONS").value_or("");
    environment.set("ASAN_OPTIONS", (asan.empty() ? "" : asan + ":") + "verify_asan_link_order=0");
    return environment;
}

std::string scratch_path(const std::string& stem)
{
    static std::atomic<int> next{0};
    return (std::filesystem::temp_directory_path() / ("hexstar_fault_" + std::to_string(getpid()) +
                                                      "_" + std::to_string(next++) + "_" + stem))
        .string();
}

// Runs hexstar once on `desktop` with `fault` (none when its function is empty), answering
// boxes until it ends or hangs; what a hung run left on the screen goes to `look_stem`.png.
Outcome run_once(SweepDesktop& desktop, const Fault& fault, const std::string& look_stem,
                 const std::string& count_path = {})
{
    Outcome outcome;
    outcome.fault = fault;
    Environment environment = fault_environment(desktop);
    const std::string fired_path = scratch_path("fired");
    if (!fault.function.empty()) {
        environment.set("HEXSTAR_FAULT", fault.text());
        environment.set("HEXSTAR_FAULT_FIRED", fired_path);
    }
    if (!count_path.empty()) {
        environment.set("HEXSTAR_FAULT_COUNT", count_path);
    }
    ChildProcess process;
    std::string error;
    if (!process.start({HEXSTAR_PATH}, environment, error)) {
        outcome.kind = "not started";
        outcome.finding = true;
        outcome.detail = error;
        return outcome;
    }
    int boxes = 0;
    const Clock::time_point deadline = process.start_time() + hang_bound;
    while (!process.ended() && Clock::now() < deadline) {
        if (desktop.answer_box(process, outcome.saw_window)) {
            ++boxes;
            continue;
        }
        process.wait_for_end(desktop.look_interval());
    }
    const auto read_fired = [&] {
        std::ifstream fired(fired_path);
        if (fired) {
            outcome.fired = true;
            std::getline(fired, outcome.caller);
            std::filesystem::remove(fired_path);
        }
    };
    read_fired();
    if (!process.ended()) {
        const std::string look = look_stem + "_" + fault.function + "_" +
                                 std::to_string(fault.call) + "_" + fault.errno_name + ".png";
        const bool saved = desktop.save_look(look);
        process.stop();
        read_fired();
        outcome.kind = outcome.saw_window || boxes > 0 ? "hang" : "hang in the opening";
        outcome.finding = true;
        outcome.detail = std::to_string(boxes) + " boxes" +
                         (saved ? ", the screen in " + look : "") + "; stderr: " + process.err();
        return outcome;
    }
    const int status = process.wait_status();
    std::ostringstream detail;
    detail << describe_wait_status(status);
    if (boxes > 0) {
        detail << ", " << boxes << " boxes";
    }
    const std::vector<std::string> err = lines(process.err());
    for (const std::string& line : err) {
        detail << " | " << line;
    }
    outcome.detail = detail.str();
    const auto finding = [&](const char* kind) {
        outcome.kind = kind;
        outcome.finding = true;
        return outcome;
    };
    if (WIFSIGNALED(status)) {
        return finding("signal");
    }
    if (std::any_of(err.begin(), err.end(), sanitizer_words)) {
        if (only_libxcb_leaks(err, outcome.caller)) {
            outcome.kind = "libxcb's own leak";
            return outcome;
        }
        return finding("sanitizer report");
    }
    if (!process.out().empty()) {
        return finding("standard output");
    }
    // A window that could not open ends the run with status 0 whatever the reason; the run
    // of a window that opened ends with the status of its last line.
    const bool failed_open = !err.empty() && err.back() == no_window_message;
    int expected = 0;
    for (const std::string& line : err) {
        const std::optional<int> row_status = hexstar_test::message_table_status(line);
        if (!row_status) {
            outcome.line = line;
            return finding("line outside the table");
        }
        if (failed_open && *row_status != 0) {
            outcome.line = line;
            return finding("lost in the opening");
        }
        expected = *row_status;
    }
    // A box shows the lines the table holds; what the status must be then is the table's
    // too, but unread: 0 for a window that could not open, 1 for one lost during the run.
    const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (err.empty() && boxes == 0) {
        outcome.kind = "whole run";
        return exit_status == 0 ? outcome : finding("wrong status");
    }
    if (boxes > 0) {
        outcome.kind = "boxes";
        return exit_status == 0 || exit_status == 1 ? outcome : finding("wrong status");
    }
    outcome.kind = "lines";
    return exit_status == expected ? outcome : finding("wrong status");
}

// The calls of each wrapped function in normal runs on the desktop: the most of a few runs.
std::map<std::string, unsigned long> count_calls(SweepDesktop& desktop,
                                                 const std::string& look_stem, std::string& error)
{
    std::map<std::string, unsigned long> counts;
    for (int run = 0; run < 2; ++run) {
        const std::string path = scratch_path("count");
        const Outcome normal = run_once(desktop, Fault{}, look_stem, path);
        if (normal.kind != "whole run") {
            error = "a run with no fault was not whole: " + normal.kind + ": " + normal.detail;
            return {};
        }
        std::ifstream file(path);
        std::string name;
        unsigned long calls = 0;
        while (file >> name >> calls) {
            counts[name] = std::max(counts[name], calls);
        }
        std::filesystem::remove(path);
    }
    if (counts.empty()) {
        error = "the fault injector wrote no counts";
    }
    return counts;
}

std::vector<Fault> faults_for(const std::map<std::string, unsigned long>& counts)
{
    std::vector<Fault> faults;
    for (const FaultedFunction& function : faulted_functions()) {
        const auto found = counts.find(function.name);
        const unsigned long calls = found == counts.end() ? 0 : found->second;
        for (unsigned long call = 1; call <= calls; call += call < every_call_up_to ? 1 : stride) {
            for (const char* errno_name : function.errnos) {
                faults.push_back(Fault{function.name, call, errno_name});
            }
        }
    }
    return faults;
}

// The object that made the failed call, for the table: "-" where the call was never reached.
std::string failed_in(const Outcome& outcome)
{
    if (!outcome.fired) {
        return "-";
    }
    return outcome.caller.empty() ? "?" : std::filesystem::path(outcome.caller).filename().string();
}

void sweep(const std::string& name, const StartDesktop& start, int desktops)
{
    // Each desktop's connection is used by one thread, but Xlib's extensions keep lists shared
    // by every connection of the process (XTest's among them): those need Xlib's locks.
    static const bool xlib_threads = XInitThreads() != 0;
    ASSERT_TRUE(xlib_threads) << "Xlib cannot be used from several threads";
    std::vector<std::unique_ptr<SweepDesktop>> started(static_cast<std::size_t>(desktops));
    std::vector<std::string> errors(started.size());
    {
        std::vector<std::thread> starting;
        for (std::size_t i = 0; i < started.size(); ++i) {
            starting.emplace_back([&, i] { started[i] = start(errors[i]); });
        }
        for (std::thread& thread : starting) {
            thread.join();
        }
    }
    for (std::size_t i = 0; i < started.size(); ++i) {
        ASSERT_TRUE(started[i]) << "no " << name << " desktop: " << errors[i];
    }
    const std::string look_stem = HEXSTAR_FAULT_SWEEP_DIR "/fault_sweep_" + name;
    std::string error;
    const std::map<std::string, unsigned long> counts = count_calls(*started[0], look_stem, error);
    ASSERT_FALSE(counts.empty()) << error;

    const std::vector<Fault> faults = faults_for(counts);
    std::vector<Outcome> outcomes(faults.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (auto& desktop : started) {
        workers.emplace_back([&, d = desktop.get()] {
            for (std::size_t i = next++; i < faults.size(); i = next++) {
                outcomes[i] = run_once(*d, faults[i], look_stem);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }

    const std::string table_path = look_stem + ".tsv";
    std::ofstream table(table_path);
    table << "function\tcall\terrno\tfailed in\toutcome\tdetail\n";
    std::ostringstream unknown;
    std::map<std::string, int> tally;
    for (const Outcome& outcome : outcomes) {
        const KnownFinding* expected = outcome.finding ? known(name, outcome) : nullptr;
        std::string kind = outcome.kind;
        if (expected != nullptr) {
            kind += " (known: " + std::string(expected->why) + ")";
        }
        std::string detail = outcome.detail;
        std::replace(detail.begin(), detail.end(), '\n', ' ');
        std::replace(detail.begin(), detail.end(), '\t', ' ');
        table << outcome.fault.function << '\t' << outcome.fault.call << '\t'
              << outcome.fault.errno_name << '\t' << failed_in(outcome) << '\t' << kind << '\t'
              << detail << '\n';
        ++tally[kind];
        if (outcome.finding && expected == nullptr) {
            unknown << "  " << outcome.fault.text() << ": " << outcome.kind << ": "
                    << outcome.detail.substr(0, 400) << '\n';
        }
    }
    table.close();
    std::ostringstream summary;
    for (const auto& [kind, runs] : tally) {
        summary << "  " << kind << ": " << runs << '\n';
    }
    std::cout << faults.size() << " runs on " << name << ", written to " << table_path << ":\n"
              << summary.str();
    EXPECT_TRUE(unknown.str().empty()) << "findings (the whole table is in " << table_path << "):\n"
                                       << unknown.str();
}

TEST(FaultSweep, X11)
{
    sweep("x11", X11Sweep::start, 6);
}

TEST(FaultSweep, WestonHeadless)
{
    sweep("weston-headless", HeadlessSweep::start, 4);
}

TEST(FaultSweep, WestonNested)
{
    sweep("weston-nested", NestedSweep::start, 4);
}

}  // namespace
}  // namespace e2e
