#!/usr/bin/env python3
"""Reference day map of recorded hours, from python's own local calendar.

    daymap_ref.py <TZ> <mask> <from> <to> <offset> <hour>:<start>:<channels> ...

The hours are given oldest first (the segment list's order).  A segment
marks the local day of its hour start (plus the offset) when it holds a
channel of the mask and starts between <from> and <to>; once a day is
marked, segments before the next local midnight (less the offset) count no
more, and the first counting segment after <to> ends the walk.  Prints the
32 bytes of '0' and '1' (byte day-of-month - 1).
"""
import os
import sys
import time


def main(argv):
    os.environ["TZ"] = argv[1]
    time.tzset()
    mask, lo, to, off = (int(v, 0) for v in argv[2:6])
    days = ["0"] * 32
    for seg in argv[6:]:
        hour, start, channels = (int(v, 0) for v in seg.split(":"))
        if not channels & mask or start < lo:
            continue
        if start > to:
            break
        day = time.localtime(hour + off)
        days[day.tm_mday - 1] = "1"
        # The next local midnight, found by python's calendar arithmetic.
        midnight = time.mktime((day.tm_year, day.tm_mon, day.tm_mday + 1, 0, 0, 0, 0, 0, -1))
        lo = int(midnight) - off
    print("".join(days))


if __name__ == "__main__":
    main(sys.argv)
