#!/usr/bin/env python3
"""The period records of the user channel's BINARY search answers, decoded
from their documented layout: two little-endian 32-bit words of bit fields.

  word 0: bits 0-4 channel, 5-8 record mode (1 N, 2 S, 3 A, 4 M, 5 V,
          6 other), 9-17 start year - 1900, 18-21 month, 22-26 day,
          27-31 hour
  word 1: bits 0-5 start minute, 6-11 second, 12-16 end hour, 17-22 end
          minute, 23-28 end second, 29-31 zero

Usage: search_records.py <file of records>
prints one line per record: "<channel> <mode> YYYY-MM-DD hh:mm:ss hh:mm:ss"
and "bad" for a record whose top bits are not zero.
"""
import struct
import sys


def field(word, at, width):
    return (word >> at) & ((1 << width) - 1)


def decode(data):
    """Dicts of the records in `data` (a multiple of 8 bytes)."""
    out = []
    for i in range(0, len(data) - len(data) % 8, 8):
        w0, w1 = struct.unpack('<II', data[i:i + 8])
        out.append({
            'channel': field(w0, 0, 5), 'mode': field(w0, 5, 4), 'year': field(w0, 9, 9) + 1900,
            'month': field(w0, 18, 4), 'day': field(w0, 22, 5), 'hour': field(w0, 27, 5),
            'minute': field(w1, 0, 6), 'second': field(w1, 6, 6),
            'end_hour': field(w1, 12, 5), 'end_minute': field(w1, 17, 6), 'end_second': field(w1, 23, 6),
            'spare': field(w1, 29, 3),
        })
    return out


def text(r):
    if r['spare']:
        return 'bad'
    return '%d %d %04d-%02d-%02d %02d:%02d:%02d %02d:%02d:%02d' % (
        r['channel'], r['mode'], r['year'], r['month'], r['day'], r['hour'], r['minute'], r['second'],
        r['end_hour'], r['end_minute'], r['end_second'])


def main():
    with open(sys.argv[1], 'rb') as f:
        for r in decode(f.read()):
            print(text(r))


if __name__ == '__main__':
    main()
