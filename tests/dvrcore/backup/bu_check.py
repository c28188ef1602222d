#!/usr/bin/env python3
"""Independent reader of native backup files (".bu" stream files and their
".db2" indexes), for the backup tests.

    bu_check.py walk <bu>
    bu_check.py span <bu> <mask> <from> <to> <stream file>...
    bu_check.py index <bu> <db2>
    bu_check.py times <stream file>...
    bu_check.py items <db2>
    bu_check.py pictures <bu> <channel> <offset>

A stream file holds stored packets back to back: a 32-byte header whose
16-bit words are byte-swapped (swapped back: an MPEG PES header, 00 00 01
E0+ch video, C0+ch audio), then its data, in whole 32-byte units (the
length field counts header and data); no file header; the end code
00 00 B7 01 (stored) after the last packet.

walk   prints "packets <n> video <v> iframes <i> audio <a> channels <mask hex>
       first <second> last <second>" or "error <text>".
span   checks that the backup holds exactly the recording's packets of the
       cameras of <mask> (bit n: camera n+1) from its start I-frame on, each
       camera up to and including its first I-frame later than <to>, until a
       packet later than <to> once every camera is done or one more than 14 s
       later than <to>, then the end code.  The recording is the stream files
       read one after the other as one stream.  The start is where the
       backup's first packet stands in the recording: an I-frame of a chosen
       camera no more than 15 s away from <from>.  Prints "match <n>" or
       "error <text>".
times  one line per camera with video in a recording (stream files read as
       one stream, up to the end code or the end of the data, so a file
       being written can be read): "<channel> <first I-frame second> <last
       I-frame second>".
items  the index's items, one a line: "<seconds> <order> <channel> <offset>".
pictures  the number of video packets of the channel in the stream file from
       the offset on, up to the end code.
index  checks the index: the header's eight little-endian words (header
       size 32, key size 8, data size 16, count, count limit 0, start 0, flags
       8, magic 0x12345678), keys {seconds, order} sorted, order 0 for the first
       item of a second and +10000 for each further one, data {channel,
       reserved, 64-bit offset}; every offset at a stored header 00 00 Ex 01
       of a picture type 1 packet of that channel with the key's seconds; every
       video I-frame of the stream file indexed once, nothing else.  Prints
       "items <n>" or "error <text>".
"""
import struct
import sys

END = b"\x00\x00\xb7\x01"


def swap_pairs(b):
    out = bytearray(len(b))
    out[0::2] = b[1::2]
    out[1::2] = b[0::2]
    return bytes(out)


class Packet:
    def __init__(self, raw, offset):
        pes = swap_pairs(raw[:32])
        self.offset = offset
        self.code = pes[3]
        self.video = 0xE0 <= self.code <= 0xEF
        self.audio = 0xC0 <= self.code <= 0xCF
        self.channel = self.code & 15
        self.length = (pes[24] & 0x7F) << 15 | (pes[25] >> 4) << 11 | (pes[25] & 7) << 8 | pes[26]
        self.stored = (self.length + 31) // 32 * 32
        self.type = pes[27] & 3 if self.video else 0
        # The recording second: bits 30-31 from bits 5-6 of byte 27, 23-29 from
        # byte 28, 15-22 from byte 29, 8-14 from byte 30, 0-7 from byte 31.
        self.second = ((pes[27] >> 5) & 3) << 30 | (pes[28] & 0x7F) << 23 | pes[29] << 15 | \
            (pes[30] & 0x7F) << 8 | pes[31]
        self.valid = pes[0:3] == b"\x00\x00\x01" and (self.video or self.audio) and self.length >= 32

    def iframe(self):
        return self.video and self.type == 1


def packets(data, until_end=True):
    """The packets of a stored stream up to its end code: (list, end offset)
    or raises ValueError."""
    out = []
    off = 0
    while True:
        if data[off:off + 4] == END:
            return out, off
        if off + 32 > len(data):
            if until_end:
                raise ValueError("no end code (stream ends at %d)" % off)
            return out, off
        p = Packet(data[off:off + 32], off)
        if not p.valid:
            raise ValueError("no packet at %d" % off)
        if off + p.stored > len(data):
            raise ValueError("packet at %d runs past the end" % off)
        out.append(p)
        off += p.stored


def read(path):
    with open(path, "rb") as f:
        return f.read()


def walk(bu):
    data = read(bu)
    ps, end = packets(data)
    if end + 4 != len(data):
        raise ValueError("%d bytes after the end code" % (len(data) - end - 4))
    mask = 0
    for p in ps:
        mask |= 1 << p.channel
    v = sum(1 for p in ps if p.video)
    i = sum(1 for p in ps if p.iframe())
    first = ps[0].second if ps else 0
    last = ps[-1].second if ps else 0
    return "packets %d video %d iframes %d audio %d channels %04x first %d last %d" % (
        len(ps), v, i, len(ps) - v, mask, first, last)


def recording(files):
    """The recording's packets (as (packet, bytes)) in stream order over the
    files, read as one stream; a stream ends at the end code or at the end of
    its data."""
    joined = b"".join(read(f) for f in files)
    out = []
    off = 0
    while off + 32 <= len(joined):
        if joined[off:off + 4] == END:
            break
        p = Packet(joined[off:off + 32], off)
        if not p.valid or off + p.stored > len(joined):
            break
        out.append((p, joined[off:off + p.stored]))
        off += p.stored
    return out


def span(bu, mask, start, to, files):
    data = read(bu)
    got, end = packets(data)
    if not got:
        raise ValueError("an empty backup")
    rec = recording(files)
    first = data[:got[0].stored]
    at = next((i for i, (p, b) in enumerate(rec) if b == first), None)
    if at is None:
        raise ValueError("the first packet is not in the recording")
    p0 = rec[at][0]
    if not p0.iframe() or not (mask >> p0.channel) & 1:
        raise ValueError("the backup does not begin with a chosen camera's I-frame")
    if abs(p0.second - start) > 15:
        raise ValueError("the start I-frame at %d is far from %d" % (p0.second, start))
    working = mask
    want = []
    for p, b in rec[at:]:
        if p.second > to and (working == 0 or p.second > to + 14):
            break
        if not (working >> p.channel) & 1:
            continue
        if p.iframe() and p.second > to:
            working &= ~(1 << p.channel)
        want.append(b)
    expect = b"".join(want) + END
    if data != expect:
        n = min(len(data), len(expect))
        diff = next((i for i in range(n) if data[i] != expect[i]), n)
        raise ValueError("differs at byte %d (backup %d bytes, expected %d)" % (diff, len(data), len(expect)))
    return "match %d" % len(want)


def index(bu, db2):
    data = read(bu)
    ps, _ = packets(data)
    raw = read(db2)
    words = struct.unpack_from("<8I", raw, 0)
    size, ksize, dsize, count, limit, start, flags, magic = words
    if (size, ksize, dsize, limit, start, flags, magic) != (32, 8, 16, 0, 0, 8, 0x12345678):
        raise ValueError("header %s" % (words,))
    if len(raw) < 32 + count * 24:
        raise ValueError("%d items do not fit the file" % count)
    items = [struct.unpack_from("<2I2IQ", raw, 32 + i * 24) for i in range(count)]
    by_offset = {p.offset: p for p in ps}
    seen = set()
    prev = None
    for sec, order, ch, _reserved, off in items:
        if prev is not None:
            if (sec, order) <= prev:
                raise ValueError("keys not rising at %d:%d" % (sec, order))
            if sec == prev[0] and order != prev[1] + 10000:
                raise ValueError("order %d after %d in second %d" % (order, prev[1], sec))
        if (prev is None or sec != prev[0]) and order != 0:
            raise ValueError("first item of second %d has order %d" % (sec, order))
        prev = (sec, order)
        p = by_offset.get(off)
        if p is None or data[off:off + 2] != b"\x00\x00" or data[off + 3] != 0x01 or data[off + 2] & 0xF0 != 0xE0:
            raise ValueError("offset %d is no video header" % off)
        if not p.iframe() or p.channel != ch or p.second != sec:
            raise ValueError("item %d:%d ch %d does not name the I-frame at %d" % (sec, order, ch, off))
        if off in seen:
            raise ValueError("offset %d indexed twice" % off)
        seen.add(off)
    missing = [p.offset for p in ps if p.iframe() and p.offset not in seen]
    if missing:
        raise ValueError("I-frames not indexed: %s" % missing[:5])
    return "items %d" % count


def times(files):
    seen = {}
    for p, _ in recording(files):
        if p.iframe():
            first, last = seen.get(p.channel, (p.second, p.second))
            seen[p.channel] = (min(first, p.second), max(last, p.second))
    return "\n".join("%d %d %d" % (c, f, l) for c, (f, l) in sorted(seen.items()))


def items(db2):
    raw = read(db2)
    count = struct.unpack_from("<I", raw, 12)[0]
    out = []
    for i in range(count):
        sec, order, ch, _reserved, off = struct.unpack_from("<2I2IQ", raw, 32 + i * 24)
        out.append("%d %d %d %d" % (sec, order, ch, off))
    return "\n".join(out)


def pictures(bu, channel, offset):
    ps, _ = packets(read(bu))
    return str(sum(1 for p in ps if p.video and p.channel == channel and p.offset >= offset))


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == "walk":
            print(walk(argv[2]))
        elif len(argv) >= 7 and argv[1] == "span":
            print(span(argv[2], int(argv[3], 0), int(argv[4]), int(argv[5]), argv[6:]))
        elif len(argv) >= 3 and argv[1] == "times":
            print(times(argv[2:]))
        elif len(argv) == 3 and argv[1] == "items":
            print(items(argv[2]))
        elif len(argv) == 5 and argv[1] == "pictures":
            print(pictures(argv[2], int(argv[3]), int(argv[4])))
        elif len(argv) == 4 and argv[1] == "index":
            print(index(argv[2], argv[3]))
        else:
            print(__doc__)
            return 2
    except (ValueError, OSError, struct.error) as e:
        print("error %s" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
