#!/usr/bin/env python3
"""Checks the web server's user file against the golden file built from its
twenty-line template and the password scrambled with the key.

    umconfig_check.py <umconfig.txt> <key> <password>

prints "ok", or the first difference."""
import sys

LINES = ["TABLE=users", "ROW=0", "name=Admin", None, "group=Administrator", "prot=0", "disable=0",
         "TABLE=groups", "ROW=0", "name=Administrator", "priv=4", "method=2", "prot=0", "disable=0",
         "TABLE=access", "ROW=0", "name=/", "method=2", "secure=0", "group=Administrator"]


def scramble(text, key):
    out = bytearray()
    for i, c in enumerate(text):
        s = c ^ key[i % len(key)]
        out.append(c if s in (0, 10, 13) else s)
    return bytes(out)


def main():
    path, key, password = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
    want = b''.join((b'password=' + scramble(password, key) if l is None else l.encode()) + b'\n'
                    for l in LINES)
    with open(path, 'rb') as f:
        got = f.read()
    if got == want:
        print('ok')
        return
    for i, (a, b) in enumerate(zip(got, want)):
        if a != b:
            print('differs at byte %d: %r / %r' % (i, got[i:i + 20], want[i:i + 20]))
            return
    print('length %d, want %d' % (len(got), len(want)))


if __name__ == '__main__':
    main()
