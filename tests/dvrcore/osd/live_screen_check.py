#!/usr/bin/env python3
"""Checks a screenshot of the live OSD against the layout tables, on its own.

  live_screen_check.py PICTURE FIXTURE.json
  live_screen_check.py --diff PICTURE OTHER

The second form prints the rectangle "x0 y0 x1 y1" holding every pixel that
differs between two pictures ("same" when none does).

FIXTURE (JSON) describes the screen and what the recorder knows:
  width, height, pal (0/1), monitor_out, layout (0-8), bmp_dir,
  page9, page4, seq_page, single_channel, audio_single, audio_split, seq_audio,
  alarm, motion, vloss (channel masks), osg {date, time, title, status},
  cams: 16 x {title, video, audio, ptz, rec}, orders {fold9 [2][9], fold4 [4][4],
  fold6, fold7, fold8, fold2}, pip_pos, clock (1: the clock line is drawn),
  titles_only (1: only the borders, the title and clock ink are checked; the
  status icons are not known).

The expected picture is built from the tables: colour key 0xEEEEEE
everywhere, the status icons at each tile's anchor (live bitmaps without their
magenta pixels, size marks copied whole), the grey outline; text boxes
(titles, "V.Off", "V.Loss", the missing-sequence text, the clock) must hold
ink of their colour with black only next to ink (in the clock's boxes black
anywhere), and nothing else.  Every
pixel outside the text boxes must equal the expected picture.

A playback screen has "play" in its FIXTURE (the player's words):
  class (layout class 0-4, 6-8), enc_ch (the search's channels in tile
  order, -1 after the last), sel_ch, audio, audio_ch, ch_audio (mask of the
  channels whose packets say they record audio), shown (mask of the channels
  whose decoder window is on), resol (the current resolution code),
  cursor_mode, cursor_ch, speed (the speed mark: 0 paused), pb_channel,
  pb_pip_pos, pb_live_ch, pb_live8, pb_live12, pb_live15, backup (0/1).
Its expected picture: the tile borders of the class, the played tiles'
size marks, audio icons and titles at their anchors, the live tiles of the
mixed classes as the live view draws them (a camera whose "rec" is null has
its record-icon area unchecked), the speed mark and the recorded date and
time (always both).

Prints "ok" and per-tile title ink widths ("title <tile> <width>"), or the
faults found, one a line.
"""
import json
import sys

from PIL import Image, ImageChops, ImageDraw

KEY = (0xEE, 0xEE, 0xEE)
BORDER = (0x77, 0x77, 0x77)
TEXT = (0xB2, 0xB2, 0xB2)
CLOCK = (0xC0, 0xC0, 0xC0)
BLACK = (0, 0, 0)
MAGENTA = (0xFF, 0x00, 0xFF)

# Anchor tables: (X4, Y4, X3, Y3, XP, YP); the 720 ones before the VGA
# adjustment (d added to the left columns, e taken from the bottom rows).
T720N = ([26, 203, 377, 554], [66, 186, 306, 424], [26, 262, 494], [106, 266, 424], 438, [380, 320, 260, 200, 140])
T720P = ([26, 203, 377, 554], [90, 230, 370, 510], [26, 262, 494], [138, 322, 510], 438, [472, 400, 328, 256, 184])
T800 = ([21, 219, 419, 618], [103, 256, 410, 548], [21, 287, 550], [154, 359, 548], 487, [510, 433, 356, 280, 203])
T640 = ([33, 190, 346, 503], [74, 194, 314, 431], [33, 243, 449], [114, 274, 431], 400, [394, 334, 274, 214, 154])


def tables(fx):
    w = fx["width"]
    if w == 800:
        return T800
    if w == 640:
        return T640
    x4, y4, x3, y3, xp, yp = [list(v) if isinstance(v, list) else v for v in (T720P if fx["pal"] else T720N)]
    d, e = (0, 0) if fx["monitor_out"] == 1 else (25, 10)
    x4[0] += d
    x3[0] += d
    y4[3] -= e
    y3[2] -= e
    return x4, y4, x3, y3, xp, yp


def anchor(fx, mode, t):
    """(x, y, block width) of a layout's tile."""
    x4, y4, x3, y3, xp, yp = tables(fx)
    w, pal = fx["width"], fx["pal"]
    if mode in (0, 8, 11):
        return x3[0], y3[2], 183
    if mode in (1, 17, 19):
        return x4[t % 4], y4[t // 4], 127
    if mode in (2, 10, 14, 16, 18):
        return x3[t % 3], y3[t // 3], 183
    if mode in (3, 9):
        return (x4[2] if t % 2 else x4[0]), (y4[1] if t < 2 else y4[3]), 183
    if mode == 4:
        return [x3[0], x3[2], x3[2], x3[0], x3[1], x3[2]][t], [y3[1], y3[0], y3[1], y3[2], y3[2], y3[2]][t], 183
    if mode == 5:
        xs = [x4[0], x4[2], x4[0], x4[2], x4[3], x4[2], x4[3]]
        ys = [y4[1], y4[1], y4[3], y4[2], y4[2], y4[3], y4[3]]
        return xs[t], ys[t], 183 if t < 3 else 127
    if mode == 6:
        xs = [x4[0], x4[3], x4[3], x4[3], x4[0], x4[1], x4[2], x4[3]]
        ys = [y4[2], y4[0], y4[1], y4[2], y4[3], y4[3], y4[3], y4[3]]
        return xs[t], ys[t], 183 if t == 0 else 127
    if mode in (7, 15):
        # In playback the picture-in-picture row is the playback one.
        pos = fx["play"]["pb_pip_pos"] if "play" in fx else fx["pip_pos"]
        return (x3[0], y3[2], 183) if t == 0 else (xp, yp[pos], 183)
    if mode == 12:
        x, y = x3[t % 3], y3[t // 3]
        if w == 640:
            x += [10, 0, -5][t % 3]
        elif t % 3 == 0 and fx["monitor_out"] == 1:
            x += 20
        return x, y, 183
    if mode == 13:
        x, y = x4[t % 4], y4[t // 4]
        if w == 640:
            y += [0, 0, -2, -13][t // 4] + (13 if pal else 0)
        elif not pal:
            y += [8, 0, -8, -15][t // 4]
            if t % 4 == 0 and fx["monitor_out"] != 1:
                x -= 10
        return x, y, 127
    raise ValueError(mode)


def logo_pos(fx, x, y, lw, lh):
    x4, y4, x3, y3, xp, yp = tables(fx)
    ch = y3[1] - y3[0]
    return x - 20 + int((x3[2] - x3[1] - lw) / 2), y + 50 - ch + int((ch - lh) / 2)


def outline(fx, mode):
    w, pal = fx["width"], fx["pal"]
    if w == 800:
        return (3, 0, 799, 599) if pal else (0, 0, 797, 599)
    if w == 640:
        return (12, 4, 636 if mode == 7 else 639, 479)
    if pal:
        return (5, 4 if mode == 7 else 0, 708, 561)
    return (5, 0, 710, 475)


def tiles(fx):
    """[(tile, channel)] of the layout (channel 255 empty, -1 none)."""
    mode, o = fx["layout"], fx["orders"]
    if mode in (0, 8):
        return [(0, fx["single_channel"])]
    if mode == 1:
        return [(t, t) for t in range(16)]
    if mode == 2:
        page = fx["seq_page"] if fx["page9"] > 1 else fx["page9"]
        return list(enumerate(o["fold9"][page]))
    if mode == 3:
        page = fx["seq_page"] if fx["page4"] > 3 else fx["page4"]
        return list(enumerate(o["fold4"][page]))
    return list(enumerate(o[{4: "fold6", 5: "fold7", 6: "fold8", 7: "fold2"}[mode]]))


class screen_model:
    def __init__(self, fx):
        self.fx = fx
        self.img = Image.new("RGB", (fx["width"], fx["height"]), KEY)
        self.boxes = []  # (x0, y0, x1, y1, ink colour, label)
        self.unknown = []  # (x0, y0, x1, y1) not compared
        self.bmps = {}

    def bmp(self, name):
        if name not in self.bmps:
            self.bmps[name] = Image.open(self.fx["bmp_dir"] + "/" + name).convert("RGB")
        return self.bmps[name]

    def paste(self, name, x, y, keyed=True):
        b = self.bmp(name)
        px = self.img.load()
        for j in range(b.size[1]):
            for i in range(b.size[0]):
                c = b.getpixel((i, j))
                if keyed and c == MAGENTA:
                    continue
                if 0 <= x + i < self.img.size[0] and 0 <= y + j < self.img.size[1]:
                    px[x + i, y + j] = c

    def fill(self, x0, y0, x1, y1, colour):
        px = self.img.load()
        for j in range(max(y0, 0), min(y1 + 1, self.img.size[1])):
            for i in range(max(x0, 0), min(x1 + 1, self.img.size[0])):
                px[i, j] = colour

    def frame(self, x0, y0, x1, y1):
        self.fill(x0, y0, x1, y0 + 1, BORDER)
        self.fill(x0, y1 - 1, x1, y1, BORDER)
        self.fill(x0, y0, x0 + 1, y1, BORDER)
        self.fill(x1 - 1, y0, x1, y1, BORDER)

    def text(self, x, y, width, height, colour, label):
        self.boxes.append((x - 1, y - 1, x + width, y + height, colour, label))


SIZE_MARKS = ["live_vs_l_8.bmp", "live_vs_n_8.bmp", "live_vs_c_8.bmp"]
REC = {1: "live_rec_n_8.bmp", 2: "live_rec_s_8.bmp"}


def live_tile(m, fx, mode, t, ch):
    """One live tile's OSD block; in playback (a "play" fixture) the live
    tiles of the mixed layouts."""
    osg, cams, playback = fx["osg"], fx["cams"], "play" in fx
    x, y, w = anchor(fx, mode, t)
    if ch == 255 or (ch < 0 and not (ch == -1 and mode == 8)) or ch > 15:
        if mode == 2 or (playback and mode in (10, 12, 14, 16, 18)):
            logo = m.bmp("logo_torvale.bmp")
            lx, ly = logo_pos(fx, x, y, *logo.size)
            m.paste("logo_torvale.bmp", lx, ly)
        return
    if ch == -1:
        m.text(x, y, 330, 18, TEXT, "sequence text")
        return
    c = cams[ch]
    if c["video"] == 3:
        return
    if osg["status"] and not fx.get("titles_only"):
        vloss = fx["vloss"] >> ch & 1
        if c["video"] == 0:
            m.text(x, y, 60, 18, TEXT, "V.Off %d" % t)
        elif c["video"] in (1, 2) and vloss:
            m.text(x, y, 60, 18, TEXT, "V.Loss %d" % t)
        else:
            if c["rec"] is None:
                m.unknown.append((x, y, x + 34, y + 15))  # the record icon and its size mark
            elif c["rec"] & 0xFF:
                m.paste(REC.get(c["rec"] & 0xFF, "live_rec_e_8.bmp"), x, y)
                size = c["rec"] >> 8 & 0xFF
                if size <= 2:
                    m.paste(SIZE_MARKS[size], x + 18, y, keyed=False)
            if c["ptz"]:
                m.paste("live_ptz_n.bmp", x + 36, y)
        if c["video"] != 0 and c["audio"]:
            played = fx["audio_single"] if mode == 0 else fx["audio_split"]
            name = None
            if playback:
                name = "live_audio_n.bmp"
            elif c["video"] == 2:
                name = "live_audio_n.bmp"
            elif c["video"] == 1:
                if mode == 8:
                    name = "live_audio_s2.bmp" if fx["seq_audio"] else "live_audio_n.bmp"
                else:
                    name = "live_audio_s2.bmp" if ch == played else "live_audio_n.bmp"
            if name:
                m.paste(name, x + 64, y)
        if fx["alarm"] >> ch & 1:
            m.paste("live_event_alarm.bmp", x + 82, y)
        if fx["motion"] >> ch & 1:
            m.paste("live_event_motion.bmp", x + 100, y)
    if osg["title"] and c["title"]:  # the title box: the block's width
        m.text(x, y + 20, w, 18, TEXT, "title %d" % t)


def clock_boxes(m, fx, date, time):
    lm2 = (fx["width"] - 720) // 2 // 2 if fx["width"] > 720 else 0
    y = 25 if fx["width"] == 640 else 30
    dx, tx = (196, 356) if fx["width"] == 640 else (lm2 + 230, lm2 + 390)
    if date and time:
        m.text(dx, y, 150, 20, CLOCK, "date")
        m.text(tx, y, 150, 20, CLOCK, "time")
    elif date or time:
        m.text(fx["width"] // 2 - 100, y, 200, 20, CLOCK, "clock")


def build(fx):
    if "play" in fx:
        return build_playback(fx)
    m = screen_model(fx)
    mode, osg = fx["layout"], fx["osg"]
    for t, ch in tiles(fx):
        live_tile(m, fx, mode, t, ch)
    m.frame(*outline(fx, mode))
    if fx.get("clock"):
        clock_boxes(m, fx, osg["date"], osg["time"])
    return m


# Playback: the display mode of each layout class, the live tiles the
# controller draws for the mixed classes, the tile borders of the split
# kinds.
PLAY_MODE = {0: 9, 1: 12, 2: 13, 3: 11, 4: 15, 6: 18, 7: 17, 8: 19}
# Cached size marks of size classes 1, 2, 3 (bitmaps 94, 93, 92).
PLAY_SIZE = {1: "live_vs_c_8.bmp", 2: "live_vs_n_8.bmp", 3: "live_vs_l_8.bmp"}


def play_live_tiles(p):
    """[(live layout, tile, camera)] of a layout class."""
    cls = p["class"]
    if cls == 4:
        return [(7, 1, p["pb_live_ch"])]
    if cls == 6:
        ts = [0, 1, 2, 3, 5, 6, 7, 8] if p["pb_channel"] == 1 else list(range(8))
        return [(2, t, p["pb_live8"][i]) for i, t in enumerate(ts)]
    if cls == 7:
        ts = [0, 1, 2, 3, 4, 7, 8, 11, 12, 13, 14, 15]
        return [(1, t, p["pb_live12"][i]) for i, t in enumerate(ts)]
    if cls == 8:
        return [(1, t, p["pb_live15"][t]) for t in range(15)]
    return []


def played_tiles(p):
    """[(display mode, tile, channel, size class, audio state)] of the
    played pictures."""
    cls, enc = p["class"], p["enc_ch"]
    if cls in (0, 1, 2):
        out = []
        for i in range(4 if cls == 0 else 9 if cls == 1 else 16):
            ch = enc[i] if i < len(enc) else -1
            if ch < 0 or ch > 15:
                break
            size = p["resol"] if p["shown"] >> ch & 1 else 0
            audio = 2 if p["audio"] == 1 and p["audio_ch"] == ch else p["ch_audio"] >> ch & 1
            out.append((PLAY_MODE[cls], i, ch, size, audio))
        return out
    mode, t = {3: (11, 0), 4: (15, 0), 6: (12, 4 if p["pb_channel"] == 1 else 8), 7: (13, 9), 8: (13, 15)}[cls]
    sel = p["sel_ch"]
    audio = 0 if sel < 0 or sel > 15 or not p["ch_audio"] >> sel & 1 else p["audio"] + 1
    return [(mode, t, sel, p["resol"], audio)]


def split_bounds(fx, kind):
    """Column and row boundaries of the playback tile borders."""
    w, pal, vga = fx["width"], fx["pal"], fx["monitor_out"] == 1
    if kind == 0:
        if w == 800:
            return [0, 394, 792], [6, 311, 598]
        if w == 640:
            return [11, 321, 634], ([4, 244, 478] if pal else [8, 248, 478])
        return ([8, 355, 706], [0, 288, 560]) if pal else ([5, 353, 705], [0, 240, 475])
    if kind == 1:
        if w == 800:
            return [17, 271, 525, 780], [4, 209, 414, 598]
        if w == 640:
            return [26, 225, 424, 624], ([5, 164, 324, 478] if pal else [8, 168, 328, 478])
        if pal:
            return [23, 247, 471, 695], [0, 192, 384, 560]
        return [21, 245, 469, 693], [0, 160, 320, 475]
    if kind == 2:
        if w == 800:
            return [0, 194, 393, 593, 793], [20, 163, 306, 450, 593]
        if w == 640:
            return [12, 165, 321, 478, 634], ([15, 134, 254, 374, 478] if pal else [20, 132, 244, 356, 468])
        if pal:
            return [6, 179, 355, 531, 705], [0, 140, 284, 428, 557]
        return [6, 177, 353, 529, 705], [12, 124, 236, 348, 459]
    if w == 800:
        return [0, 795], [0, 598]
    if w == 640:
        if kind == 3:
            return [12, 633], ([5, 478] if pal else [8, 478])
        return [12, 636], [4, 478]
    if pal:
        return [8, 709 if vga else 707], [4 if kind == 4 else 0, 559]
    return [6, 709], [0, 474]


# Speed marks: (cached bitmap, text) by speed.
def speed_mark(speed):
    if speed < -1:
        return "live_pb_backward.bmp", "x%d" % -speed
    return {-1: ("live_pb_backplay.bmp", None), 0: ("live_pb_pause.bmp", None),
            1: ("live_pb_play.bmp", None)}.get(speed, ("live_pb_forward.bmp", "x%d" % speed))


def build_playback(fx):
    m = screen_model(fx)
    p, cams, w = fx["play"], fx["cams"], fx["width"]
    for mode, t, ch in play_live_tiles(p):
        live_tile(m, fx, mode, t, ch)
    for mode, t, ch, size, audio in played_tiles(p):
        x, y, bw = anchor(fx, mode, t)
        if size in PLAY_SIZE:
            m.paste(PLAY_SIZE[size], x, y, keyed=False)
        if audio in (1, 2):
            m.paste("live_audio_s2.bmp" if audio == 2 else "live_audio_n.bmp", x + 64, y)
        if cams[ch]["title"]:  # whatever the title switch says
            m.text(x, y + 20, bw, 18, TEXT, "title %d" % t)
    xs, ys = split_bounds(fx, p["class"])
    for j in range(len(ys) - 1):
        for i in range(len(xs) - 1):
            m.frame(xs[i], ys[j], xs[i + 1] + 1, ys[j + 1] + 1)
    lm = (w - 720) // 2 if w > 720 else 0
    sx, sy = (520, 20) if w == 640 else (2 * lm + 550, 25)
    mark, text = speed_mark(p["speed"])
    m.paste(mark, sx, sy, keyed=False)
    if text:
        m.text(sx + 35, sy + 7, 60, 30, CLOCK, "speed text")
    if p.get("backup"):
        m.paste("bk_search.bmp", *((20, 20) if w == 640 else (50, 25)))
    clock_boxes(m, fx, 1, 1)  # the recorded time: date and time always
    return m


def check(png, fx):
    shot = Image.open(png).convert("RGB")
    m = build(fx)
    faults = []
    if shot.size != m.img.size:
        return ["size %dx%d, expected %dx%d" % (shot.size + m.img.size)]
    sp, mp = shot.load(), m.img.load()
    W, H = shot.size
    inbox = [[False] * W for _ in range(H)]
    for (x0, y0, x1, y1) in m.unknown:
        for j in range(max(y0, 0), min(y1 + 1, H)):
            for i in range(max(x0, 0), min(x1 + 1, W)):
                inbox[j][i] = True
    widths = []
    for (x0, y0, x1, y1, colour, label) in m.boxes:
        ink, black_alone, other = [], 0, 0
        for j in range(max(y0, 0), min(y1 + 1, H)):
            for i in range(max(x0, 0), min(x1 + 1, W)):
                inbox[j][i] = True
        for j in range(max(y0, 0), min(y1 + 1, H)):
            for i in range(max(x0, 0), min(x1 + 1, W)):
                p = sp[i, j]
                if p == colour:
                    ink.append(i)
                elif p == BLACK:
                    near = any(0 <= i + a < W and 0 <= j + b < H and sp[i + a, j + b] == colour
                               for a, b in ((1, 0), (-1, 0), (0, 1), (0, -1)))
                    if not near:
                        black_alone += 1
                elif p != KEY and p != mp[i, j]:
                    other += 1
        if not ink:
            faults.append("%s: no ink %s in (%d,%d)-(%d,%d)" % (label, "%02x%02x%02x" % colour, x0, y0, x1, y1))
        # The clock is redrawn over the last second's text without erasing
        # it, so outline pixels between and above its glyph cells may stay.
        if black_alone and colour != CLOCK:
            faults.append("%s: %d black pixels away from ink" % (label, black_alone))
        if other:
            faults.append("%s: %d pixels of other colours" % (label, other))
        if ink and label.startswith("title"):
            widths.append("%s %d" % (label, max(ink) - min(ink) + 1))
    bad = 0
    first = None
    if not outside_differs(shot, m.img, m.unknown + [b[:4] for b in m.boxes]):
        return faults, widths
    for j in range(H):
        for i in range(W):
            if inbox[j][i]:
                continue
            if fx.get("titles_only") and mp[i, j] == KEY and sp[i, j] != KEY and sp[i, j] != BORDER:
                continue  # a status icon the fixture does not know
            if sp[i, j] != mp[i, j]:
                bad += 1
                if first is None:
                    first = (i, j, sp[i, j], mp[i, j])
    if bad:
        faults.append("%d pixels differ outside the text boxes; first (%d,%d) %s, expected %s" % (bad, *first))
    return faults, widths


def outside_differs(a, b, boxes):
    """Whether a pixel outside the boxes (inclusive corners, clipped to the
    picture) differs between pictures a and b: the pixel walk above counts
    and names them, this finds a screen without any at once."""
    inside = Image.new("L", a.size, 0)
    draw = ImageDraw.Draw(inside)
    W, H = a.size
    for (x0, y0, x1, y1) in boxes:
        x0, y0, x1, y1 = max(x0, 0), max(y0, 0), min(x1, W - 1), min(y1, H - 1)
        if x0 <= x1 and y0 <= y1:
            draw.rectangle((x0, y0, x1, y1), fill=255)
    r, g, bl = ImageChops.difference(a, b).split()
    differs = ImageChops.lighter(ImageChops.lighter(r, g), bl).point(lambda v: 255 if v else 0)
    return ImageChops.subtract(differs, inside).getbbox() is not None


def diff(a, b):
    pa, pb = Image.open(a).convert("RGB"), Image.open(b).convert("RGB")
    if pa.size != pb.size:
        return "sizes differ"
    box = None
    la, lb = pa.load(), pb.load()
    for j in range(pa.size[1]):
        for i in range(pa.size[0]):
            if la[i, j] != lb[i, j]:
                box = (i, j, i, j) if box is None else (min(box[0], i), min(box[1], j), max(box[2], i), max(box[3], j))
    return "same" if box is None else "%d %d %d %d" % box


def main(argv):
    if len(argv) == 3 and argv[0] == "--diff":
        print(diff(argv[1], argv[2]))
        return 0
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[1]) as f:
        fx = json.load(f)
    faults, widths = check(argv[0], fx)
    for line in faults:
        print(line)
    if not faults:
        print("ok")
        for w in widths:
            print(w)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
