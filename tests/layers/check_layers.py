#!/usr/bin/env python3
"""The two layer checks that the include paths alone do not make.

  check_layers.py includes DIR
      No quoted include under DIR names a path ("app/main_hooks.h",
      "../core/main_controller.h"): headers are included by bare name, so
      only the library's include path decides what a file sees.

  check_layers.py symbols --nm NM LIB=ARCHIVE ...
      The layer libraries bottom first.  No library needs (nm -u) a symbol
      that only a higher library defines: a lower unit that declares a higher
      layer's function itself would otherwise link.

  check_layers.py variant --nm NM ARCHIVE MEMBER OBJECT ...
      A stand-in of the dvrcore_bdb program (dvrcore/bdb) defines every
      global symbol that the unit it replaces (MEMBER of the layer library
      ARCHIVE) defines, so that the replaced unit is never linked beside it.

Each prints what it found and exits 1 on a finding, 0 when clean.
"""
import os
import re
import subprocess
import sys

SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".inc")
QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')


def check_includes(root):
    bad = []
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = QUOTED_INCLUDE.match(line)
                    if m and ("/" in m.group(1) or "\\" in m.group(1)):
                        bad.append(f"{os.path.relpath(path, root)}:{number}: include by path \"{m.group(1)}\"")
    for b in bad:
        print(b)
    print(f"{len(bad)} quoted includes with a path")
    return 1 if bad else 0


def nm_symbols(nm, archive, undefined):
    args = [nm, "-P", "-g"] + (["-u"] if undefined else ["--defined-only"]) + [archive]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    symbols = set()
    for line in out.splitlines():
        fields = line.split()
        # "name type [value size]"; member headers end with ':'.
        if len(fields) < 2 or fields[0].endswith(":") or line.rstrip().endswith(":"):
            continue
        if undefined or fields[1] not in ("U", "w", "v"):
            symbols.add(fields[0])
    return symbols


def check_symbols(nm, pairs):
    layers = []
    for p in pairs:
        name, _, archive = p.partition("=")
        layers.append((name, nm_symbols(nm, archive, False), nm_symbols(nm, archive, True)))
    findings = []
    for i, (name, _, needed) in enumerate(layers):
        below = set()
        for _, defined, _ in layers[: i + 1]:
            below |= defined
        for upper, defined, _ in layers[i + 1 :]:
            for sym in sorted((needed & defined) - below):
                findings.append(f"{name} needs {sym}, defined only above it in {upper}")
    for f in findings:
        print(f)
    print(f"{len(layers)} layer libraries, {len(findings)} upward symbols")
    return 1 if findings else 0


def member_symbols(nm, archive, member):
    out = subprocess.run([nm, "-P", "-g", "--defined-only", "-A", archive], check=True, capture_output=True,
                         text=True).stdout
    symbols = set()
    for line in out.splitlines():
        # "archive[member]: name type value size"
        head, _, rest = line.partition(": ")
        fields = rest.split()
        if head.endswith("[" + member + "]") and len(fields) >= 2 and fields[1] not in ("U", "w", "v"):
            symbols.add(fields[0])
    return symbols


def check_variant(nm, archive, member, objects):
    replaced = member_symbols(nm, archive, member)
    standin = set()
    for o in objects:
        standin |= nm_symbols(nm, o, False)
    missing = sorted(replaced - standin)
    for m in missing:
        print(f"{member}: {m} has no stand-in")
    print(f"{member}: {len(replaced)} symbols, {len(missing)} without a stand-in")
    return 1 if missing or not replaced else 0


def main(argv):
    if len(argv) >= 2 and argv[0] == "includes":
        return check_includes(argv[1])
    if len(argv) >= 3 and argv[0] == "symbols" and argv[1] == "--nm":
        return check_symbols(argv[2], argv[3:])
    if len(argv) >= 6 and argv[0] == "variant" and argv[1] == "--nm":
        return check_variant(argv[2], argv[3], argv[4], argv[5:])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
