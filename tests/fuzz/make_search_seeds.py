#!/usr/bin/env python3
"""Writes the seed inputs of the search_stream fuzz target from its input
layout (see search_stream_fuzz.cpp): recordings of two channels as the
stream file stores them (32-byte PES headers with every byte pair swapped,
packets in whole 32-byte units, the end code 00 00 B7 01) with their hour
index, some damaged.  Run from anywhere; it rewrites the files."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
BASE = 1700002800


def swap(b):
    out = bytearray(len(b))
    out[0::2] = b[1::2]
    out[1::2] = b[0::2]
    return bytes(out)


def stamp(at, tag, v):
    return bytes([tag | ((v >> 29) & 0x0E) | 1, (v >> 22) & 0xFF, ((v >> 14) & 0xFE) | 1, (v >> 7) & 0xFF,
                  ((v << 1) & 0xFE) | 1])


def packet(ch, audio, ptype, sec, usec, length):
    """A stored packet of `length` bytes (header included), padded to 32."""
    h = bytearray(32)
    h[0:4] = bytes([0, 0, 1, (0xC0 if audio else 0xE0) + ch])
    h[6], h[7], h[8] = 0x81, 0x80 if audio else 0xC0, 10
    pts = (sec * 90000 + usec * 9 // 100) & 0x1FFFFFFFF
    h[9:14] = stamp(9, 0x20 if audio else 0x30, pts)
    if not audio:
        h[14:19] = stamp(14, 0x10, pts)
    # length (22 bits), picture type, time: natural bytes 24-31
    h[24] = (length >> 15) & 0x7F
    h[25] = ((length >> 7) & 0xF0) | ((length >> 8) & 0x07)
    h[26] = length & 0xFF
    h[27] = 0x80 | ((sec >> 25) & 0x60) | (0 if audio else ptype & 3)
    h[28] = 0x80 | ((sec >> 23) & 0x7F)
    h[29] = (sec >> 15) & 0xFF
    h[30] = 0x80 | ((sec >> 8) & 0x7F)
    h[31] = sec & 0xFF
    body = bytes((ch * 16 + i) & 0xFF for i in range(max(length, 32) - 32))
    whole = swap(bytes(h)) + body
    return whole + bytes((-len(whole)) % 32)


def recording(seconds, damage=None):
    """Stream bytes and index items (second offset, usec, channel, offset)."""
    stream, items = b"", []
    for s in range(seconds):
        for k in range(4):
            for ch in (0, 1):
                us = k * 250000 + ch * 1000
                length = 3000 if k == 0 else 400 + ch
                if damage == "long" and s == 1 and k == 0 and ch == 1:
                    length = 200000
                if k == 0:
                    items.append((s, us, ch, len(stream)))
                stream += packet(ch, False, 1 if k == 0 else 2, BASE + s, us, length)
            stream += packet(0, True, 0, BASE + s, 50000, 301)
    if damage == "garbage":
        stream = stream[:5000] + b"\x11" * 64 + stream[5064:]
    return stream + bytes([0, 0, 0xB7, 0x01]), items


def seed(ch, limit, start_sec, start_off, items, calls, stream):
    b = bytes([ch, 1 if limit is not None else 0]) + struct.pack("<I", limit or 0)
    b += bytes([start_sec]) + struct.pack("<I", start_off)
    b += bytes([len(items)])
    for s, us, c, off in items[:15]:
        b += bytes([s]) + struct.pack("<I", us) + bytes([c]) + struct.pack("<I", off)
    return b + bytes(calls) + stream


def put(name, data):
    d = os.path.join(HERE, "search_stream", "corpus")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


forward = [0] * 24
mixed = [0, 1, 0, 1, 3, 2, 2, 2, 0, 0, 1, 1] * 2
back = [3] + [2] * 23
s, it = recording(4)
put("forward", seed(0, None, 0, 0, it, forward, s))
put("mixed", seed(1, None, 1, it[2][3], it, mixed, s))
put("backward", seed(0, None, 3, it[-2][3], it, back, s))
put("writer_edge", seed(1, 9000, 0, 0, it, forward, s))
s, it = recording(3, "long")
put("too_long", seed(1, None, 0, 0, it, forward, s))
s, it = recording(3, "garbage")
put("garbage", seed(0, None, 0, 0, it, mixed, s))
