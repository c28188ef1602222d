#!/usr/bin/env python3
"""Outside check of a stored configuration record: prints the values found at
the given byte offsets, one per line.

  sysconf_peek.py FILE i:OFFSET ... s:OFFSET:LEN ... b:OFFSET:LEN ...

i = signed 32-bit little-endian word, u = unsigned word, s = zero-terminated
text inside LEN bytes, b = LEN bytes in hexadecimal, size = the file's size.
"""
import struct
import sys

data = open(sys.argv[1], "rb").read()
for spec in sys.argv[2:]:
    kind, _, rest = spec.partition(":")
    if kind == "size":
        print(len(data))
    elif kind == "i":
        print(struct.unpack_from("<i", data, int(rest))[0])
    elif kind == "u":
        print(struct.unpack_from("<I", data, int(rest))[0])
    elif kind == "s":
        off, length = map(int, rest.split(":"))
        raw = struct.unpack_from("%ds" % length, data, off)[0]
        print(raw.split(b"\0", 1)[0].decode("latin-1"))
    elif kind == "b":
        off, length = map(int, rest.split(":"))
        print(data[off:off + length].hex())
    else:
        sys.exit("unknown spec " + spec)
