#!/usr/bin/env python3
"""Checks which camera's picture each tile of a saved screen shows, on its own.

  monitor_screen_check.py MEDIA_DIR PICTURE OSD_PICTURE FIXTURE.json

PICTURE is the screen as the monitor shows it (the video under the OSD
plane), OSD_PICTURE the OSD plane alone at the same moment: the video shows
wherever the OSD holds the colour key 0xEEEEEE.  The video frame (720 wide,
480 lines NTSC or 576 PAL) fills the screen.

FIXTURE (JSON): pal (0/1), layout and tiles:
  layout "live16": the live sixteen tiles, a 4 x 4 grid over the frame;
  layout "live4": the live four tiles, a 2 x 2 grid;
  layout "play1": the decoder's one window of a channel played alone: the
    whole frame;
  layout "play4": the decoder's four windows of a playback of two to four
    channels: window k at x = (k mod 2) x 22 and y = (k div 2) x 15 (NTSC)
    or 18 (PAL), in 16-pixel units, each 22 x 15 (18) units;
  tiles: the camera (0-15) whose picture each tile must show, in tile
    order; -1 for a tile that must show no picture (black).

Each camera's picture is the first picture of its clip in MEDIA_DIR
(camNN_<std>_cif_i1_q1_g13c.m4v), decoded by ffmpeg.  A tile is compared
with every camera's picture block by block over its inner part (the tile's
edges and the moving parts of the test picture aside): the share of blocks
whose colour is near the camera's.  The expected camera must match best,
with a clear lead over the next.

Prints "ok" and a line per tile ("tile <n> camera <c> match <m> next <c2>
<m2>"), or the faults found, one a line.
"""
import json
import os
import subprocess
import sys

from PIL import Image

KEY = (0xEE, 0xEE, 0xEE)
FRAME_W = 720
# Blocks over a picture, and the inner ones compared.
BW, BH = 32, 24
INNER_X, INNER_Y = range(4, BW - 4), range(3, BH - 3)
NEAR = 60  # largest colour distance (|dr| + |dg| + |db|) of a matching block
MIN_MATCH = 0.6  # share of matching blocks the expected camera needs
MIN_LEAD = 0.15  # its lead over the next camera
BLACK_MAX = 24  # brightest channel of a tile that shows no picture


def frame_h(fx):
    return 576 if fx.get("pal") else 480


def tile_rects(fx):
    """Tiles as (x, y, w, h) in the video frame."""
    h = frame_h(fx)
    layout = fx["layout"]
    if layout in ("live16", "live4"):
        n = 4 if layout == "live16" else 2
        rects = []
        for t in range(n * n):
            c, r = t % n, t // n
            x0, x1 = c * FRAME_W // n, (c + 1) * FRAME_W // n
            y0, y1 = r * h // n, (r + 1) * h // n
            rects.append((x0, y0, x1 - x0, y1 - y0))
        return rects
    if layout == "play1":
        return [(0, 0, FRAME_W, h)]
    if layout == "play4":
        dy = 18 if fx.get("pal") else 15
        return [((k % 2) * 22 * 16, (k // 2) * dy * 16, 22 * 16, dy * 16) for k in range(4)]
    raise ValueError("unknown layout %s" % layout)


def reference(media, pal, cam):
    """Block colours of a camera's picture: BW x BH (r, g, b)."""
    std = "pal" if pal else "ntsc"
    clip = os.path.join(media, "cam%02d_%s_cif_i1_q1_g13c.m4v" % (cam, std))
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "m4v", "-i", clip, "-frames:v", "1", "-vf",
                          "scale=%d:%d:flags=area" % (BW, BH), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         stdout=subprocess.PIPE, check=True).stdout
    return [tuple(raw[i * 3:i * 3 + 3]) for i in range(BW * BH)]


def tile_blocks(pic, osd, rect, sx, sy):
    """Mean colours of the video the tile shows, block by block (None where
    the OSD covers most of a block)."""
    x, y, w, h = rect
    blocks = []
    for j in range(BH):
        for i in range(BW):
            x0, x1 = int((x + i * w / BW) * sx), int((x + (i + 1) * w / BW) * sx)
            y0, y1 = int((y + j * h / BH) * sy), int((y + (j + 1) * h / BH) * sy)
            total, seen, s = 0, 0, [0, 0, 0]
            for py in range(y0, max(y1, y0 + 1)):
                for px in range(x0, max(x1, x0 + 1)):
                    total += 1
                    if osd[px, py] != KEY:
                        continue
                    seen += 1
                    p = pic[px, py]
                    s[0] += p[0]
                    s[1] += p[1]
                    s[2] += p[2]
            blocks.append(tuple(v / seen for v in s) if seen * 2 >= total else None)
    return blocks


def match(blocks, ref):
    used = near = 0
    for j in INNER_Y:
        for i in INNER_X:
            b = blocks[j * BW + i]
            if b is None:
                continue
            used += 1
            r = ref[j * BW + i]
            if abs(b[0] - r[0]) + abs(b[1] - r[1]) + abs(b[2] - r[2]) <= NEAR:
                near += 1
    return near / used if used else 0.0


def check(media, png, osd_png, fx):
    pic = Image.open(png).convert("RGB")
    osd = Image.open(osd_png).convert("RGB")
    if pic.size != osd.size:
        return ["the pictures differ in size: %s and %s" % (pic.size, osd.size)], []
    sx, sy = pic.size[0] / FRAME_W, pic.size[1] / frame_h(fx)
    pp, op = pic.load(), osd.load()
    refs = [reference(media, fx.get("pal"), c) for c in range(16)]
    faults, lines = [], []
    for t, (rect, want) in enumerate(zip(tile_rects(fx), fx["tiles"])):
        blocks = tile_blocks(pp, op, rect, sx, sy)
        seen = [b for b in blocks if b is not None]
        if not seen:
            faults.append("tile %d: the OSD covers it" % t)
            continue
        if want < 0:
            brightest = max(max(b) for b in seen)
            lines.append("tile %d black %.0f" % (t, brightest))
            if brightest > BLACK_MAX:
                faults.append("tile %d: a picture where none must be (brightest block %.0f)" % (t, brightest))
            continue
        scores = sorted(((match(blocks, refs[c]), c) for c in range(16)), reverse=True)
        (best, cam), (second, other) = scores[0], scores[1]
        lines.append("tile %d camera %d match %.2f next %d %.2f" % (t, cam, best, other, second))
        if cam != want:
            faults.append("tile %d: camera %d's picture (match %.2f), not camera %d's (match %.2f)" %
                          (t, cam + 1, best, want + 1, dict((c, s) for s, c in scores)[want]))
        elif best < MIN_MATCH or best - second < MIN_LEAD:
            faults.append("tile %d: camera %d's picture matches too little (%.2f, camera %d %.2f)" %
                          (t, cam + 1, best, other + 1, second))
    return faults, lines


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip())
        return 2
    with open(argv[3]) as f:
        fx = json.load(f)
    faults, lines = check(argv[0], argv[1], argv[2], fx)
    if faults:
        for line in faults + lines:
            print(line)
    else:
        print("ok")
        for line in lines:
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
