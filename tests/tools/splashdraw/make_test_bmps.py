#!/usr/bin/env python3
"""Test pictures of the boot picture program: BMP files of 1, 4, 8 and 24
bits per pixel with odd widths (rows padded to 4 bytes) and Pillow's own
decoding of each, as raw RGB (<name>.rgb, top row first).

  make_test_bmps.py <folder>

Pillow writes the 1-, 8- and 24-bit files; it writes no 4-bit BMP, so that
one is packed here with struct (bottom-up rows, palette of 16 entries) and
only decoded by Pillow.
"""
import os
import random
import struct
import sys

from PIL import Image


def pattern(w, h, seed):
    rnd = random.Random(seed)
    return [[rnd.randrange(256) for _ in range(w)] for _ in range(h)]


def save_decoded(path):
    img = Image.open(path).convert("RGB")
    with open(path + ".rgb", "wb") as f:
        f.write(img.tobytes())


def four_bit(path, w, h):
    rnd = random.Random(4)
    palette = [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(16)]
    stride = ((w * 4 + 7) // 8 + 3) // 4 * 4
    rows = []
    for _ in range(h):
        values = [rnd.randrange(16) for _ in range(w)]
        packed = bytearray()
        for x in range(0, w, 2):
            hi = values[x]
            lo = values[x + 1] if x + 1 < w else 0
            packed.append(hi << 4 | lo)
        rows.append(bytes(packed).ljust(stride, b"\0"))
    data = b"".join(rows)  # bottom row first, as BMP keeps them
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 4, 0, len(data), 2835, 2835, 16, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pal) + len(data), 0, 0, 14 + 40 + len(pal))
    with open(path, "wb") as f:
        f.write(head + info + pal + data)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    w, h = 37, 11
    img = Image.new("1", (w, h))
    img.putdata([v & 1 for row in pattern(w, h, 1) for v in row])
    img.save(os.path.join(folder, "d1.bmp"))

    four_bit(os.path.join(folder, "d4.bmp"), 23, 9)

    w, h = 41, 13
    img = Image.new("P", (w, h))
    rnd = random.Random(8)
    img.putpalette([rnd.randrange(256) for _ in range(768)])
    img.putdata([v for row in pattern(w, h, 8) for v in row])
    img.save(os.path.join(folder, "d8.bmp"))

    w, h = 29, 7
    img = Image.new("RGB", (w, h))
    rnd = random.Random(24)
    img.putdata([(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(w * h)])
    img.save(os.path.join(folder, "d24.bmp"))

    for name in ("d1.bmp", "d4.bmp", "d8.bmp", "d24.bmp"):
        save_decoded(os.path.join(folder, name))


if __name__ == "__main__":
    main(sys.argv[1])
