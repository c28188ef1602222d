#!/usr/bin/env python3
"""Writes the encoder rate golden file (rates.txt) from the codec's rate
tables as the chip vendor gives them, independently of the C++ tables.

Lines:
  list <std> <res> <channels> <count> <fps>...   frame-rate menu list
  rate <std> <b> <res> <quality> <index> <interval> <fps> <bit rate> <rate value>
fps values are single-precision, printed with 4 decimals.
"""
import struct
import sys

NTSC = [
    [[172, 215, 258, 344, 430, 688, 688], [130, 162, 195, 260, 325, 520, 520],
     [99, 123, 148, 198, 247, 396, 396], [65, 81, 97, 130, 162, 260, 260]],
    [[94, 117, 141, 188, 235, 376, 376], [72, 90, 108, 144, 180, 288, 288],
     [55, 68, 82, 110, 137, 220, 220], [35, 43, 52, 70, 87, 140, 140]],
    [[55, 68, 82, 110, 137, 220, 220], [41, 51, 61, 82, 102, 164, 164],
     [32, 40, 48, 64, 80, 128, 128], [20, 25, 30, 40, 50, 80, 80]],
]
PAL = [
    [[206, 257, 309, 412, 515, 824, 824], [156, 195, 234, 312, 390, 624, 624],
     [119, 148, 178, 238, 297, 476, 476], [78, 97, 117, 156, 195, 312, 312]],
    [[113, 141, 169, 226, 282, 452, 452], [86, 107, 129, 172, 215, 344, 344],
     [66, 82, 99, 132, 165, 264, 264], [43, 53, 64, 86, 107, 172, 172]],
    [[66, 82, 99, 132, 165, 264, 264], [50, 62, 75, 100, 125, 200, 200],
     [39, 48, 58, 78, 97, 156, 156], [24, 30, 36, 48, 60, 96, 96]],
]
INTERVALS = [1, 2, 4, 8, 16, 32, 0]


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def mux_index(res, channels):
    if res == 1:
        return 0 if channels <= 2 else 1 if channels <= 4 else 2 if channels <= 8 else 3
    if res == 2:
        return 0 if channels <= 4 else 1 if channels <= 8 else 2
    return 0


def main():
    out = []
    for std, fps, table in (('ntsc', 30, NTSC), ('pal', 25, PAL)):
        for res in range(3):
            for channels in range(1, 17):
                values = []
                k = mux_index(res, channels)
                while INTERVALS[k] != 0:
                    values.append(f32((fps * 1000 // INTERVALS[k]) / 1000.0))
                    k += 1
                out.append('list %s %d %d %d %s' % (std, res, channels, len(values),
                                                    ' '.join('%.4f' % v for v in values)))
        for b in range(4):
            budget = (fps * 1000) >> b
            for res in range(3):
                for q in range(4):
                    for i in range(7):
                        interval = INTERVALS[max(i - b, 0)]
                        fps_i = f32(budget / (interval * 1000)) if interval else 0.0
                        bit_rate = budget * table[res][q][i] // interval if interval else 0
                        out.append('rate %s %d %d %d %d %d %.4f %d %d' % (
                            std, b, res, q, i, interval, fps_i, bit_rate, table[res][q][i]))
    sys.stdout.write('\n'.join(out) + '\n')


main()
