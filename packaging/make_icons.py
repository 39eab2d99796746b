#!/usr/bin/python3
"""Draws hexstar's icons from the golden picture: the finished star on a black rounded plate.

Writes, from tests/golden/hexstar.png:
  packaging/icons/hexstar-SIZE.png            the desktop icons (16 to 256 pixels)
  packaging/windows/hexstar.ico               the Windows icon (16, 32, 48, 256)
  graphics/window/icon/program_icon_pixels.inc  the 48-pixel icon as ARGB words for the X11 window

The results are committed, so a build needs none of this; run it again after the figure changes:
  packaging/make_icons.py        (Debian: apt-get install python3-pil)
"""
import pathlib
import sys

from PIL import Image, ImageDraw

ROOT = pathlib.Path(__file__).resolve().parent.parent
DESKTOP_SIZES = (16, 32, 48, 64, 128, 256)
WINDOWS_SIZES = (16, 32, 48, 256)
WINDOW_ICON_SIZE = 48

# Shrunk to icon size, the star's thin lines cover a small share of each pixel; their coverage is
# strengthened by this much so the star stays visible at 16 pixels instead of fading into the plate.
COVERAGE_GAIN = 2.0
PLATE_CORNER = 0.2  # the plate's corner radius, as a share of its side
MARGIN = 1.07       # the square taken around the star, as a multiple of the star's extent


def star_square(picture):
    """The square around the star's drawn pixels, centred on them."""
    left, top, right, bottom = picture.convert("L").getbbox()
    half = round(max(right - left, bottom - top) * MARGIN / 2)
    cx, cy = (left + right) // 2, (top + bottom) // 2
    return (cx - half, cy - half, cx + half, cy + half)


def draw_icon(picture, square, size):
    """The star at `size` pixels: each pixel the mean colour of the star's pixels under it, mixed
    with black by how much of it the star covers, on a plate with rounded corners."""
    colour = picture.crop(square).resize((size, size), Image.BOX)
    drawn = picture.convert("L").point(lambda v: 255 if v else 0)
    coverage = drawn.crop(square).resize((size, size), Image.BOX)
    pixels = []
    for rgb, covered in zip(colour.getdata(), coverage.getdata()):
        if covered == 0:
            pixels.append((0, 0, 0))
            continue
        # colour holds the star's mean colour times its coverage; undo that, then apply the gain.
        scale = min(1.0, covered * COVERAGE_GAIN / 255) * 255 / covered
        pixels.append(tuple(min(255, round(v * scale)) for v in rgb))
    icon = Image.new("RGB", (size, size))
    icon.putdata(pixels)
    # The plate's edge drawn four times larger and shrunk, so its corners are smooth.
    plate = Image.new("L", (size * 4, size * 4), 0)
    ImageDraw.Draw(plate).rounded_rectangle(
        (0, 0, size * 4 - 1, size * 4 - 1), radius=size * 4 * PLATE_CORNER, fill=255)
    icon = icon.convert("RGBA")
    icon.putalpha(plate.resize((size, size), Image.LANCZOS))
    return icon


def argb_words(icon):
    """The icon as C++ initialiser lines of 0xAARRGGBB words, eight a line."""
    words = [f"0x{a:02x}{r:02x}{g:02x}{b:02x}," for r, g, b, a in icon.getdata()]
    return "\n".join(" ".join(words[i:i + 8]) for i in range(0, len(words), 8))


def main():
    picture = Image.open(ROOT / "tests/golden/hexstar.png").convert("RGB")
    square = star_square(picture)
    icons = {size: draw_icon(picture, square, size)
             for size in sorted(set(DESKTOP_SIZES + WINDOWS_SIZES))}

    icon_dir = ROOT / "packaging/icons"
    icon_dir.mkdir(exist_ok=True)
    for size in DESKTOP_SIZES:
        icons[size].save(icon_dir / f"hexstar-{size}.png", optimize=True)

    # Each size is stored as a PNG: every Windows the manifest names (7 and later) reads those,
    # and they keep the 256-pixel image a few kilobytes instead of a quarter of a megabyte.
    largest = icons[max(WINDOWS_SIZES)]
    largest.save(ROOT / "packaging/windows/hexstar.ico", format="ICO",
                 sizes=[(s, s) for s in WINDOWS_SIZES],
                 append_images=[icons[s] for s in WINDOWS_SIZES if s != max(WINDOWS_SIZES)])

    inc = ROOT / "graphics/window/icon/program_icon_pixels.inc"
    inc.write_text(
        f"// Written by packaging/make_icons.py from the golden picture: the {WINDOW_ICON_SIZE} x "
        f"{WINDOW_ICON_SIZE}\n// window icon, row by row, as 0xAARRGGBB words.\n"
        + argb_words(icons[WINDOW_ICON_SIZE]) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
