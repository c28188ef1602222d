#!/usr/bin/env python3
"""Seeds of the backup_search target (see its input layout)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(b):
    return struct.pack('<H', len(b)) + b


def seed(label, folders, keys):
    out = label[:64].ljust(64, b'\0')
    out += bytes([len(folders)])
    for name, files in folders:
        out += chunk(name) + bytes([len(files)])
        for fname, kind, data in files:
            out += chunk(fname) + bytes([kind]) + chunk(data)
    return out + bytes(keys)


LEFT, RIGHT, UP, DOWN, ENTER, SEARCH = range(6)


def hour_index():
    """A valid hourly index: the hour_index target's seed file, past its
    count byte, hour byte and length."""
    with open(os.path.join(HERE, '..', 'hour_index', 'corpus', 'two_hours_forward'), 'rb') as f:
        d = f.read()
    n = struct.unpack('<H', d[2:4])[0]
    return d[4:4 + n]


SEEDS = {
    'empty_medium': seed(b'USB DISK', [], [ENTER]),
    'long_label': seed(b'L' * 64, [(b'20150803', [])], [RIGHT, ENTER]),
    'stream_without_index': seed(b'stick', [(b'20150803', [(b'1000', 0, b'\0\0\1\xb6' * 64)])],
                                 [ENTER, DOWN, DOWN, RIGHT, RIGHT, ENTER]),
    'bad_index': seed(b'stick', [(b'20150803', [(b'1000', 0, b'\0' * 64), (b'1000', 1, b'\xff' * 512)]),
                                 (b'..', [(b'/x', 2, b'')])],
                      [ENTER, DOWN, ENTER, RIGHT, UP, ENTER, DOWN, RIGHT, RIGHT, ENTER]),
    'listed_and_started': seed(b'stick', [(b'20150803', [(b'1000', 0, b'\0\0\1\xb6' * 64),
                                                      (b'1000', 1, hour_index())])],
                               [ENTER, DOWN, ENTER, RIGHT, RIGHT, RIGHT, UP, ENTER, DOWN,
                                RIGHT, RIGHT, ENTER]),
}

os.makedirs(os.path.join(HERE, 'corpus'), exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, 'corpus', name), 'wb') as f:
        f.write(data)
