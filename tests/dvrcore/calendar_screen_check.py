#!/usr/bin/env python3
"""Checks a saved picture of the calendar search screen.

Usage: calendar_screen_check.py PNG YEAR MONTH DAYS BAR_WIDTH SLOT

DAYS: the days of the shown month that hold recordings, comma separated
("-" for none).  BAR_WIDTH: the width of the time bar picture.  SLOT: the
chosen half hour of the time bar (-1: none expected).

What the screen must show, as its description gives it:
- the weekday header: seven cells 68 x 26 filled 0x606EA1 on a pitch of 69;
- under it one week row per 27 lines; the day in cell (week w, column c) is
  w * 7 + c - (weekday of day 1) + 1; a day with recordings is filled
  0x142869 with a 0x142869 line along its top edge, any other cell 0x6A82D0
  with a white top line (the focus is not on the grid when the picture is
  taken);
- the time bar picture at x = L + (W - BAR_WIDTH) / 2; the chosen slot s a
  12 x 10 cell at bar x + 12 s, T + 380, filled 0xBE1616, and no other slot
  filled so.
Geometry of the display: L = (width - 720) / 2 on screens wider than 720,
else 0; T = 30 on 600-line screens, else 0; W = min(width, 720).

Prints "ok ..." or the faults found, one a line.
"""
import calendar
import sys

from PIL import Image

HEADER = 0x606EA1
RECORDED = 0x142869
PLAIN = 0x6A82D0
WHITE = 0xFFFFFF
CHOSEN = 0xBE1616
CELL_W, CELL_H, PITCH_X, PITCH_Y = 68, 26, 69, 27
SLOT_W, SLOT_H = 12, 10


def main(argv):
    if len(argv) != 7:
        print(__doc__)
        return 2
    png, year, month, days, bar_width, slot = argv[1:]
    year, month, bar_width, slot = int(year), int(month), int(bar_width), int(slot)
    recorded = set() if days == "-" else {int(d) for d in days.split(",")}
    img = Image.open(png).convert("RGB")
    w, h = img.size
    px = img.load()

    def at(x, y):
        r, g, b = px[x, y]
        return (r << 16) | (g << 8) | b

    L = (w - 720) // 2 if w > 720 else 0
    T = 30 if h == 600 else 0
    W = min(w, 720)
    faults = []

    # The header: the first line holding seven header cells side by side.
    hx = hy = None
    for y in range(h - CELL_H):
        for x in range(w - 7 * PITCH_X):
            if all(at(x + k * PITCH_X, y) == HEADER and at(x + k * PITCH_X + CELL_W - 1, y) == HEADER for k in range(7)):
                hx, hy = x, y
                break
        if hx is not None:
            break
    if hx is None:
        print("no weekday header (seven 0x606EA1 cells on a 69 pitch)")
        return 1
    for k in range(7):
        x = hx + k * PITCH_X
        for cx, cy in ((x, hy), (x + CELL_W - 1, hy + CELL_H - 1)):
            if at(cx, cy) != HEADER:
                faults.append("header cell %d: %06x at (%d,%d)" % (k, at(cx, cy), cx, cy))
        if at(x + CELL_W, hy + CELL_H // 2) == HEADER:
            faults.append("header cell %d: no gap after it" % k)

    first, ndays = calendar.monthrange(year, month)
    first = (first + 1) % 7  # Monday 0 -> Sunday 0
    weeks = (first + ndays + 6) // 7
    for wk in range(weeks):
        y = hy + (wk + 1) * PITCH_Y
        for c in range(7):
            x = hx + c * PITCH_X
            d = wk * 7 + c - first + 1
            has = 1 <= d <= ndays and d in recorded
            fill = RECORDED if has else PLAIN
            line = RECORDED if has else WHITE
            name = "day %d" % d if 1 <= d <= ndays else "empty cell (%d,%d)" % (wk, c)
            for cx, cy in ((x + 1, y + 2), (x + CELL_W - 2, y + CELL_H - 2)):
                if at(cx, cy) != fill:
                    faults.append("%s: fill %06x at (%d,%d), want %06x" % (name, at(cx, cy), cx, cy, fill))
            if at(x + CELL_W // 2, y) != line:
                faults.append("%s: top line %06x, want %06x" % (name, at(x + CELL_W // 2, y), line))

    bar_x = L + (W - bar_width) // 2
    sy = T + 380
    red = []
    for s in range(48):
        x = bar_x + SLOT_W * s
        if all(at(cx, cy) == CHOSEN for cx, cy in ((x, sy), (x + SLOT_W - 1, sy + SLOT_H - 1))):
            red.append(s)
    want = [slot] if slot >= 0 else []
    if red != want:
        faults.append("slots filled 0xBE1616 at y %d: %s, want %s" % (sy, red, want))
    if faults:
        print("\n".join(faults))
        return 1
    print("ok header at (%d,%d), %d weeks, recorded %s, chosen slot %s" % (hx, hy, weeks, sorted(recorded), red))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
