#!/usr/bin/python3
"""Takes the layer's bitmap font from a console font: the Latin-1 glyphs of Terminus Bold 8 x 16.

Writes, from Debian's console-setup-linux font /usr/share/consolefonts/Uni2-TerminusBold16.psf.gz
(or that font from elsewhere, PSF1 or PSF2, gzipped or not, named as the one argument):
  graphics/window/font/font_glyphs.inc  the glyphs of U+0020..U+007E and U+00A0..U+00FF that the
                                        font has, and a replacement glyph, one byte a row

The result is committed, so a build needs no font tools; run it again to take another font:
  packaging/make_font.py        (Debian: apt-get install console-setup-linux)

Terminus Font is Copyright (c) 2010 Dimitar Toshkov Zhekov, under the SIL Open Font License 1.1:
packaging/debian/copyright.in holds its notice and text for graphics/window/font/.
"""
import gzip
import pathlib
import struct
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
FONT = pathlib.Path("/usr/share/consolefonts/Uni2-TerminusBold16.psf.gz")
OUTPUT = ROOT / "graphics/window/font/font_glyphs.inc"

# What graphics/window/font/font.h promises: one byte a row, bit 7 the leftmost pixel.
WIDTH = 8
HEIGHT = 16
LATIN1 = [*range(0x20, 0x7f), *range(0xa0, 0x100)]
REPLACEMENT = 0xfffd

PSF1_MAGIC = b"\x36\x04"
PSF1_MODE_512 = 0x01
PSF1_MODE_HAS_TABLE = 0x06  # either bit: the table, with or without sequences
PSF1_SEPARATOR = 0xffff
PSF1_START_SEQUENCE = 0xfffe
PSF2_MAGIC = b"\x72\xb5\x4a\x86"
PSF2_HAS_TABLE = 0x01
PSF2_SEPARATOR = 0xff
PSF2_START_SEQUENCE = 0xfe


class FontError(Exception):
    pass


def psf1_table(data, count):
    """Each code point's glyph index, from the table of 16-bit little-endian code points after
    the glyphs; the sequences (a glyph for several code points together) are left out."""
    if len(data) % 2:
        raise FontError("the unicode table has an odd length")
    codes = struct.unpack(f"<{len(data) // 2}H", data)
    glyphs = {}
    index = 0
    in_sequences = False
    for code in codes:
        if index >= count:
            break
        if code == PSF1_SEPARATOR:
            index += 1
            in_sequences = False
        elif code == PSF1_START_SEQUENCE:
            in_sequences = True
        elif not in_sequences:
            glyphs.setdefault(code, index)
    if index < count:
        raise FontError(f"the unicode table ends after {index} of {count} glyphs")
    return glyphs


def psf2_table(data, count):
    """As psf1_table, from PSF2's table of UTF-8 code points."""
    glyphs = {}
    at = 0
    for index in range(count):
        end = data.find(bytes([PSF2_SEPARATOR]), at)
        if end < 0:
            raise FontError(f"the unicode table ends after {index} of {count} glyphs")
        singles = data[at:end].split(bytes([PSF2_START_SEQUENCE]))[0]
        try:
            text = singles.decode("utf-8")
        except UnicodeDecodeError as error:
            raise FontError(f"glyph {index}'s entry in the unicode table: {error}") from None
        for character in text:
            glyphs.setdefault(ord(character), index)
        at = end + 1
    return glyphs


def read_psf(data):
    """(width, height, list of glyphs as bytes of rows, {code point: glyph index})."""
    if data[:2] == PSF1_MAGIC:
        if len(data) < 4:
            raise FontError("the PSF1 header is cut short")
        mode, height = data[2], data[3]
        width, header, row_bytes = 8, 4, 1
        count = 512 if mode & PSF1_MODE_512 else 256
        has_table = bool(mode & PSF1_MODE_HAS_TABLE)
        table = psf1_table
    elif data[:4] == PSF2_MAGIC:
        if len(data) < 32:
            raise FontError("the PSF2 header is cut short")
        (_, header, flags, count, glyph_bytes, height,
         width) = struct.unpack("<7I", data[4:32])
        row_bytes = (width + 7) // 8
        if glyph_bytes != row_bytes * height:
            raise FontError(f"{glyph_bytes} bytes a glyph for {width} x {height} pixels")
        has_table = bool(flags & PSF2_HAS_TABLE)
        table = psf2_table
    else:
        raise FontError("not a PSF font (neither PSF1's nor PSF2's magic number)")
    size = row_bytes * height
    end = header + count * size
    if len(data) < end:
        raise FontError(f"the glyphs are cut short: {len(data)} bytes of {end}")
    # Code points are looked up in the table only: a glyph's index says nothing of its character.
    if not has_table:
        raise FontError("the font has no unicode table")
    glyphs = [data[header + i * size:header + (i + 1) * size] for i in range(count)]
    return width, height, glyphs, table(data[end:], count)


def hollow_box():
    """A replacement glyph for a font without U+FFFD: a box's outline, inset by one pixel, in
    the rows of the letters."""
    top, bottom = 3, HEIGHT - 4
    rows = [0] * HEIGHT
    rows[top] = rows[bottom] = 0b01111110
    for row in range(top + 1, bottom):
        rows[row] = 0b01000010
    return bytes(rows)


def glyph_lines(rows, comment):
    """One glyph's initialiser, under a comment that says what it is."""
    return f"    // {comment}\n    {{" + ",".join(f"0x{row:02x}" for row in rows) + "},"


def character_name(code):
    """The code point, and the character where it is printable ASCII (quoted, so that a
    backslash cannot end the comment's line)."""
    if 0x20 < code < 0x7f:
        return f"U+{code:04X} '{chr(code)}'"
    return f"U+{code:04X}"


def write_inc(source, glyphs, codes):
    """The glyphs as a C++ include: the rows of each distinct glyph, the replacement first, and
    for each Latin-1 byte the glyph it draws (0, the replacement, where the font has none)."""
    if REPLACEMENT in codes:
        replacement = glyphs[codes[REPLACEMENT]]
        replacement_note = "the replacement glyph, the font's U+FFFD"
    else:
        replacement = hollow_box()
        replacement_note = "the replacement glyph, a hollow box: the font has no U+FFFD"
    # Glyphs of the font in the order of their first character; characters sharing a glyph
    # share its rows.
    characters_of_glyph = {}
    missing = []
    for code in LATIN1:
        if code in codes:
            characters_of_glyph.setdefault(codes[code], []).append(code)
        else:
            missing.append(f"U+{code:04X}")
    if len(characters_of_glyph) + 1 > 256:
        raise FontError("more glyphs than one byte indexes")
    rows = [glyph_lines(replacement, replacement_note)]
    slots = [0] * 256
    for slot, (index, characters) in enumerate(characters_of_glyph.items(), start=1):
        rows.append(glyph_lines(glyphs[index],
                                ", ".join(character_name(code) for code in characters)))
        for code in characters:
            slots[code] = slot
    lacking = ", ".join(missing) if missing else "none"
    slot_lines = [" ".join(f"{slot}," for slot in slots[i:i + 16]) for i in range(0, 256, 16)]
    OUTPUT.write_text(
        f"// Written by packaging/make_font.py from {source.name}: Terminus Font Bold, 8 x 16.\n"
        "// Copyright (c) 2010 Dimitar Toshkov Zhekov, with Reserved Font Name \"Terminus Font\";\n"
        "// under the SIL Open Font License 1.1, whose text packaging/debian/copyright.in holds.\n"
        f"// Latin-1 characters the font lacks: {lacking}.\n"
        "\n"
        f"// The glyphs: {HEIGHT} rows each, top first, bit 7 the leftmost pixel.\n"
        f"constexpr std::uint8_t font_glyph_rows[{len(rows)}][{HEIGHT}] = {{\n"
        + "\n".join(rows) + "\n};\n"
        "\n"
        "// For each Latin-1 byte, its glyph in font_glyph_rows; 0 where the font has none.\n"
        "constexpr std::uint8_t font_glyph_of_byte[256] = {\n"
        + "\n".join("    " + line for line in slot_lines) + "\n};\n", encoding="ascii")


def main(arguments):
    if len(arguments) > 1:
        print("usage: packaging/make_font.py [FONT.psf[.gz]]", file=sys.stderr)
        return 2
    source = pathlib.Path(arguments[0]) if arguments else FONT
    try:
        data = source.read_bytes()
        if data[:2] == b"\x1f\x8b":
            data = gzip.decompress(data)
        width, height, glyphs, codes = read_psf(data)
        if (width, height) != (WIDTH, HEIGHT):
            raise FontError(f"{width} x {height} pixels, not {WIDTH} x {HEIGHT}")
        write_inc(source, glyphs, codes)
    except (OSError, EOFError, gzip.BadGzipFile, FontError) as error:
        print(f"make_font.py: {source}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
