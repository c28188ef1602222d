#!/usr/bin/env python3
"""Independent reader of recorded stream files, for the whole-program tests.

    rec_stream_check.py walk [--sync] <stream file>...
    rec_stream_check.py tap <tap file> <stream file>...
    rec_stream_check.py extract <channel> <out.m4v> <stream file>...

The stream files are read one after the other as one stream (a recording
carried over from a full disk to the next one continues at offset 0 of the
next file).  A stored packet is a 32-byte header whose 16-bit words are
byte-swapped (swapped back: an MPEG PES header, 00 00 01 E0+ch video,
C0+ch audio), then its data; the length field counts header and data, and the
chip delivers whole 32-byte units, so the next packet begins at the length
rounded up to 32.  00 00 B7 01 (stored) ends the recorded data.

walk     prints "packets <n> end <offset>" (offset in the joined stream) or
         "error <text>".  With --sync the walk begins at the first 32-byte
         unit where three packets follow each other (a file that begins with
         the rest of a packet cut at the end of the disk before); the line
         then ends with "from <offset>".
tap      compares with the records the codec driver took (the board's
         codec-tap file: per record a prefix of four little-endian 16-bit
         words {channel << 4 | kind | picture type << 12 | last << 11, size in
         32-byte units, .., ..} and the data): every complete packet of the
         tap must appear in the stream, in order and without a gap, equal to
         the tapped bytes except the recorder's own fields (header byte 26
         but its picture-type bits, bytes 28 to 31).  The driver also takes
         the audio of cameras whose audio is not recorded; audio of a channel
         without audio in the stream is left out of the comparison.  Prints
         "match <n>" or "error <text>".
extract  writes the elementary video of one channel (swapped back, headers
         stripped, cut to the length field): "pictures <n>".
formats  the format bits of each channel's packets up to the end code, one
         line per run of equal bits in stream order, in channel order:
         "<channel> <bits> <packets> <first second> <last second>" (bits 2-4
         of stored byte 26, i.e. of byte 27 swapped back: 4 | the encoder's
         configuration sequence for a camera with audio, 0 without), or
         "error <text>".
video    one line per video packet of one channel up to the end code, in
         stream order: "<recording second> <PTS> <picture type>" (the PTS of
         the header swapped back, bytes 9-13; the picture type from bits 0-1
         of stored byte 26: 1 I, 2 P, 3 B), or "error <text>".
times    one line per channel and kind up to the end code, in channel order:
         "<channel> <v|a> <packets> <first second> <last second>" (the
         recording time of the header swapped back: bits 30-31 from bits 5-6
         of byte 27, 23-29 from bits 0-6 of byte 28, 15-22 from byte 29, 8-14
         from bits 0-6 of byte 30, 0-7 from byte 31), or "error <text>".
"""
import struct
import sys


def swap_pairs(b):
    out = bytearray(len(b))
    out[0::2] = b[1::2]
    out[1::2] = b[0::2]
    return bytes(out)


def frame_length(pes):
    return (pes[24] & 0x7F) << 15 | (pes[25] >> 4) << 11 | (pes[25] & 7) << 8 | pes[26]


def header_at(data, off):
    """Stored length of a packet header at off, or 0."""
    pes = swap_pairs(data[off:off + 32])
    code = pes[3] if len(pes) == 32 else 0
    if pes[0:3] != b"\x00\x00\x01" or not (0xC0 <= code <= 0xCF or 0xE0 <= code <= 0xEF):
        return 0
    length = frame_length(pes)
    return (length + 31) // 32 * 32 if length >= 32 else 0


def sync(data):
    for off in range(0, len(data) - 32, 32):
        at, ok = off, True
        for _ in range(3):
            n = header_at(data, at)
            if not n:
                ok = False
                break
            at += n
        if ok:
            return off
    return -1


def packets(data, off=0):
    """(offset, channel, kind 'v'/'a', stored bytes) up to the end code."""
    out = []
    while off + 4 <= len(data):
        pes = swap_pairs(data[off:off + 32])
        if pes[0:4] == b"\x00\x00\x01\xb7":
            return out, off, None
        code = pes[3]
        if pes[0:3] != b"\x00\x00\x01" or not (0xC0 <= code <= 0xCF or 0xE0 <= code <= 0xEF):
            return out, off, "bad start code at %d: %s" % (off, pes[0:4].hex())
        length = frame_length(pes)
        if length < 32:
            return out, off, "short packet at %d" % off
        stored = (length + 31) // 32 * 32
        if off + stored > len(data):
            return out, off, "packet at %d runs past the data" % off
        out.append((off, code & 15, "v" if code >= 0xE0 else "a", data[off:off + stored]))
        off += stored
    return out, off, "no end code"


def rec_time(raw):
    h = swap_pairs(raw[0:32])
    return ((h[27] >> 5) & 3) << 30 | (h[28] & 0x7F) << 23 | h[29] << 15 | (h[30] & 0x7F) << 8 | h[31]


def pts_of(raw):
    h = swap_pairs(raw[0:32])
    return (((h[9] >> 1) & 7) << 30 | h[10] << 22 | (h[11] >> 1) << 15 | h[12] << 7 | h[13] >> 1)


def masked(p):
    b = bytearray(p)
    b[26] &= 0x03
    b[28:32] = b"\x00\x00\x00\x00"
    return bytes(b)


def tap_packets(path):
    data = open(path, "rb").read()
    pos = 0
    cur = None
    out = []
    while pos + 8 <= len(data):
        p0, size = struct.unpack_from("<HH", data, pos)
        body = data[pos + 8:pos + 8 + 32 * size]
        pos += 8 + 32 * size
        if len(body) < 32 * size:
            break
        last = bool(p0 & 0x800)
        starts = len(body) >= 4 and body[0:2] == b"\x00\x00" and body[3] == 1 and (body[2] & 0xF0) in (0xC0, 0xE0)
        if starts:
            cur = bytearray(body)
        elif cur is not None:
            cur += body
        if last and cur is not None:
            out.append(bytes(cur))
            cur = None
    return out


def main(argv):
    mode = argv[1]
    if mode == "walk":
        files = argv[2:]
        start = 0
        if files[0] == "--sync":
            files = files[1:]
        data = b"".join(open(f, "rb").read() for f in files)
        if argv[2] == "--sync":
            start = sync(data)
            if start < 0:
                print("error no packets")
                return
        pk, end, err = packets(data, start)
        tail = " from %d" % start if argv[2] == "--sync" else ""
        print("error %s" % err if err else "packets %d end %d%s" % (len(pk), end, tail))
    elif mode == "tap":
        tapped = tap_packets(argv[2])
        data = b"".join(open(f, "rb").read() for f in argv[3:])
        pk, end, err = packets(data)
        if err:
            print("error %s" % err)
            return
        stream = [masked(p[3]) for p in pk]
        audio = set(p[1] for p in pk if p[2] == "a")
        tapped = [t for t in tapped if (t[2] & 0xF0) == 0xE0 or (t[2] & 15) in audio]
        if not tapped:
            print("error empty tap")
            return
        first = masked(tapped[0])
        try:
            i = stream.index(first)
        except ValueError:
            print("error the first tapped packet is not in the stream")
            return
        for k, t in enumerate(tapped):
            if i + k >= len(stream):
                print("error tapped packet %d of %d is missing at the end" % (k, len(tapped)))
                return
            if stream[i + k] != masked(t):
                print("error tapped packet %d (%02x, %d bytes) differs from stream packet %d at %d (%02x, %d bytes)" %
                      (k, t[2], len(t), i + k, pk[i + k][0], pk[i + k][3][2], len(pk[i + k][3])))
                return
        print("match %d" % len(tapped))
    elif mode == "times":
        data = b"".join(open(f, "rb").read() for f in argv[2:])
        pk, end, err = packets(data)
        if err:
            print("error %s" % err)
            return
        seen = {}
        for off, c, kind, raw in pk:
            t = rec_time(raw)
            n, first, last = seen.get((c, kind), (0, t, t))
            seen[(c, kind)] = (n + 1, min(first, t), max(last, t))
        for (c, kind) in sorted(seen):
            n, first, last = seen[(c, kind)]
            print("%d %s %d %d %d" % (c, kind, n, first, last))
    elif mode == "formats":
        data = b"".join(open(f, "rb").read() for f in argv[2:])
        pk, end, err = packets(data)
        if err:
            print("error %s" % err)
            return
        runs = {}
        for off, c, kind, raw in pk:
            bits = (swap_pairs(raw[0:32])[27] >> 2) & 7
            t = rec_time(raw)
            r = runs.setdefault(c, [])
            if r and r[-1][0] == bits:
                r[-1][1] += 1
                r[-1][3] = t
            else:
                r.append([bits, 1, t, t])
        for c in sorted(runs):
            for bits, n, first, last in runs[c]:
                print("%d %d %d %d %d" % (c, bits, n, first, last))
    elif mode == "video":
        ch = int(argv[2])
        data = b"".join(open(f, "rb").read() for f in argv[3:])
        pk, end, err = packets(data)
        if err:
            print("error %s" % err)
            return
        for off, c, kind, raw in pk:
            if c == ch and kind == "v":
                print("%d %d %d" % (rec_time(raw), pts_of(raw), raw[26] & 3))
    elif mode == "extract":
        ch = int(argv[2])
        data = b"".join(open(f, "rb").read() for f in argv[4:])
        pk, end, err = packets(data)
        es = bytearray()
        n = 0
        for off, c, kind, raw in pk:
            if c == ch and kind == "v":
                whole = swap_pairs(raw)
                es += whole[32:frame_length(whole)]
                n += 1
        open(argv[3], "wb").write(es)
        print("pictures %d" % n)


if __name__ == "__main__":
    main(sys.argv)
