#!/usr/bin/env python3
"""Writes seed inputs of the webs_request target: every request code of the
web-server bridge (gets, sets with plausible blocks, the standalone codes),
with and without the setup menu open.  Rewrites its own files only."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, 'webs_request', 'corpus')


SETS = set(range(2306, 2351, 3)) | {2355, 2358, 2361, 2364}


def block(code, fill):
    b = bytearray(1540)  # the largest block; the rest of the buffer is zeros
    struct.pack_into('<i', b, 0, code)
    for off in range(4, len(b), 4):
        struct.pack_into('<i', b, off, fill(off))
    return bytes(b)


def main():
    os.makedirs(OUT, exist_ok=True)
    walk = lambda off: (off // 4) % 7
    big = lambda off: -1 if off % 8 else 0x41414141
    for code in range(2303, 2366):
        seeds = [('walk', walk, 0)]
        if code in SETS:
            seeds += [('big', big, 0), ('walk', walk, 1)]
        for name, fill, menu in seeds:
            path = os.path.join(OUT, '%d_%s_%d' % (code, name, menu))
            with open(path, 'wb') as f:
                f.write(bytes([menu]) + block(code, fill))
    # A set of the passwords and texts with blanks and no terminators.
    b = bytearray(block(2309, lambda off: 0))
    b[4:58] = b'ab cdefgh' * 6
    with open(os.path.join(OUT, 'passwords_blanks'), 'wb') as f:
        f.write(b'\0' + bytes(b))
    b = bytearray(block(2350, lambda off: 2))
    b[76:167] = b'x' * 91
    with open(os.path.join(OUT, 'netmode_long_texts'), 'wb') as f:
        f.write(b'\0' + bytes(b))


if __name__ == '__main__':
    main()
