#!/usr/bin/env python3
"""Reference for the recorder's partition layout, written from the layout
rules (not from the code): sizes become cylinders in single-precision
arithmetic, partitions are whole cylinders, CHS bytes from the geometry.

Usage: mbr_layout_ref.py SECTORS HEADS TRACK CYLINDERS SHIFT CODE:SIZE ... [/ next layout ...]
Prints one line per partition: first count type bh bs bc eh es ec
(an empty entry prints "0 0 0 0 0 0 0 0 0").
"""
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def chs(sector, heads, track, fat32):
    heads = heads or 1
    track = track or 1
    per_cyl = heads * track
    if fat32 and sector // per_cyl >= 1024:
        sector = per_cyl * 1024 - 1
    cyl = sector // per_cyl
    return ((sector // track) % heads, ((sector % track) + 1) | ((cyl >> 8) & 3) << 6, cyl & 0xFF)


def layout(args):
    n, heads, track, cyls, shift = (int(a) for a in args[:5])
    parts = [tuple(int(v) for v in a.split(':')) for a in args[5:]]
    per_cyl = heads * track or 1
    prev_end = 0
    for i, (code, size) in enumerate(parts):
        start = 1 if i == 0 else prev_end + 1
        if size == -1:
            end = cyls
        else:
            ratio = f32(f32(f32(float(size)) * f32(2048.0)) / f32(float(n)))
            end = start + int(f32(f32(float(cyls)) * ratio))
        if shift and i == 0:
            end += 1
        if shift and i == 1:
            end -= 1
        prev_end = end
        first = per_cyl * (start - 1)
        last = per_cyl * end - 1
        if first == 0:
            first = 1
        if i == 0 and parts[0][0] == 2 and track:
            first = track
        last = min(last, n - 1)
        if last < first:
            print('0 0 0 0 0 0 0 0 0')
            continue
        fat32 = code == 2
        ptype = {1: 0x06, 2: 0x0C}.get(code, 0x83)
        b = chs(first, heads, track, fat32)
        e = chs(last, heads, track, fat32)
        print(first, last - first + 1, ptype, *b, *e)


def main():
    args = sys.argv[1:]
    while args:
        cut = args.index('/') if '/' in args else len(args)
        layout(args[:cut])
        args = args[cut + 1:]


main()
