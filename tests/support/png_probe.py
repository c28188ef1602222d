#!/usr/bin/env python3
"""Answers questions about a PNG picture with python3-pil, one line each.

  png_probe.py PICTURE QUESTION...

Questions (numbers decimal or 0x-hex, colours rrggbb):
  size                  "<w>x<h> <mode> <bits>": size, PIL mode, bit depth of the PNG header
  pixel X Y             colour of one pixel
  count X Y W H RRGGBB  pixels of that colour in the rectangle (clipped to the picture)
  row Y X0 X1           the pixels X0..X1 of line Y as runs "rrggbb*n rrggbb*n ..."
  colours X Y W H       every colour in the rectangle with its count, "rrggbb:n ..." by colour
  bmp X Y FILE          pixels of the picture FILE drawn at X Y that the screen does not show:
                        its magenta (ff00ff) pixels are not drawn and not counted
"""
import sys

from PIL import Image


def hexc(p):
    return "%02x%02x%02x" % p[:3]


def colours_in(rgb, x, y, rw, rh):
    """{rrggbb: count} of the rectangle, clipped to the picture."""
    w, h = rgb.size
    box = (max(x, 0), max(y, 0), min(x + rw, w), min(y + rh, h))
    if box[0] >= box[2] or box[1] >= box[3]:
        return {}
    part = rgb.crop(box)
    return {hexc(c): n for n, c in part.getcolors(part.size[0] * part.size[1])}


def picture_misses(rgb, x, y, path):
    """Pixels of the picture at `path`, drawn at (x, y), that `rgb` does not hold."""
    pic = Image.open(path).convert("RGB")
    w, h = rgb.size
    misses = 0
    for j in range(pic.size[1]):
        for i in range(pic.size[0]):
            c = pic.getpixel((i, j))
            if c == (0xFF, 0x00, 0xFF):
                continue
            sx, sy = x + i, y + j
            if not (0 <= sx < w and 0 <= sy < h) or rgb.getpixel((sx, sy))[:3] != c:
                misses += 1
    return misses


def answer(img, rgb, words):
    w, h = img.size
    op = words[0]
    if op == "bmp":
        return str(picture_misses(rgb, int(words[1], 0), int(words[2], 0), words[3]))
    n = [int(v, 0) for v in words[1:5 if op == "count" else None]]
    if op == "size":
        return "%dx%d %s %d" % (w, h, img.mode, img.png_bit_depth)
    if op == "pixel":
        return hexc(rgb.getpixel((n[0], n[1])))
    if op == "count":
        return str(colours_in(rgb, *n).get(words[5].lower(), 0))
    if op == "row":
        runs = []
        for p in rgb.crop((n[1], n[0], n[2] + 1, n[0] + 1)).getdata():
            c = hexc(p)
            if runs and runs[-1][0] == c:
                runs[-1][1] += 1
            else:
                runs.append([c, 1])
        return " ".join("%s*%d" % (c, k) for c, k in runs)
    if op == "colours":
        seen = colours_in(rgb, *n)
        return " ".join("%s:%d" % (c, seen[c]) for c in sorted(seen))
    return "unknown question " + op


def main(argv):
    if len(argv) < 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    img = Image.open(argv[0])
    img.load()
    with open(argv[0], "rb") as f:
        head = f.read(26)
    # Bit depth: the first byte after width and height in the IHDR chunk.
    img.png_bit_depth = head[24] if head[12:16] == b"IHDR" else -1
    rgb = img.convert("RGB")
    for q in argv[1:]:
        print(answer(img, rgb, q.split()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
