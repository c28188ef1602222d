#!/usr/bin/env python3
"""The two layer checks that the include paths alone do not make.

  check_layers.py includes DIR [--headers ROOT ...]
      No include under DIR names a project header by a path, quoted or in
      angle brackets ("app/main_hooks.h", <../core/main_controller.h>):
      headers are included by bare name, so only the library's include path
      decides what a file sees.  An angle-bracket path is the project's when
      it climbs ("..") or ends in the name of a header under the ROOTs (DIR
      when none are given); the system's own (<sys/stat.h>, <linux/fs.h>)
      stay allowed.

  check_layers.py threads DIR ...
      No code under the DIRs (the firmware: everything but the platform
      layer, the tests and the benchmarks) starts a thread or makes a
      semaphore of its own (std::thread, pthread_create, sem_t): threads go
      through plat_thread, where a start the system refuses is a result, and
      semaphores through plat_sema, whose waits go through the clock seam.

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
ANGLED_INCLUDE = re.compile(r"^\s*#\s*include\s*<([^>]*)>")


def sources(root):
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(folder, name)


def path_parts(name):
    return re.split(r"[/\\]", name)


def check_includes(root, header_roots):
    project_headers = set()
    for r in header_roots or [root]:
        for path in sources(r):
            if path.endswith(".h"):
                project_headers.add(os.path.basename(path))
    bad = []
    for path in sources(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                where = f"{os.path.relpath(path, root)}:{number}: include by path"
                m = QUOTED_INCLUDE.match(line)
                if m and len(path_parts(m.group(1))) > 1:
                    bad.append(f"{where} \"{m.group(1)}\"")
                m = ANGLED_INCLUDE.match(line)
                parts = path_parts(m.group(1)) if m else []
                if len(parts) > 1 and (".." in parts or parts[-1] in project_headers):
                    bad.append(f"{where} <{m.group(1)}>")
    for b in bad:
        print(b)
    print(f"{len(bad)} includes of project headers with a path")
    return 1 if bad else 0


# What the firmware reaches only through the platform layer's seams.
SEAM_WORDS = re.compile(r"\bstd::thread\b|\bpthread_create\b|\bsem_t\b")


def code_lines(f):
    """The lines of a C or C++ source without comments and literals."""
    in_comment = False
    for number, line in enumerate(f, 1):
        out = []
        i = 0
        while i < len(line):
            if in_comment:
                end = line.find("*/", i)
                if end < 0:
                    break
                in_comment = False
                i = end + 2
            elif line.startswith("//", i):
                break
            elif line.startswith("/*", i):
                in_comment = True
                i += 2
            # A quote after a digit or letter separates digits (1'000).
            elif line[i] == '"' or (line[i] == "'" and not (i > 0 and line[i - 1].isalnum())):
                quote = line[i]
                i += 1
                while i < len(line) and line[i] != quote:
                    i += 2 if line[i] == "\\" else 1
                i += 1
                out.append(quote + quote)
            else:
                out.append(line[i])
                i += 1
        yield number, "".join(out)


def check_threads(roots):
    bad = []
    for root in roots:
        for path in sources(root):
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, code in code_lines(f):
                    for m in SEAM_WORDS.finditer(code):
                        bad.append(f"{os.path.relpath(path, root)}:{number}: {m.group(0)} outside the platform layer")
    for b in bad:
        print(b)
    print(f"{len(bad)} threads or semaphores of their own")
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
        # Weak definitions (inline functions, type information the
        # sanitizers emit) are merged by the linker and never pull the unit
        # in: only the unit's strong symbols need a stand-in.
        if head.endswith("[" + member + "]") and len(fields) >= 2 and fields[1] not in ("U", "w", "v", "W", "V"):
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
        if len(argv) == 2:
            return check_includes(argv[1], [])
        if argv[2] == "--headers":
            return check_includes(argv[1], argv[3:])
    if len(argv) >= 2 and argv[0] == "threads":
        return check_threads(argv[1:])
    if len(argv) >= 3 and argv[0] == "symbols" and argv[1] == "--nm":
        return check_symbols(argv[2], argv[3:])
    if len(argv) >= 6 and argv[0] == "variant" and argv[1] == "--nm":
        return check_variant(argv[2], argv[3], argv[4], argv[5:])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
