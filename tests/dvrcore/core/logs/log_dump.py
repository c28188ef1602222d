#!/usr/bin/env python3
"""Independent reader of the system and event log databases, for the tests.

    log_dump.py <file>

Reads the .db2 ring with struct: a 32-byte header of eight little-endian
words (header size, key size, data size, count, count limit, start slot,
flags, magic), then slots of a 4-byte key and 8 (system log: code, time) or
12 (event log: channel + 1, type, time) bytes of data.  Prints the header and
the live entries oldest first:
    header 32 4 8 3 2000 0 0 305419896
    entry <key> <data words...>
"""
import struct
import sys


def main(path):
    raw = open(path, "rb").read()
    words = struct.unpack_from("<8I", raw, 0)
    hsize, ksize, dsize, count, limit, start, flags, magic = words
    print("header " + " ".join(str(w) for w in words))
    item = ksize + dsize
    for i in range(count):
        slot = (start + i) % limit if limit else i
        off = hsize + slot * item
        key = struct.unpack_from("<I", raw, off)[0]
        data = struct.unpack_from("<%dI" % (dsize // 4), raw, off + ksize)
        print("entry %d %s" % (key, " ".join(str(d) for d in data)))


if __name__ == "__main__":
    main(sys.argv[1])
