#!/usr/bin/env python3
"""Writes the seed inputs of the backup_copy target from its layout (the
target's comment): channel mask (u16), end second (u8 after the base), then a
source stream file of stored packets.  Run from anywhere; it rewrites the
seeds."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
BASE = 1700002900
END = b"\x00\x00\xb7\x01"


def packet(ch, audio, ptype, length, t, usec=0):
    """A stored packet: the PES header with every 16-bit word swapped, then
    data, padded to whole 32-byte units."""
    c = bytearray(32)
    c[0:4] = bytes([0, 0, 1, (0xC0 if audio else 0xE0) + ch])
    c[6], c[7], c[8] = 0x81, 0x80 if audio else 0xC0, 5 if audio else 10
    pts = (t * 90000 + usec * 9 // 100) & 0x1FFFFFFFF

    def stamp(at, tag):
        c[at] = tag | ((pts >> 29) & 0x0E) | 1
        c[at + 1] = (pts >> 22) & 0xFF
        c[at + 2] = ((pts >> 14) & 0xFE) | 1
        c[at + 3] = (pts >> 7) & 0xFF
        c[at + 4] = ((pts << 1) & 0xFE) | 1
    stamp(9, 0x20 if audio else 0x30)
    if not audio:
        stamp(14, 0x10)
    c[25] = ((length >> 7) & 0xF0) | ((length >> 8) & 0x07)
    c[24] = (length >> 15) & 0x7F
    c[27] = 0x80 | ((t >> 25) & 0x60) | (0 if audio else ptype & 3)
    c[26] = length & 0xFF
    c[29] = (t >> 15) & 0xFF
    c[28] = 0x80 | ((t >> 23) & 0x7F)
    c[31] = t & 0xFF
    c[30] = 0x80 | ((t >> 8) & 0x7F)
    stored = bytearray(32)
    stored[0::2] = c[1::2]
    stored[1::2] = c[0::2]
    body = bytes((ch * 16 + i) & 0xFF for i in range(length - 32))
    data = bytes(stored) + body
    return data + bytes((-len(data)) % 32)


def stream(seconds, cams=(0, 2), iframe=2048, pframe=300):
    out = b""
    for s in range(seconds):
        t = BASE + s
        for c in cams:
            out += packet(c, True, 0, 100, t, 50000)
        for q in range(3):
            for c in cams:
                out += packet(c, False, 1 if q == 0 and s % 2 == 0 else 2, iframe if q == 0 else pframe, t,
                              q * 300000 + 100000)
    return out


def seed(name, mask, end, data):
    d = os.path.join(HERE, "corpus")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(struct.pack("<HB", mask, end) + data)


good = stream(12)
seed("good", 0x5, 6, good + END)
seed("one_camera", 0x1, 4, good + END)
seed("no_end_code", 0x5, 30, good)
seed("junk_header", 0x5, 8, good[:4096] + b"\xee" * 32 + good[4096:] + END)
seed("oversize", 0x5, 8, good[:2048] + packet(0, False, 1, 300000, BASE + 1)[:4096] + good[2048:] + END)
seed("cut_packet", 0x4, 8, good[:-100])
seed("empty", 0xFFFF, 0, b"")
