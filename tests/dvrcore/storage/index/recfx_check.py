#!/usr/bin/env python3
"""Independent reader of a recording disk's files, for the tests.

    recfx_check.py [--units] <mount prefix on the host> <stream start offset>...
    recfx_check.py --headers <file of 32-byte stored headers>

Walks MPEG_STREAM (partition 3) from each start offset (a disk the stream
wrapped round holds older data after the newest end code: a walk per
region), up to the end code or the file's end.  The tests' fixtures store
each packet in exactly its length; the recorder stores the whole 32-byte
units the codec hands over (--units: the next packet begins at the length
rounded up to 32).  Every 32-byte header
is stored with its 16-bit words byte-swapped; swapped back it is an MPEG-2
PES header (00 00 01 E0+ch video, C0+ch audio; 00 00 01 B7 ends the data).
Prints one line per packet and checks every index item (partition 1,
<hour>.db2) against the packet it points at, and every event-list line's
form.  Output lines:
    packet <offset> <start code hex> <length> <picture type> <time> <pts>
    end <offset>
    index <hour> <count> ok
    eve <hour> <lines> ok
    error <text>
With --headers, one line per header:
    header <start code hex> <length> <picture type> <format bits> <time>
           <pts> <dts halved> <marker bits b26 b29 b31>
"""
import glob
import os
import re
import struct
import sys


def swap_pairs(b):
    out = bytearray(len(b))
    out[0::2] = b[1::2]
    out[1::2] = b[0::2]
    return bytes(out)


def pes_stamp(p):
    """The 33-bit stamp of a 5-byte PES time-stamp field."""
    return ((p[0] >> 1) & 7) << 30 | p[1] << 22 | (p[2] >> 1) << 15 | p[3] << 7 | p[4] >> 1


def headers(path):
    data = open(path, "rb").read()
    for off in range(0, len(data) - 31, 32):
        pes = swap_pairs(data[off:off + 32])
        code = struct.unpack(">I", pes[0:4])[0]
        length = (pes[24] & 0x7F) << 15 | (pes[25] >> 4) << 11 | (pes[25] & 7) << 8 | pes[26]
        ptype = pes[27] & 3
        fmt = (pes[27] >> 2) & 7
        time = ((pes[27] >> 5) & 3) << 30 | (pes[28] & 0x7F) << 23 | pes[29] << 15 | (pes[30] & 0x7F) << 8 | pes[31]
        pts = pes_stamp(pes[9:14])
        dts_half = (pes_stamp(pes[14:19]) >> 1) & 0xFFFFFFFF
        markers = "%d%d%d" % (pes[27] >> 7, pes[28] >> 7, pes[30] >> 7)
        print("header %08x %d %d %d %d %d %d %s" % (code, length, ptype, fmt, time, pts, dts_half, markers))


def walk(stream, start, packets, units):
    """Adds the packets from start up to the end code (or the data's end)."""
    off = start
    while off + 4 <= len(stream):
        pes = swap_pairs(stream[off:off + 32])
        if pes[0:4] == b"\x00\x00\x01\xb7":
            print("end %d" % off)
            break
        code = pes[3]
        if pes[0:3] != b"\x00\x00\x01" or not (0xC0 <= code <= 0xCF or 0xE0 <= code <= 0xEF):
            print("error bad start code at %d: %s" % (off, pes[0:4].hex()))
            return False
        # PES layout: PTS in bytes 9..13; length, picture type and time in
        # bytes 24..31 of the codec's order.
        p = pes[9:14]
        pts = ((p[0] >> 1) & 7) << 30 | p[1] << 22 | (p[2] >> 1) << 15 | p[3] << 7 | p[4] >> 1
        length = (pes[24] & 0x7F) << 15 | (pes[25] >> 4) << 11 | (pes[25] & 7) << 8 | pes[26]
        ptype = pes[27] & 3
        time = ((pes[27] >> 5) & 3) << 30 | (pes[28] & 0x7F) << 23 | pes[29] << 15 | (pes[30] & 0x7F) << 8 | pes[31]
        print("packet %d %08x %d %d %d %d" % (off, struct.unpack(">I", pes[0:4])[0], length, ptype, time, pts))
        packets[off] = (code, ptype, time)
        if length < 32:
            print("error short packet at %d" % off)
            return False
        off += (length + 31) // 32 * 32 if units else length
    return True


def main(prefix, starts, units):
    stream = open(prefix + "3/MPEG_STREAM", "rb").read()
    packets = {}
    for start in starts:
        if not walk(stream, start, packets, units):
            return
    for path in sorted(glob.glob(prefix + "1/*.db2")):
        raw = open(path, "rb").read()
        hsize, ksize, dsize, count, limit, first, flags, magic = struct.unpack_from("<8I", raw, 0)
        hour = int(os.path.basename(path)[:-4])
        if (hsize, ksize, dsize, limit, first, flags, magic) != (32, 8, 16, 0, 0, 8, 0x12345678):
            print("error header of %s" % path)
        last = None
        for i in range(count):
            sec, usec, ch, accu, offset = struct.unpack_from("<IIIIQ", raw, 32 + 24 * i)
            if last is not None and (sec, usec) < last:
                print("error order in %s at %d" % (path, i))
            last = (sec, usec)
            if ch == 0xFFFF:
                if stream[offset:offset + 4] != b"\x00\x00\xb7\x01":
                    print("error end item of %s does not point at the end code" % path)
                continue
            if sec - sec % 3600 != hour:
                print("error item %d of %s outside its hour" % (i, path))
            pk = packets.get(offset)
            if pk is None or pk[0] != 0xE0 + ch or pk[1] != 1 or pk[2] != sec:
                there = "no packet" if pk is None else "packet %02x type %d time %d" % pk
                print("error item %d of %s does not point at its I-frame: camera %d time %d.%06d offset %d holds %s "
                      "(stream %d bytes, raw %s)" % (i, path, ch + 1, sec, usec, offset, there, len(stream),
                                                     swap_pairs(stream[offset:offset + 4]).hex()))
        print("index %d %d ok" % (hour, count))
    line = re.compile(rb"^[HSCE] [NSAMVX?] [0-9A-F]{20} [0-9]{10}\n$")
    for path in sorted(glob.glob(prefix + "1/*.eve")):
        data = open(path, "rb").read()
        lines = data.splitlines(keepends=True)
        for l in lines:
            if len(l) != 36 or not line.match(l):
                print("error line %r of %s" % (l, path))
        print("eve %d %d ok" % (int(os.path.basename(path)[:-4]), len(lines)))


if __name__ == "__main__":
    if sys.argv[1] == "--headers":
        headers(sys.argv[2])
    else:
        units = sys.argv[1] == "--units"
        args = sys.argv[2:] if units else sys.argv[1:]
        main(args[0], [int(a) for a in args[1:]], units)
