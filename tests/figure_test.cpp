// The figure as the program draws it, read back from the calls it makes to graphics.h: which
// calls, in which order, with which arguments. The recorded stream is taken apart into calls of
// the recursive figure (six spokes from one centre, then one setcolor) and those are checked
// against the facts that fix the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "figure_double.h"
#include "graphics.h"

// Runs the whole program under test as a plain function. whole_run() calls it once; the test then
// works only on what figure_double recorded meanwhile and on the two globals below, turning each
// finding into text that is compared with an expected string.
int hexstar_main();

// The program-wide values of main.cpp: the spoke length and the next colour.
extern double l;
extern int cul;

namespace {

using figure_double::Call;
using figure_double::color_name;
using figure_double::Kind;

// Depths run from 0 to 6, and each call above depth 6 makes six more, so a complete figure has 1 +
// 6 + 36 + 216 + 1296 + 7776 + 46656 = 55987 calls.
constexpr int levels = 7;
constexpr int deepest = levels - 1;

struct Point {
    int x = 0;
    int y = 0;
    // Orders by x, then y. This also supplies the equality that read_stars() and place_in_tree()
    // rely on, and the order in which std::set lists points in points_off_surface().
    auto operator<=>(const Point&) const = default;
};

std::string text(Point p)
{
    return std::string("(") + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

// One call of the figure: six lines from `centre`, all in `color`, then setcolor(made_current).
struct Star {
    Point centre;
    // In drawing order, which starts straight up and goes on through upper left, lower left, down,
    // lower right and upper right. The order matters: the children are visited in it.
    Point ends[6];
    int color = -1;
    // The argument of the closing setcolor, so the colour the next star in entry order should be
    // drawn in.
    int made_current = -1;
    int depth = -1;  // from the tree; -1 when the tree does not fit
};

// Serves as a comparison as well as a message: deepest_pattern_fault() compares two stars' ends
// through this text.
std::string ends_text(const Star& star)
{
    std::string out;
    for (const Point& end : star.ends) {
        out += std::string(out.empty() ? "" : " ") + text(end);
    }
    return out;
}

std::string star_text(const Star& star)
{
    return color_name(star.color) + " from " + text(star.centre) + " to " + ends_text(star) +
           ", then " + color_name(star.made_current);
}

// Everything the checks need from one run. Both fault strings stay empty when the stream and the
// tree fit, and the test expects exactly that.
struct Recording {
    int status = -1;
    std::vector<std::string> before;  // the calls before the first line
    std::vector<std::string> after;   // the calls after the last star
    std::string stream_fault;         // where the stream stops being a run of stars
    std::vector<Star> stars;          // in entry order
    std::string tree_fault;           // where the stars stop fitting the complete tree
    double spoke_length_after = 0;
    int next_color_after = 0;
    int current_after = -1;
};

// Cuts the calls between the set-up and the end into stars.
void read_stars(const std::vector<Call>& calls, Recording& run)
{
    // One index walks the stream through all three phases and never goes back. If no line was ever
    // drawn, every call lands in `before` and `stars` stays empty.
    std::size_t i = 0;
    while (i < calls.size() && calls[i].kind != Kind::line) {
        run.before.push_back(figure_double::describe(calls[i++]));
    }
    // A line right after a star's setcolor opens the next star; any other call there ends the
    // figure and goes to `after`.
    while (i < calls.size() && calls[i].kind == Kind::line) {
        Star star;
        star.centre = {calls[i].args[0], calls[i].args[1]};
        star.color = calls[i].color;
        for (Point& end : star.ends) {
            // Bites from the second spoke on, as the outer loop has already seen a line at the
            // first. A fault returns at once: the stars read so far are kept, the broken one is
            // dropped and `after` stays empty.
            if (i >= calls.size() || calls[i].kind != Kind::line) {
                run.stream_fault =
                    std::string("call ") + std::to_string(i) + " ends a group of lines early";
                return;
            }
            const Call& call = calls[i++];
            if (Point{call.args[0], call.args[1]} != star.centre || call.color != star.color) {
                // The index has already moved past the offending call, hence i - 1.
                run.stream_fault = std::string("call ") + std::to_string(i - 1) + ", " +
                                   figure_double::describe(call) + " in " + color_name(call.color) +
                                   ", leaves the centre " + text(star.centre) + " or the colour " +
                                   color_name(star.color) + " of its group";
                return;
            }
            end = {call.args[2], call.args[3]};
        }
        if (i >= calls.size() || calls[i].kind != Kind::setcolor) {
            run.stream_fault = std::string("the group of six lines ending at call ") +
                               std::to_string(i - 1) + " is not followed by a setcolor";
            return;
        }
        star.made_current = calls[i++].args[0];
        run.stars.push_back(star);
    }
    while (i < calls.size()) {
        run.after.push_back(figure_double::describe(calls[i++]));
    }
}

// Lays the stars, in entry order, onto the complete tree of seven levels in which every call has
// six children, visited spokes first and then children in spoke order. Each star's centre must be
// the matching spoke end of its parent. With the count of stars this proves the recursion is
// exactly seven levels deep everywhere.
void place_in_tree(Recording& run)
{
    std::size_t next = 0;
    // A lambda cannot name itself, so it receives itself as `self` to recurse. It returns false at
    // the first misfit, and that unwinds every level, so the first fault is the one reported.
    const auto visit = [&run, &next](const auto& self, int depth, Point centre) -> bool {
        if (next >= run.stars.size()) {
            run.tree_fault = std::string("the stars run out at depth ") + std::to_string(depth);
            return false;
        }
        // Takes the star before going down to its children, which makes the walk match entry
        // order: stars 0 to 6 are the first chain down to depth 6, and star 7 must then sit at the
        // second spoke end of star 5.
        const std::size_t index = next++;
        Star& star = run.stars[index];
        if (star.centre != centre) {
            run.tree_fault = std::string("star ") + std::to_string(index) + " at depth " +
                             std::to_string(depth) + " is centred at " + text(star.centre) +
                             ", its parent's spoke ends at " + text(centre);
            return false;
        }
        // Set only once the centre fits, so stars at or after a misfit keep depth -1.
        star.depth = depth;
        if (depth < deepest) {
            for (const Point end : star.ends) {
                if (!self(self, depth + 1, end)) {
                    return false;
                }
            }
        }
        return true;
    };
    if (run.stars.empty()) {
        run.tree_fault = "no stars";
        return;
    }
    // The root is compared with its own centre and cannot fail here; the test pins it through the
    // text of the first call. Leftover stars are counted only after a complete walk, so this never
    // overwrites an earlier fault.
    if (visit(visit, 0, run.stars[0].centre) && next != run.stars.size()) {
        run.tree_fault = std::to_string(run.stars.size() - next) + " stars past the tree";
    }
}

const Recording& whole_run()
{
    // A function-local static, so the program runs once however often this is called, and later
    // callers get the same recording.
    static const Recording run = [] {
        Recording r;
        r.status = hexstar_main();
        r.spoke_length_after = l;
        r.next_color_after = cul;
        r.current_after = figure_double::current_color();
        read_stars(figure_double::calls(), r);
        // Needs the stars from read_stars(), and must come before any check that looks at depth.
        place_in_tree(r);
        return r;
    }();
    return run;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const auto& part : parts) {
        out += std::string(out.empty() ? "" : "; ") + part;
    }
    return out;
}

// The double's bits, for a comparison that tells apart even values that compare equal. (Not
// std::bit_cast: the browser build's C++ library, emscripten 3.1.6's, lacks it.)
std::uint64_t bits_of(double value)
{
    std::uint64_t bits;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// %a writes a double's exact binary value, so two values that differ only in the last bit give
// different text, which a rounded decimal could hide.
std::string hex_float(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%a", value);
    return buffer;
}

// The surface is the 800 x 600 of initwindow, so the last column is 799 and the last row 599.
bool on_surface(Point p)
{
    return p.x >= 0 && p.y >= 0 && p.x < 800 && p.y < 600;
}

// The spokes of a deepest call, in angle order, for a centre off row 0 and one on it.
std::string deepest_pattern_fault(const Recording& run)
{
    // Only stars placed at depth 6 are looked at. With none placed the answer is "none" too, so
    // this result means something only together with the tree fault and the calls per depth.
    for (std::size_t i = 0; i < run.stars.size(); ++i) {
        const Star& star = run.stars[i];
        if (star.depth != deepest) {
            continue;
        }
        const int x = star.centre.x;
        const int y = star.centre.y;
        // Spokes of length 0.45 move a coordinate by one only where truncation toward zero
        // lets them: down and left off row 0, not at all up from row 0, up toward 0 on row -1.
        using Six = std::array<Point, 6>;
        // For example, straight up by 0.45: from row 5, 4.55 truncates to 4; from row 0, -0.45
        // truncates to 0; from row -1, -1.45 truncates to -1. Straight down from row -1 gives
        // -0.55, which truncates to 0, hence y + 1.
        const Six ends =
            y >= 1 ? Six{{{x, y - 1}, {x - 1, y - 1}, {x - 1, y}, {x - 1, y}, {x, y}, {x, y - 1}}}
            : y == 0
                ? Six{{{x, y}, {x - 1, y}, {x - 1, y}, {x - 1, y}, {x, y}, {x, y}}}
                : Six{{{x, y}, {x - 1, y}, {x - 1, y + 1}, {x - 1, y + 1}, {x, y + 1}, {x, y}}};
        Star expected = star;
        std::copy(std::begin(ends), std::end(ends), expected.ends);
        if (ends_text(expected) != ends_text(star)) {
            return std::string("star ") + std::to_string(i) + " at " + text(star.centre) +
                   " reaches " + ends_text(star) + ", expected " + ends_text(expected);
        }
    }
    return "none";
}

std::string color_cycle_fault(const Recording& run)
{
    for (std::size_t i = 0; i < run.stars.size(); ++i) {
        const Star& star = run.stars[i];
        // Star 0 is drawn in the BLACK set before the figure and makes 9 current; star 1 draws in
        // 9 and makes 10 current; star 4 draws in 12 and wraps back to 9. Each star therefore uses
        // the colour its predecessor in entry order set, whatever their depths.
        const int spoke_color = i == 0 ? BLACK : 9 + static_cast<int>((i - 1) % 4);
        const int made_current = 9 + static_cast<int>(i % 4);
        if (star.color != spoke_color || star.made_current != made_current) {
            return std::string("star ") + std::to_string(i) + ": " + star_text(star) +
                   ", expected " + color_name(spoke_color) + " then " + color_name(made_current);
        }
    }
    return "none";
}

std::string calls_per_depth(const Recording& run)
{
    // The map lists depths in ascending order. Stars that were not placed show up as a "-1" entry.
    std::map<int, int> counts;
    for (const Star& star : run.stars) {
        ++counts[star.depth];
    }
    std::string out;
    for (const auto& [depth, count] : counts) {
        out += std::string(out.empty() ? "" : ", ") + std::to_string(depth) + ": " +
               std::to_string(count);
    }
    return out;
}

// Counts the centres that take the two special branches of deepest_pattern_fault(), which shows
// that both were really exercised.
std::string deepest_centres_on_top_rows(const Recording& run)
{
    int row_minus_one = 0;
    int row_zero = 0;
    for (const Star& star : run.stars) {
        if (star.depth == deepest) {
            row_minus_one += star.centre.y == -1 ? 1 : 0;
            row_zero += star.centre.y == 0 ? 1 : 0;
        }
    }
    return std::string("row -1: ") + std::to_string(row_minus_one) +
           ", row 0: " + std::to_string(row_zero);
}

std::string points_off_surface(const Recording& run)
{
    std::set<Point> points;
    int starts = 0;
    int ends = 0;
    for (const Star& star : run.stars) {
        for (const Point end : star.ends) {
            // Inside the loop over spokes on purpose: it counts segments, so the one centre at
            // (399, -1) counts six times. The four ends are three of that star's own spokes plus
            // the parent's spoke that reaches it from (399, 0).
            if (!on_surface(star.centre)) {
                ++starts;
                points.insert(star.centre);
            }
            if (!on_surface(end)) {
                ++ends;
                points.insert(end);
            }
        }
    }
    std::string listed;
    for (const Point p : points) {
        listed += std::string(listed.empty() ? "" : " ") + text(p);
    }
    return std::to_string(starts) + " segments start and " + std::to_string(ends) +
           " end off the surface, at " + listed;
}

std::string extent(const Recording& run)
{
    // Starts inverted, far beyond any expected coordinate, so the first point replaces both
    // corners.
    Point low{1 << 30, 1 << 30};
    Point high{-(1 << 30), -(1 << 30)};
    const auto take = [&low, &high](Point p) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y)};
    };
    for (const Star& star : run.stars) {
        take(star.centre);
        for (const Point end : star.ends) {
            take(end);
        }
    }
    return std::string("x ") + std::to_string(low.x) + ".." + std::to_string(high.x) + ", y " +
           std::to_string(low.y) + ".." + std::to_string(high.y);
}

std::string calls_per_spoke_color(const Recording& run)
{
    // Keyed by colour number, so BLACK comes first and 9 to 12 follow. The 55986 stars after the
    // first split into 13996 full cycles and two more, which go to the first two colours.
    std::map<int, int> counts;
    for (const Star& star : run.stars) {
        ++counts[star.color];
    }
    std::string out;
    for (const auto& [color, count] : counts) {
        out +=
            std::string(out.empty() ? "" : ", ") + color_name(color) + " " + std::to_string(count);
    }
    return out;
}

std::string star_at(const Recording& run, std::size_t index)
{
    return index < run.stars.size() ? star_text(run.stars[index]) : "missing";
}

// The first seven stars in entry order are the chain straight up, because the first spoke points
// up and the recursion follows it to the bottom before turning to a sibling.
std::string chain_up(const Recording& run)
{
    std::string out;
    for (std::size_t i = 0; i < levels && i < run.stars.size(); ++i) {
        out += std::string(out.empty() ? "" : " ") + text(run.stars[i].centre) + "@" +
               std::to_string(run.stars[i].depth);
    }
    return out;
}

struct Fact {
    const char* what;
    std::string expected;
    std::string actual;
};

TEST(Figure, WholeRunMakesTheCallsThatFixThePicture)
{
    const Recording& run = whole_run();
    const std::size_t star_count = run.stars.size();
    const Fact facts[] = {
        {"the calls before the figure",
         "initwindow(800, 600, \"Windows BGI\", 0, 0, false, true); setcolor(BLACK); getmaxy(); "
         "getmaxx()",
         joined(run.before)},
        {"the calls after the figure, and the status", "Sleep(5000); return 0",
         joined(run.after) + "; return " + std::to_string(run.status)},
        {"where the figure stops being groups of six lines from a centre and a setcolor", "",
         run.stream_fault},
        {"calls of the figure and segments", "55987 calls, 335922 segments",
         std::to_string(star_count) + " calls, " + std::to_string(star_count * 6) + " segments"},
        {"the first call",
         "BLACK from (399, 299) to (399, 109) (234, 204) (234, 393) (398, 488) (563, 393) "
         "(563, 204), then LIGHTBLUE",
         star_at(run, 0)},
        {"the second call",
         "LIGHTBLUE from (399, 109) to (399, 39) (339, 74) (339, 143) (398, 178) (458, 143) "
         "(458, 74), then LIGHTGREEN",
         star_at(run, 1)},
        {"where the calls stop fitting a complete tree of seven levels, spokes before children", "",
         run.tree_fault},
        {"calls per depth", "0: 1, 1: 6, 2: 36, 3: 216, 4: 1296, 5: 7776, 6: 46656",
         calls_per_depth(run)},
        // 3 - 3.36 truncates to 0, not -1; from row 0 a spoke of 1.23 reaches row -1.
        {"centres@depth of the chain straight up",
         "(399, 299)@0 (399, 109)@1 (399, 39)@2 (399, 13)@3 (399, 3)@4 (399, 0)@5 (399, -1)@6",
         chain_up(run)},
        {"the spokes of the deepest call at (399, -1)",
         "(399, -1) (398, -1) (398, 0) (398, 0) (399, 0) (399, -1)",
         levels <= star_count ? ends_text(run.stars[levels - 1]) : "missing"},
        {"the first deepest call whose spokes break the one-pixel pattern", "none",
         deepest_pattern_fault(run)},
        {"deepest centres on the top rows", "row -1: 1, row 0: 10",
         deepest_centres_on_top_rows(run)},
        {"points off the surface",
         "6 segments start and 4 end off the surface, at (398, -1) (399, -1)",
         points_off_surface(run)},
        {"extent of all points", "x 138..653, y -1..595", extent(run)},
        {"the first call that breaks the colour cycle", "none", color_cycle_fault(run)},
        {"calls per spoke colour",
         "BLACK 1, LIGHTBLUE 13997, LIGHTGREEN 13997, LIGHTCYAN 13996, LIGHTRED 13996",
         calls_per_spoke_color(run)},
        {"state after the run",
         std::string("l ") + hex_float(519.0) + ", cul 12, current LIGHTCYAN",
         std::string("l ") + hex_float(run.spoke_length_after) + ", cul " +
             std::to_string(run.next_color_after) + ", current " + color_name(run.current_after)},
    };
    for (const Fact& fact : facts) {
        EXPECT_EQ(fact.actual, fact.expected) << fact.what;
    }
    EXPECT_EQ(bits_of(run.spoke_length_after), bits_of(519.0))
        << "l must come back to 519 exactly, bit for bit";
}

}  // namespace
