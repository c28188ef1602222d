#!/usr/bin/env python3
"""Writes the seed inputs of the logpeek fuzz target from the layout its
comment gives: a shape byte (bit 0 "-p", bit 1 the event log's name), then
the bytes of a log database (a 32-byte header of eight little-endian words,
then 4-byte keys with {code, time} or {channel + 1, type, time}).  Run from
anywhere; it rewrites the files."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
MAGIC = 0x12345678
T0 = 1700000000


def put(name, data):
    d = os.path.join(HERE, 'logpeek', 'corpus')
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


def ring(dsize, count, start, slots, limit=2000):
    """A log ring: the header, then `slots` item slots (key, data words)."""
    head = struct.pack('<8I', 32, 4, dsize, count, limit, start, 0, MAGIC)
    return head + b''.join(struct.pack('<I', k) + struct.pack('<%dI' % (dsize // 4), *w) for k, w in slots)


syslog = ring(8, 5, 0, [(i + 1, (c, T0 + i)) for i, c in enumerate([0, 40, 6, 69, 21])])
put('syslog_file', bytes([0]) + syslog)
put('syslog_err', bytes([1]) + syslog)

evelog = ring(12, 4, 0, [(i + 1, w) for i, w in enumerate([(3, 2, T0), (1, 1, T0 + 1), (16, 0, T0 + 2), (2, 9, 0)])])
put('evelog_file', bytes([2]) + evelog)
put('evelog_err', bytes([3]) + evelog)

# A small ring that has wrapped: entries from slot 2 on.
wrapped = ring(12, 4, 2, [(5, (1, 0, T0 + 5)), (6, (2, 1, T0 + 6)), (3, (3, 2, T0 + 3)), (4, (4, 0, T0 + 4))], 4)
put('evelog_wrapped', bytes([3]) + wrapped)

# Cut by a power loss in the middle of an item.
put('syslog_cut', bytes([1]) + syslog[:32 + 12 * 3 + 5])
# Shorter than a header, and the wrong log under the name.
put('short', bytes([1]) + b'not a log')
put('wrong_kind', bytes([1]) + evelog)
