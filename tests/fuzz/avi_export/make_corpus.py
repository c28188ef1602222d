#!/usr/bin/env python3
"""Seeds of the avi_export target: records {kind, format bits, DTS step / 8,
seconds on, u16 length, payload} of a camera's I-picture with a 352 x 240
layer header, P-pictures, audio blocks and a picture-size change."""
import os
import struct
import sys


def bits(fields):
    v, n = 0, 0
    for width, value in fields:
        v = (v << width) | value
        n += width
    pad = (-n) % 8 or 8
    v = (v << pad) | ((1 << (pad - 1)) - 1)  # next_start_code stuffing
    n += pad
    return v.to_bytes(n // 8, "big")


def iframe(w, h, body=40):
    vol = bits([(1, 0), (8, 3), (1, 0), (4, 1), (1, 0), (2, 0), (1, 1), (16, 30), (1, 1), (1, 0), (1, 1),
                (13, w), (1, 1), (13, h), (1, 1), (1, 0), (1, 1), (1, 0), (1, 0), (1, 0), (1, 1), (1, 1), (1, 0),
                (1, 0)])
    return b"\0\0\1\0\0\0\1\x20" + vol + b"\0\0\1\xb6\x10" + b"\x55" * body


def rec(kind, fmt, step, secs, payload):
    return struct.pack("<BBHBH", kind, fmt, step // 8, secs, len(payload)) + payload


def main(out):
    os.makedirs(out, exist_ok=True)
    p = b"\0\0\1\xb6\x50" + b"\x5a" * 30
    audio = b"\0" * 28 + bytes(range(256)) * 8 + b"\1\2\3\4"
    seeds = {
        "empty": b"",
        "camera": rec(0x20, 0, 3000, 0, iframe(352, 240)) + b"".join(rec(0x40, 0, 3000, i % 2, p) for i in range(8)),
        "audio": rec(0x21, 4, 3000, 0, iframe(352, 240)) + rec(0x11, 4, 0, 0, audio) + rec(0x41, 4, 12000, 1, p) +
                 rec(0x11, 4, 0, 0, audio),
        "sizes": rec(0x22, 0, 3000, 0, iframe(352, 240)) + rec(0x22, 0, 3000, 1, iframe(720, 480)) +
                 rec(0x22, 0, 3000, 7, iframe(704, 576)) + rec(0x22, 0, 3000, 0, iframe(640, 480)),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus"))
