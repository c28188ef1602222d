#!/usr/bin/env python3
"""Reads a Berkeley DB index file with Berkeley DB's own tools, apart from the
recorder's code.

  bdb_dump.py items FILE     db5.3_dump -p: one line per item in stored order,
                             "<seconds> <microseconds> <channel> <accumulated
                             size> <offset>" (key: two little-endian words;
                             data: two words and a 64-bit offset, low first)
  bdb_dump.py pagesize FILE  db5.3_stat -d: the page size
  bdb_dump.py log FILE       db5.3_dump -p of a log: one line per entry in
                             stored order, "<number> <word> <word> ..." (key:
                             a little-endian 32-bit number; data: 32-bit
                             little-endian words)

Exits 1 when the tool fails or an item is not 8 + 16 bytes.
"""
import shutil
import struct
import subprocess
import sys


def tool(name):
    for n in ("db5.3_" + name, "db_" + name):
        if shutil.which(n):
            return n
    sys.exit(f"no {name} tool")


def unescape(line):
    # Printable form of db_dump -p: a leading space, bytes as themselves,
    # backslash doubled, other bytes as \xx.
    out = bytearray()
    s = line[1:]
    i = 0
    while i < len(s):
        c = s[i]
        if c == "\\":
            if s[i + 1] == "\\":
                out.append(0x5C)
                i += 2
            else:
                out.append(int(s[i + 1:i + 3], 16))
                i += 3
        else:
            out.append(ord(c))
            i += 1
    return bytes(out)


def items(path):
    out = subprocess.run([tool("dump"), "-p", path], capture_output=True, text=True, errors="surrogateescape")
    if out.returncode != 0:
        sys.exit(out.stderr)
    lines = out.stdout.split("\n")
    body = lines[lines.index("HEADER=END") + 1:]
    body = body[:body.index("DATA=END")]
    if len(body) % 2:
        sys.exit("odd number of lines")
    for k, d in zip(body[0::2], body[1::2]):
        kb, db = unescape(k), unescape(d)
        if len(kb) != 8 or len(db) != 16:
            sys.exit(f"item of {len(kb)} + {len(db)} bytes")
        sec, usec = struct.unpack("<II", kb)
        ch, accu, off = struct.unpack("<IIQ", db)
        print(sec, usec, ch, accu, off)


def log(path):
    out = subprocess.run([tool("dump"), "-p", path], capture_output=True, text=True, errors="surrogateescape")
    if out.returncode != 0:
        sys.exit(out.stderr)
    lines = out.stdout.split("\n")
    body = lines[lines.index("HEADER=END") + 1:]
    body = body[:body.index("DATA=END")]
    if len(body) % 2:
        sys.exit("odd number of lines")
    for k, d in zip(body[0::2], body[1::2]):
        kb, db = unescape(k), unescape(d)
        if len(kb) != 4 or len(db) % 4:
            sys.exit(f"entry of {len(kb)} + {len(db)} bytes")
        words = struct.unpack("<%dI" % (len(db) // 4), db)
        print(struct.unpack("<i", kb)[0], *words)


def pagesize(path):
    out = subprocess.run([tool("stat"), "-d", path], capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(out.stderr)
    for line in out.stdout.splitlines():
        if "page size" in line:
            print(line.split()[0])
            return
    sys.exit("no page size")


if __name__ == "__main__":
    modes = {"items": items, "pagesize": pagesize, "log": log}
    if len(sys.argv) != 3 or sys.argv[1] not in modes:
        sys.exit(__doc__)
    modes[sys.argv[1]](sys.argv[2])
