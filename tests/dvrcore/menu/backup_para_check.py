#!/usr/bin/env python3
"""Prints the fields of a backup request record (244 bytes, little-endian).

Layout: format, device kind, 12-byte device id, channel mask, 64-byte file
name, 12-byte folder, 16 start times, 16 end times, 64-bit file size,
64-bit free size of the medium.  One "name value" line per field; the 16
times print as one line each when they all agree, else "mixed".
"""
import struct
import sys

FMT = '<II12sI64s12s16I16IQQ'


def text(b):
    return b.split(b'\0', 1)[0].decode('latin-1')


def main():
    data = open(sys.argv[1], 'rb').read()
    if len(data) != struct.calcsize(FMT) or len(data) != 244:
        print('size %d' % len(data))
        return 1
    v = struct.unpack(FMT, data)
    fmt, kind, dev, mask, name, folder = v[0:6]
    starts = v[6:22]
    ends = v[22:38]
    size, avail = v[38:40]
    print('format %d' % fmt)
    print('kind %d' % kind)
    print('dev %s' % dev.hex())
    print('mask 0x%04x' % mask)
    print('name %s' % text(name))
    print('name_tail_zero %d' % (1 if name[len(text(name)):] == b'\0' * (64 - len(text(name))) else 0))
    print('folder %s' % text(folder))
    print('start %s' % (starts[0] if len(set(starts)) == 1 else 'mixed'))
    print('end %s' % (ends[0] if len(set(ends)) == 1 else 'mixed'))
    print('size %d' % size)
    print('avail %d' % avail)
    return 0


if __name__ == '__main__':
    sys.exit(main())
