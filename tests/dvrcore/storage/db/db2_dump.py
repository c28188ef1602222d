#!/usr/bin/env python3
"""Independent reader of .db2 record database files, for the tests.

Prints the eight header words, the file and logical sizes and every live item
(oldest first) as hex:
    header 32 8 16 3 0 0 8 305419896
    size 104 logical 104
    item 0 <key hex> <data hex>
"""
import struct
import sys


def main(path):
    with open(path, "rb") as f:
        raw = f.read()
    words = struct.unpack_from("<8I", raw, 0)
    header_size, key_size, data_size, count, limit, start, flags, magic = words
    item = key_size + data_size
    if limit:
        logical = 32 + limit * item
    else:
        logical = 32 + count * item
    print("header " + " ".join(str(w) for w in words))
    print("size %d logical %d" % (len(raw), logical))
    for i in range(count):
        slot = (start + i) % limit if limit else i
        off = 32 + slot * item
        if off + item > len(raw):
            print("item %d beyond end" % slot)
            continue
        key = raw[off:off + key_size]
        data = raw[off + key_size:off + item]
        print("item %d %s %s" % (slot, key.hex(), data.hex()))


if __name__ == "__main__":
    main(sys.argv[1])
