#!/usr/bin/env python3
"""Checks a screenshot of the bitmap cache (video-memory area 3) against the
pictures: packs the 101 menu bitmaps into shelves as wide as the usable
width (a wider picture on a shelf of its own, keeping the middle of each
row), and compares every rectangle of the screenshot with the picture read
by python3-pil.

  bmp_cache_check.py CACHE.png BMPDIR USABLE_WIDTH

Prints "ok <count>" or one line per picture that differs.  The names and
their order come from scripts/make-osd-assets.py's table.
"""
import os
import runpy
import sys

from PIL import Image


def names():
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "..", "..", "scripts", "make-osd-assets.py")
    table = runpy.run_path(path)
    return [row[0] for row in table["PICTURES"][:table["CACHED"]]]


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    shot = Image.open(argv[0]).convert("RGB")
    usable = int(argv[2])
    x = y = shelf = 0
    bad = []
    count = 0
    for name in names():
        pic = Image.open(os.path.join(argv[1], name)).convert("RGB")
        w, h = pic.size
        if w > usable:
            left = (w - usable) // 2
            pic = pic.crop((left, 0, left + usable, h))
            if x:
                x, y, shelf = 0, y + shelf, 0
            w = usable
        elif x + w > usable:
            x, y, shelf = 0, y + shelf, 0
        got = shot.crop((x, y, x + w, y + h))
        if got.tobytes() != pic.tobytes():
            bad.append("%s: differs at (%d, %d, %d, %d)" % (name, x, y, w, h))
        count += 1
        x += w
        shelf = max(shelf, h)
    for line in bad:
        print(line)
    if not bad:
        print("ok %d" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
