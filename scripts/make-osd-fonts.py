#!/usr/bin/env python3
"""Makes the on-screen display's three bitmap fonts as a C++ source file.

  make-osd-fonts.py OUT.cpp [FONT.ttf]

The glyphs are DejaVu Sans Bold (fonts-dejavu-core) rendered with python3-pil
without anti-aliasing, at the line heights 15, 17 and 19 of fonts 0, 1 and 2.
Code units 0x20 to 0x7E are ASCII; units 0x7F to 0x55C show the Unicode
character of that number where the font has one, else a box.  Units 0x00 to
0x1F have no glyph.

Record format (mid_osg_text.h): per font an index of 1373 signed 32-bit
entries (-1 = no glyph, else the word where the unit's glyph record begins)
and the glyph words, one record after another: width - 1, height (the line
height), extra advance (0), a spare word (0), then one word per pixel row from
the top in which bit 0 is the rightmost column.
The file is written under a temporary name and renamed.
"""
import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

DEFAULT_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
UNITS = 0x55D
HEIGHTS = (15, 17, 19)
MAX_WIDTH = 32


def cmap_characters(path):
    """The characters the font maps (cmap formats 4 and 12)."""
    with open(path, "rb") as f:
        data = f.read()
    num_tables = struct.unpack(">H", data[4:6])[0]
    tables = {}
    for i in range(num_tables):
        tag, _, offset, _ = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        tables[tag] = offset
    cmap = tables[b"cmap"]
    count = struct.unpack(">H", data[cmap + 2:cmap + 4])[0]
    chars = set()
    for i in range(count):
        platform, encoding, offset = struct.unpack(">HHI", data[cmap + 4 + 8 * i:cmap + 12 + 8 * i])
        at = cmap + offset
        fmt = struct.unpack(">H", data[at:at + 2])[0]
        if fmt == 4 and platform in (0, 3):
            segs = struct.unpack(">H", data[at + 6:at + 8])[0] // 2
            ends = struct.unpack(">%dH" % segs, data[at + 14:at + 14 + 2 * segs])
            p = at + 16 + 2 * segs
            starts = struct.unpack(">%dH" % segs, data[p:p + 2 * segs])
            deltas = struct.unpack(">%dh" % segs, data[p + 2 * segs:p + 4 * segs])
            ro_at = p + 4 * segs
            offsets = struct.unpack(">%dH" % segs, data[ro_at:ro_at + 2 * segs])
            for s in range(segs):
                for c in range(starts[s], ends[s] + 1):
                    if c == 0xFFFF:
                        continue
                    if offsets[s] == 0:
                        glyph = (c + deltas[s]) & 0xFFFF
                    else:
                        g_at = ro_at + 2 * s + offsets[s] + 2 * (c - starts[s])
                        glyph = struct.unpack(">H", data[g_at:g_at + 2])[0]
                        glyph = (glyph + deltas[s]) & 0xFFFF if glyph else 0
                    if glyph:
                        chars.add(c)
        elif fmt == 12 and platform in (0, 3):
            groups = struct.unpack(">I", data[at + 12:at + 16])[0]
            for g in range(groups):
                start, end, glyph = struct.unpack(">III", data[at + 16 + 12 * g:at + 28 + 12 * g])
                chars.update(range(start, end + 1))
    return chars


def fitting_font(path, height):
    """The largest size whose ascent + descent fits the line height."""
    for size in range(height, 4, -1):
        font = ImageFont.truetype(path, size)
        ascent, descent = font.getmetrics()
        if ascent + descent <= height:
            return font, (height - ascent - descent) // 2
    raise ValueError("no size fits %d lines" % height)


def box_glyph(height):
    width = max(5, height // 2)
    rows = []
    top, bottom = 3, height - 4
    for y in range(height):
        if y in (top, bottom):
            rows.append([1 if 1 <= x <= width - 2 else 0 for x in range(width)])
        elif top < y < bottom:
            rows.append([1 if x in (1, width - 2) else 0 for x in range(width)])
        else:
            rows.append([0] * width)
    return width, rows


def render(font, top, height, ch):
    advance = int(round(font.getlength(ch)))
    left = 0
    if advance <= 0:
        # A mark drawn over the previous letter: its own ink, side by side.
        box = font.getbbox(ch, anchor="la")
        left = -box[0]
        advance = max(1, box[2] - box[0])
    width = min(max(advance, 1), MAX_WIDTH)
    img = Image.new("L", (width, height), 0)
    d = ImageDraw.Draw(img)
    d.fontmode = "1"
    d.text((left, top), ch, font=font, fill=255, anchor="la")
    px = img.load()
    return width, [[1 if px[x, y] >= 128 else 0 for x in range(width)] for y in range(height)]


def font_words(path, height, chars):
    font, top = fitting_font(path, height)
    index = []
    words = []
    for unit in range(UNITS):
        if unit < 0x20:
            index.append(-1)
            continue
        if unit == 0x20 or (unit in chars and not 0x7F <= unit <= 0x9F):
            width, rows = render(font, top, height, chr(unit))
        else:
            width, rows = box_glyph(height)
        index.append(len(words))
        words += [width - 1, height, 0, 0]
        for row in rows:
            word = 0
            for x, ink in enumerate(row):
                if ink:
                    word |= 1 << (width - 1 - x)
            words.append(word)
    return index, words


def c_array(kind, name, values):
    lines = []
    for i in range(0, len(values), 12):
        lines.append("    " + ", ".join(str(v) for v in values[i:i + 12]) + ",")
    return "const %s %s[%d] = {\n%s\n};\n" % (kind, name, len(values), "\n".join(lines))


def main(argv):
    if len(argv) not in (1, 2):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out = argv[0]
    path = argv[1] if len(argv) == 2 else DEFAULT_FONT
    chars = cmap_characters(path)
    parts = ["// Generated by scripts/make-osd-fonts.py from %s; do not edit.\n" % os.path.basename(path),
             "#include <cstdint>\n\n#include \"mid_osg_text.h\"\n\nnamespace {\n"]
    fonts = []
    for n, height in enumerate(HEIGHTS):
        index, words = font_words(path, height, chars)
        parts.append(c_array("int32_t", "kIndex%d" % n, index))
        parts.append(c_array("uint32_t", "kGlyphs%d" % n, words))
        fonts.append("    {kIndex%d, kGlyphs%d, %d, %d}," % (n, n, len(words), height))
    parts.append("}  // namespace\n\nconst osd_font osd_fonts[OSD_FONT_COUNT] = {\n%s\n};\n" % "\n".join(fonts))
    tmp = out + ".tmp%d" % os.getpid()
    with open(tmp, "w") as f:
        f.write("".join(parts))
    os.replace(tmp, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
