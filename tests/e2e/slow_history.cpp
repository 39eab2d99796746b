/*
 * Records one run of the figure, replays its line calls on a surface of its own and keeps, for
 * each pixel, the sequence of colours it went through. Pictures read back from a window become
 * colour numbers in colours_of(), are cut to the star's size by star_part() and go one at a time
 * to HistoryFollower::follow(), which moves each pixel forward along its sequence and reports
 * those that cannot move. The sequences are shared and read-only; the progress lives in the
 * follower, so each run needs its own follower and its pictures in reading order.
 */
#include "slow_history.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "figure_double.h"
#include "graphics.h"
#include "palette.h"
#include "surface.h"

int hexstar_main();

namespace e2e {

namespace {

// Where a segment can paint: the box of its ends, clipped to the surface.
struct Box {
    int left, top, right, bottom;  // inclusive
};

// On a 40 x 20 surface, a segment from (50, 10) to (-5, 30) gives left 0, top 10, right 39, bottom
// 19. A segment wholly to one side leaves left above right or top above bottom, so the loops over
// the box do not run.
Box painted_box(const figure_double::Call& call, int width, int height)
{
    return {std::max(std::min(call.args[0], call.args[2]), 0),
            std::max(std::min(call.args[1], call.args[3]), 0),
            std::min(std::max(call.args[0], call.args[2]), width - 1),
            std::min(std::max(call.args[1], call.args[3]), height - 1)};
}

}  // namespace

const StarHistory& StarHistory::star()
{
    // The initialiser runs on the first call only, and the object lives to the end of the program,
    // so a follower may keep a reference to it.
    static const StarHistory made = [] {
        StarHistory history;
        // The record is shared, so calls left from earlier use would otherwise be replayed as part
        // of the figure.
        figure_double::calls().clear();
        hexstar_main();
        const std::vector<figure_double::Call>& calls = figure_double::calls();
        const auto opened =
            std::find_if(calls.begin(), calls.end(), [](const figure_double::Call& call) {
                return call.kind == figure_double::Kind::initwindow;
            });
        if (opened == calls.end()) {
            return history;
        }
        history.width_ = opened->args[0];
        history.height_ = opened->args[1];
        const std::unique_ptr<bgi::Surface> surface =
            bgi::Surface::create(history.width_, history.height_);
        if (!surface) {
            return history;
        }
        // Each change of a pixel, in drawing order: the pixel and its new colour.
        std::vector<std::pair<std::uint32_t, std::uint8_t>> changes;
        // The last colour seen at each pixel, against which the surface is compared after every
        // segment.
        std::vector<std::uint8_t> before(
            static_cast<std::size_t>(history.width_) * static_cast<std::size_t>(history.height_),
            0);
        history.figure_colours_ = {BLACK};
        for (const figure_double::Call& call : calls) {
            if (call.kind != figure_double::Kind::line) {
                continue;
            }
            surface->set_color(call.color);
            if (!surface->draw_line(call.args[0], call.args[1], call.args[2], call.args[3])) {
                continue;
            }
            // Only the segment's own box is compared with the picture before it, which spares a
            // pass over the whole surface for each segment.
            const Box box = painted_box(call, history.width_, history.height_);
            for (int y = box.top; y <= box.bottom; ++y) {
                for (int x = box.left; x <= box.right; ++x) {
                    const std::size_t at =
                        static_cast<std::size_t>(y) * static_cast<std::size_t>(history.width_) +
                        static_cast<std::size_t>(x);
                    const std::uint8_t now = surface->pixel(x, y);
                    // A segment that repaints a pixel in the colour it already has adds nothing,
                    // so neighbouring entries of a history always differ.
                    if (now != before[at]) {
                        before[at] = now;
                        changes.emplace_back(static_cast<std::uint32_t>(at), now);
                    }
                }
            }
            if (std::find(history.figure_colours_.begin(), history.figure_colours_.end(),
                          call.color) == history.figure_colours_.end()) {
                history.figure_colours_.push_back(static_cast<std::uint8_t>(call.color));
            }
        }
        // Every history starts black; the changes go in behind, pixel by pixel.
        history.starts_.assign(before.size() + 1, 0);
        for (const auto& change : changes) {
            ++history.starts_[change.first + 1];
        }
        for (std::size_t i = 0; i < before.size(); ++i) {
            // The extra 1 is room for the leading black. With two pixels, the first changed twice
            // and the second never, the counts {0, 2, 0} become the starts {0, 3, 4}: histories of
            // three entries and one.
            history.starts_[i + 1] += history.starts_[i] + 1;
        }
        history.colours_.assign(history.starts_.back(), BLACK);
        std::vector<std::uint32_t> next(history.starts_.begin(), history.starts_.end() - 1);
        for (const auto& change : changes) {
            // The increment comes first, so the first change lands behind the black entry. Changes
            // are taken in drawing order, which keeps each history in that order too.
            history.colours_[++next[change.first]] = change.second;
        }
        return history;
    }();
    return made;
}

std::uint8_t StarHistory::colour_of(const std::uint8_t* rgb, int tolerance) const
{
    // The first colour within the tolerance wins, black being tried first, so the tolerance has to
    // stay below the distance between the figure's colours for the answer to be unambiguous.
    for (const std::uint8_t colour : figure_colours_) {
        const bgi::Rgb& want = bgi::palette[colour];
        if (std::abs(rgb[0] - want.r) <= tolerance && std::abs(rgb[1] - want.g) <= tolerance &&
            std::abs(rgb[2] - want.b) <= tolerance) {
            return colour;
        }
    }
    return unknown_colour;
}

std::vector<std::uint8_t> StarHistory::finished() const
{
    std::vector<std::uint8_t> last(starts_.size() - 1);
    for (std::size_t i = 0; i < last.size(); ++i) {
        // A history ends just before the next one starts, and it holds at least its black entry,
        // so a pixel never painted gives black.
        last[i] = colours_[starts_[i + 1] - 1];
    }
    return last;
}

ColourPicture colours_of(const StarHistory& history, const test_support::Image& image,
                         int tolerance)
{
    ColourPicture picture{image.width, image.height, {}};
    picture.colours.reserve(static_cast<std::size_t>(image.width) *
                            static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            picture.colours.push_back(history.colour_of(image.at(x, y), tolerance));
        }
    }
    return picture;
}

// The result has the star's size wherever the corner lies, so follow() can take it even when the
// star is partly off the picture. With left at -2, the first two entries of each row are
// unknown_colour.
std::vector<std::uint8_t> star_part(const StarHistory& history, const ColourPicture& picture,
                                    int left, int top)
{
    std::vector<std::uint8_t> part;
    part.reserve(static_cast<std::size_t>(history.width()) *
                 static_cast<std::size_t>(history.height()));
    for (int y = top; y < top + history.height(); ++y) {
        for (int x = left; x < left + history.width(); ++x) {
            const bool inside = x >= 0 && y >= 0 && x < picture.width && y < picture.height;
            part.push_back(inside ? picture.colours[static_cast<std::size_t>(y) *
                                                        static_cast<std::size_t>(picture.width) +
                                                    static_cast<std::size_t>(x)]
                                  : unknown_colour);
        }
    }
    return part;
}

test_support::Image reduced(const test_support::Image& image, int scale)
{
    // The division drops an incomplete block at the right or bottom edge: a width of 101 at scale
    // 2 gives 50. The scale must not be 0.
    test_support::Image smaller =
        test_support::make_image(image.width / scale, image.height / scale);
    for (int y = 0; y < smaller.height; ++y) {
        for (int x = 0; x < smaller.width; ++x) {
            std::memcpy(smaller.at(x, y), image.at(x * scale, y * scale), 3);
        }
    }
    return smaller;
}

// All pixels count as behind until a picture is taken, so finished() does not hold before the
// first one. The history is kept by reference and must outlive the follower.
HistoryFollower::HistoryFollower(const StarHistory& history)
    : history_(history),
      reached_(static_cast<std::size_t>(history.width()) *
               static_cast<std::size_t>(history.height())),
      behind_(reached_.size())
{
}

std::string HistoryFollower::follow(const std::vector<std::uint8_t>& shown)
{
    // Counted before the size check, so messages number pictures from 1 and a picture of the wrong
    // size takes a number too, though it moves no pixel.
    ++pictures_;
    if (shown.size() != reached_.size()) {
        return "picture " + std::to_string(pictures_) + " has " + std::to_string(shown.size()) +
               " pixels, not " + std::to_string(reached_.size());
    }
    std::size_t wrong = 0;
    std::string first;
    // Counted anew for each picture, by colour and not by place: a pixel whose history is black,
    // white, black is not behind while it still shows its first black.
    behind_ = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const std::uint8_t* colours = history_.history(i);
        const std::size_t length = history_.history_length(i);
        // The search begins at the entry already reached, so a pixel may keep its colour or skip
        // entries, but not go back. With the history black, red, black, showing red and then black
        // reaches the last entry, and red after that is a fault.
        std::size_t at = reached_[i];
        while (at < length && colours[at] != shown[i]) {
            ++at;
        }
        if (at == length) {
            // Every wrong pixel is counted, but only the first is described, which keeps the
            // message short when a whole picture is wrong.
            if (wrong++ == 0) {
                const auto described = [](std::uint8_t colour) {
                    return colour == unknown_colour ? std::string("none of the figure's colours")
                                                    : figure_double::color_name(colour);
                };
                std::string past;
                for (std::size_t k = 0; k < length; ++k) {
                    past += (k == 0 ? "" : ", ") + described(colours[k]);
                }
                const int width = history_.width();
                // The index is split back into coordinates: at a width of 640, index 1283 is (3,
                // 2). Entries are numbered from 1 in the text, so the leading black is entry 1.
                first = "the first at (" + std::to_string(static_cast<int>(i) % width) + ", " +
                        std::to_string(static_cast<int>(i) / width) + ") shows " +
                        described(shown[i]) + " having shown entry " +
                        std::to_string(reached_[i] + 1) + " of its history " + past;
            }
            // A wrong pixel keeps its place, so later pictures are judged from the last entry it
            // rightly showed.
            at = reached_[i];
        }
        reached_[i] = static_cast<std::uint16_t>(at);
        // A colour that comes back later in the history is taken at its first place, which
        // leaves the most of the history open; the pixel is finished once it shows its last.
        if (shown[i] != colours[length - 1]) {
            ++behind_;
        }
    }
    if (wrong == 0) {
        return {};
    }
    return "in picture " + std::to_string(pictures_) + " read back, " + std::to_string(wrong) +
           " pixels show a colour that is not at or after what they showed before in the "
           "drawing: " +
           first;
}

test_support::Image picture_of(const StarHistory& history, const std::vector<std::uint8_t>& shown)
{
    test_support::Image image = test_support::make_image(history.width(), history.height());
    for (int y = 0; y < history.height(); ++y) {
        for (int x = 0; x < history.width(); ++x) {
            const std::uint8_t colour =
                shown[static_cast<std::size_t>(y) * static_cast<std::size_t>(history.width()) +
                      static_cast<std::size_t>(x)];
            // The unknown colour is tested before the mask, since 255 & 15 is 15 and would be
            // painted as an ordinary colour.
            const bgi::Rgb rgb =
                colour == unknown_colour ? bgi::Rgb{255, 0, 255} : bgi::palette[colour & 15];
            std::uint8_t* out = image.at(x, y);
            out[0] = rgb.r;
            out[1] = rgb.g;
            out[2] = rgb.b;
        }
    }
    return image;
}

}  // namespace e2e
