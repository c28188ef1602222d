#!/usr/bin/env python3
"""BMP files for the bitmap reader's tests, written with struct from pictures
drawn with python3-pil, and a reference decoder (python3-pil) to compare the
reader's output with.

  bmp_fixtures.py write DIR
      depth_1.bmp depth_4.bmp depth_8.bmp depth_24.bmp   one 13 x 7 picture of
          two colours at each depth (odd width: every depth pads its rows)
      rich_4.bmp rich_8.bmp rich_24.bmp   one 11 x 5 picture of 16 colours
      v5_24.bmp v5_8.bmp   the rich picture with a 124-byte header; the 8-bit
          one gives only the 16 colours it uses ("colours used" 16), and its
          pixels start 6 bytes after the palette
      bad_*.bmp   malformed files (see MALFORMED)
      pack_*.bmp  pictures for the cache packing tests
  bmp_fixtures.py compare DIR DUMPDIR
      for every DUMPDIR/<name>.rgb ("<w> <h>\\n" then RGB rows from the top)
      compares with python3-pil's decoding of DIR/<name>; prints
      "ok <count>" or one line per difference
"""
import os
import struct
import sys

from PIL import Image

TWO = [(0xC0, 0x20, 0x30), (0x10, 0x80, 0xF0)]


def two_colour_picture():
    img = Image.new("RGB", (13, 7))
    for y in range(7):
        for x in range(13):
            img.putpixel((x, y), TWO[(x * x + 3 * y) % 5 == 0])
    return img


def rich_picture():
    img = Image.new("RGB", (11, 5))
    for y in range(5):
        for x in range(11):
            k = (x + 4 * y) % 16
            img.putpixel((x, y), (k * 16, 255 - k * 15, (k * 53) % 256))
    return img


def bmp(img, bits, header=40, colours=None, gap=0, top_down=False, compression=0,
        width=None, height=None, offset=None):
    w, h = img.size
    palette = []
    if bits < 24:
        palette = sorted(set(img.getdata()))
        assert len(palette) <= (1 << bits)
        entries = colours if colours is not None else (1 << bits)
        palette += [(0, 0, 0)] * (entries - len(palette))
    row_len = (w * bits + 31) // 32 * 4
    rows = []
    order = range(h) if top_down else range(h - 1, -1, -1)
    for y in order:
        row = bytearray()
        acc = n = 0
        for x in range(w):
            p = img.getpixel((x, y))
            if bits == 24:
                row += bytes((p[2], p[1], p[0]))
                continue
            acc = (acc << bits) | palette.index(p)
            n += bits
            if n == 8:
                row.append(acc)
                acc = n = 0
        if n:
            row.append(acc << (8 - n))
        row += bytes(row_len - len(row))
        rows.append(bytes(row))
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    data = b"".join(rows)
    off = 14 + header + len(pal) + gap if offset is None else offset
    info = struct.pack("<IiiHHIIiiII", header, w if width is None else width,
                       (-h if top_down else h) if height is None else height, 1, bits,
                       compression, len(data), 2835, 2835, colours or 0, 0)
    info += bytes(header - 40) if header > 40 else b""
    if header < 40:
        info = info[:header]
    head = struct.pack("<2sIHHI", b"BM", off + len(data), 0, 0, off)
    return head + info + pal + bytes(gap) + data


def flat(w, h, colour):
    return Image.new("RGB", (w, h), colour)


# name -> bytes of a malformed file
def malformed():
    pic = two_colour_picture()
    good24 = bmp(pic, 24)
    good8 = bmp(pic, 8)
    return {
        "bad_text.bmp": b"this is not a picture at all, only some text\n",
        "bad_short.bmp": b"BM" + bytes(20),
        "bad_width0.bmp": bmp(pic, 24, width=0),
        "bad_width_negative.bmp": bmp(pic, 24, width=-13),
        "bad_top_down.bmp": bmp(pic, 24, top_down=True),
        "bad_height0.bmp": bmp(pic, 24, height=0),
        "bad_huge.bmp": bmp(pic, 24, width=100000, height=100000),
        "bad_depth16.bmp": bmp(pic, 24)[:28] + struct.pack("<H", 16) + bmp(pic, 24)[30:],
        "bad_depth32.bmp": bmp(pic, 24)[:28] + struct.pack("<H", 32) + bmp(pic, 24)[30:],
        "bad_rle8.bmp": bmp(pic, 8, compression=1),
        "bad_os2_header.bmp": bmp(pic, 24, header=12),
        "bad_truncated24.bmp": good24[:len(good24) - 50],
        "bad_truncated8.bmp": good8[:len(good8) - 5],
        "bad_palette.bmp": good8[:14 + 40 + 100],
        "bad_colours.bmp": bmp(pic, 4, colours=17),
        "bad_offset.bmp": bmp(pic, 24, offset=0x7FFFFFF0),
    }


def write(out):
    os.makedirs(out, exist_ok=True)
    files = {}
    pic = two_colour_picture()
    for bits in (1, 4, 8, 24):
        files["depth_%d.bmp" % bits] = bmp(pic, bits)
    rich = rich_picture()
    for bits in (4, 8, 24):
        files["rich_%d.bmp" % bits] = bmp(rich, bits)
    files["v5_24.bmp"] = bmp(rich, 24, header=124)
    files["v5_8.bmp"] = bmp(rich, 8, header=124, colours=16, gap=6)
    files.update(malformed())
    # Cache packing: two 700 x 240 pictures fill 480 lines exactly at a usable
    # width of 720; one more line overflows.  A 720-wide bar on a 640 screen is
    # cropped to its middle.
    files["pack_half.bmp"] = bmp(flat(700, 240, (30, 90, 150)), 24)
    files["pack_line.bmp"] = bmp(flat(30, 1, (200, 10, 10)), 24)
    bar = Image.new("RGB", (720, 6))
    for x in range(720):
        for y in range(6):
            bar.putpixel((x, y), (x % 256, x // 256 * 80, y * 40))
    files["pack_bar.bmp"] = bmp(bar, 24)
    files["pack_small.bmp"] = bmp(flat(30, 10, (10, 200, 10)), 24)
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    return 0


def compare(pictures, dumps):
    count = 0
    bad = []
    for dump in sorted(os.listdir(dumps)):
        if not dump.endswith(".rgb"):
            continue
        name = dump[:-4]
        with open(os.path.join(dumps, dump), "rb") as f:
            head = f.readline().split()
            w, h = int(head[0]), int(head[1])
            data = f.read()
        ref = Image.open(os.path.join(pictures, name)).convert("RGB")
        if ref.size != (w, h):
            bad.append("%s: size %dx%d, python3-pil %dx%d" % (name, w, h, *ref.size))
        elif ref.tobytes() != data:
            bad.append("%s: pixels differ" % name)
        count += 1
    for line in bad:
        print(line)
    if not bad:
        print("ok %d" % count)
    return 0


def main(argv):
    if len(argv) == 2 and argv[0] == "write":
        return write(argv[1])
    if len(argv) == 3 and argv[0] == "compare":
        return compare(argv[1], argv[2])
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
