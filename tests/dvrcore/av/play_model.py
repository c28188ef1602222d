#!/usr/bin/env python3
"""What the playback data reader must deliver, computed from the files alone.

    play_model.py first <mask> <sec> <db2 files...>
        The first I-frame item of the mask's channels after {sec, 0}:
        "key <channel> <sec> <usec> <offset>".
    play_model.py speed1 <mask> <limit> <stream>:<from> [<stream>:<from> ...]
        Normal play: walks each stream file from its offset to its end (the
        last one up to the end code or to <limit> bytes, -1 none) and prints
        the packets delivered: the video of the mask's channels and the audio
        of every channel: "frame <file index> <offset> <length> <start code>",
        the length rounded up to whole 16-bit words.
    play_model.py fast <mask> <speed> <sec> <usec> <db2 files...>
        Fast play from the flush key {sec, usec}: the I-frame items a channel
        shows, one when it lies more than interval x |speed| microseconds
        after (before, backward) the one shown last for its channel, every
        channel starting at the flush key; the interval by the number of
        channels in the mask.  "key <channel> <sec> <usec> <offset>", the flush
        key's own item first.

Stream packets: a 32-byte header stored with every 16-bit word byte-swapped;
swapped back it is an MPEG-2 PES header (00 00 01 E0+ch video, C0+ch audio,
00 00 01 B7 the end of the data), its length in bytes 24-26 of the PES order;
the next header follows the length rounded up to 32 bytes.
Index files (.db2): 32-byte header (eight little-endian words, the fourth the
item count), then items {u32 sec, u32 usec, u32 channel, u32 size, u64 offset}.
"""
import struct
import sys

INTERVAL = [134000, 134000, 134000, 134000, 168000, 200000, 234000, 267000,
            300000, 334000, 367000, 400000, 434000, 467000, 500000, 534000]


def swap_pairs(b):
    out = bytearray(len(b))
    out[0::2] = b[1::2]
    out[1::2] = b[0::2]
    return bytes(out)


def items(paths):
    out = []
    for p in paths:
        data = open(p, "rb").read()
        count = struct.unpack_from("<I", data, 12)[0]
        for i in range(count):
            sec, usec, ch, _size, off = struct.unpack_from("<IIIIQ", data, 32 + 24 * i)
            if ch < 16:
                out.append((sec, usec, ch, off))
    out.sort(key=lambda it: (it[0], it[1]))
    return out


def first(mask, sec, paths):
    for it in items(paths):
        if mask >> it[2] & 1 and (it[0], it[1]) > (sec, 0):
            print("key %d %d %d %d" % (it[2], it[0], it[1], it[3]))
            return


def speed1(mask, limit, specs):
    for n, spec in enumerate(specs):
        path, start = spec.rsplit(":", 1)
        data = open(path, "rb").read()
        last = n == len(specs) - 1
        end = len(data) if not (last and limit >= 0) else min(limit, len(data))
        off = int(start)
        while off + 32 <= end:
            pes = swap_pairs(data[off:off + 32])
            if pes[0:4] == b"\x00\x00\x01\xb7":
                break
            code = pes[3]
            length = (pes[24] & 0x7F) << 15 | (pes[25] >> 4) << 11 | (pes[25] & 7) << 8 | pes[26]
            if off + length > end:
                break
            video = 0xE0 <= code <= 0xEF
            # Handed on in whole 16-bit words: the stored words are swapped,
            # so an odd length's last byte lies one byte further on.
            handed = (length + 1) // 2 * 2
            if (video and mask >> (code & 15) & 1) or 0xC0 <= code <= 0xCF:
                print("frame %d %d %d %x" % (n, off, handed, 0x100 | code))
            off += (length + 31) // 32 * 32


def usec_diff(a, b):
    s = a[0] - b[0]
    if s > 2147:
        return 2147483647
    if s < -2147:
        return -2147483647
    return a[1] - b[1] if s == 0 else s * 1000000 + a[1] - b[1]


def fast(mask, speed, sec, usec, paths):
    chans = bin(mask).count("1")
    interval = INTERVAL[chans - 1] * abs(speed)
    key = (sec, usec)
    all_items = [it for it in items(paths) if mask >> it[2] & 1]
    start = [it for it in all_items if (it[0], it[1]) == key]
    if start:
        it = start[0]
        print("key %d %d %d %d" % (it[2], it[0], it[1], it[3]))
    shown = {ch: key for ch in range(16)}
    if speed > 0:
        seq = [it for it in all_items if (it[0], it[1]) > key]
    else:
        seq = [it for it in reversed(all_items) if (it[0], it[1]) < key]
    for it in seq:
        d = usec_diff((it[0], it[1]), shown[it[2]])
        if speed < 0:
            d = -d
        if d > interval:
            shown[it[2]] = (it[0], it[1])
            print("key %d %d %d %d" % (it[2], it[0], it[1], it[3]))


def main(argv):
    if argv[1] == "first":
        first(int(argv[2], 0), int(argv[3]), argv[4:])
    elif argv[1] == "speed1":
        speed1(int(argv[2], 0), int(argv[3]), argv[4:])
    elif argv[1] == "fast":
        fast(int(argv[2], 0), int(argv[3]), int(argv[4]), int(argv[5]), argv[6:])
    else:
        sys.exit("unknown command " + argv[1])


if __name__ == "__main__":
    main(sys.argv)
