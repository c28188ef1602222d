#!/usr/bin/env python3
"""Makes upgrade packages for the tests, written from the package formats:
a gzip tar, optionally followed by the 60-byte little-endian trailer whose
Header CRC is zlib's CRC-32 of the trailer with that field 0.

Usage: make_packages.py OP [-- OP ...], where OP is
  tar <path> <member>...       members: "name=text" a file, "name/" a folder,
                               "name->target" a symbolic link, "name=>target"
                               a hard link, "name!" a character device,
                               "pax:name=text" a file behind a pax header,
                               "ustar:name=text" a file in the POSIX ustar
                               form (a long name split into prefix/name);
  trailer <path> <class> <header version> <header size> <header crc xor>
          <file crc xor> <first magic> <second magic>
"""
import io
import struct
import sys
import tarfile
import zlib


def make_tar(out, members):
    fmt = tarfile.GNU_FORMAT
    if any(m.startswith("pax:") for m in members):
        fmt = tarfile.PAX_FORMAT
    elif any(m.startswith("ustar:") for m in members):
        fmt = tarfile.USTAR_FORMAT
    with tarfile.open(out, "w:gz", format=fmt) as t:
        for m in members:
            pax = m.startswith("pax:")
            if pax:
                m = m[4:]
            if m.startswith("ustar:"):
                m = m[6:]
            if "=>" in m:
                n, target = m.split("=>", 1)
                i = tarfile.TarInfo(n)
                i.type, i.linkname = tarfile.LNKTYPE, target
                t.addfile(i)
            elif "->" in m:
                n, target = m.split("->", 1)
                i = tarfile.TarInfo(n)
                i.type, i.linkname = tarfile.SYMTYPE, target
                t.addfile(i)
            elif m.endswith("!"):
                i = tarfile.TarInfo(m[:-1])
                i.type, i.devmajor, i.devminor = tarfile.CHRTYPE, 1, 3
                t.addfile(i)
            elif m.endswith("/"):
                i = tarfile.TarInfo(m[:-1])
                i.type, i.mode = tarfile.DIRTYPE, 0o755
                t.addfile(i)
            else:
                n, text = m.split("=", 1)
                data = text.encode()
                i = tarfile.TarInfo(n)
                i.size, i.mode = len(data), 0o755
                if pax:
                    i.pax_headers = {"comment": "x"}
                t.addfile(i, io.BytesIO(data))


def add_trailer(path, cls, hver, hsize, bad_hcrc, bad_fcrc, first, second):
    body = open(path, "rb").read()
    fcrc = zlib.crc32(body) ^ int(bad_fcrc)
    t = struct.pack("<IIIII24siIII", int(first, 0), 7, int(cls), len(body), fcrc, b"ZRK7380", int(hver), 0,
                    int(hsize), int(second, 0))
    crc = zlib.crc32(t) ^ int(bad_hcrc)
    open(path, "ab").write(t[:48] + struct.pack("<I", crc) + t[52:])


def main(argv):
    ops, cur = [], []
    for a in argv:
        if a == "--":
            ops.append(cur)
            cur = []
        else:
            cur.append(a)
    ops.append(cur)
    for op in ops:
        if op and op[0] == "tar":
            make_tar(op[1], op[2:])
        elif op and op[0] == "trailer":
            add_trailer(*op[1:9])
        elif op:
            sys.exit("unknown operation %r" % op[0])


if __name__ == "__main__":
    main(sys.argv[1:])
