#!/usr/bin/env python3
"""Reads the schedule grid of a saved settings file and compares it with
what the test expects: every one of the 16 x 8 x 24 bytes (camera x 192 +
day x 24 + hour) holds FILL except the listed ones.

  sched_bytes_check.py FILE OFFSET FILL [CAM,DAY,HOUR=VALUE | @N=VALUE ...]

OFFSET is where the schedule section starts in FILE (0 for
rec_sched_conf.dat, 3784 in sysconf.dat).  @N=VALUE checks byte N of the
section past the grid (the holiday tables: fixed dates at 3072 + month x 31
+ day - 1, weekday rules at 3444 + (month x 5 + week) x 7 + weekday).
Prints "ok" or one line per differing byte."""
import struct
import sys


def main():
    path, offset, fill = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    want = {}
    extra = {}
    for arg in sys.argv[4:]:
        where, value = arg.split("=")
        if where.startswith("@"):
            extra[int(where[1:])] = int(value)
            continue
        cam, day, hour = (int(x) for x in where.split(","))
        want[cam * 192 + day * 24 + hour] = int(value)
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < offset + 3072:
        print("error: %s holds %d bytes" % (path, len(data)))
        return 1
    grid = struct.unpack_from("3072B", data, offset)
    faults = []
    for i, v in enumerate(grid):
        expected = want.get(i, fill)
        if v != expected:
            faults.append("camera %d day %d hour %d: %d, expected %d" % (i // 192, i // 24 % 8, i % 24, v, expected))
    for n, expected in sorted(extra.items()):
        (v,) = struct.unpack_from("B", data, offset + n)
        if v != expected:
            faults.append("byte %d: %d, expected %d" % (n, v, expected))
    print("\n".join(faults) if faults else "ok")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
