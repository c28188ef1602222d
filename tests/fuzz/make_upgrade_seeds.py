#!/usr/bin/env python3
"""Seeds of the upgrade_package fuzz target, written from the package and
trailer formats (gzip tar, 60-byte little-endian trailer with CRC-32)."""
import io, os, struct, sys, tarfile, zlib

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "upgrade_package", "corpus")
os.makedirs(out, exist_ok=True)


def tgz(members, fmt=tarfile.GNU_FORMAT):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:gz", format=fmt) as t:
        for name, data in members:
            i = tarfile.TarInfo(name)
            if data is None:
                i.type = tarfile.DIRTYPE
                t.addfile(i)
            else:
                i.size = len(data)
                t.addfile(i, io.BytesIO(data))
    return buf.getvalue()


def trailer(body, cls=1):
    t = struct.pack("<IIIII24siIII", 0xAAAFFFAF, 1, cls, len(body), zlib.crc32(body), b"ZRK7380", 1, 0, 60, 0x55500050)
    crc = zlib.crc32(t)
    return t[:48] + struct.pack("<I", crc) + t[52:]


pkg = tgz([("swupgrader", b"#!/bin/sh\n"), ("uptools", None), ("uptools/tool1", b"tool")])
seeds = {
    "walk_good": b"\x00" + struct.pack("<I", 1 << 20) + pkg,
    "walk_dotdot": b"\x00" + struct.pack("<I", 1 << 20) + tgz([("../x", b"x")]),
    "image_good": b"\x01" + pkg + trailer(pkg),
    "image_class2": b"\x01" + pkg + trailer(pkg, 2),
    "version_v": b"\x02Vzrk-738x-pkg(B1.02-)(K2.06-)_V1.30_070502.tgz",
    "version_k": b"\x02kx(k2.6.1a-",
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
print("wrote", len(seeds), "seeds to", out, file=sys.stderr)
