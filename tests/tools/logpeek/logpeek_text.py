#!/usr/bin/env python3
"""What logpeek must print for a log database, made independently of it.

    logpeek_text.py <file.db2> system|event err|file

Reads the .db2 ring with struct: a 32-byte header of eight little-endian
words (header size, key size, data size, count, count limit, start slot,
flags, magic), then slots of a 4-byte key and the data words: {code, time}
for the system log, {channel + 1, type, time} for the event log.  Entries go
from the oldest (slot `start`) to the newest.

"err" prints what logpeek -p writes on the error stream (the count line and
every entry framed by 36 "="), "file" the content of the text file (three
lines and an empty line per entry).  Times are time.asctime of time.gmtime;
codes and types without a text are "Unknown(n)", n the 32-bit word as C's
%d shows it (signed).
"""
import struct
import sys
import time

SYSLOG = {
    0: "System Start", 1: "System Shutdown", 2: "Login(Admin)", 3: "Logout(Admin)",
    4: "Login(User)", 5: "Logout(User)", 8: "Setup Start (Local)", 9: "Setup End (Local)",
    10: "Setup (Remote)", 11: "Play Back Start", 12: "Play back End", 13: "Codec Recovery",
    16: "Time Change", 17: "Load Factory Default", 18: "System Upgrade", 19: "Disk Full",
    20: "Disk Fail", 21: "Power Failure Recovery", 22: "Backup Start", 23: "Backup End",
    24: "Backup Stop", 25: "Backup Fail", 26: "Backup Stop(Over Write)", 27: "HDD Erase",
    30: "USB HDD Erase", 31: "USB Memory Erase",
}
for ch in range(1, 17):
    SYSLOG[32 + ch] = "Record Start CH[%d]" % ch
    SYSLOG[48 + ch] = "Record End CH[%d]" % ch

EVENTS = {0: "Video Loss CH[%d]", 1: "Alarm Detection Sensor[%d]", 2: "Motion Detection CH[%d]"}


def unknown(word):
    return "Unknown(%d)" % (word - (1 << 32) if word >= 1 << 31 else word)


def entries(path, kind):
    raw = open(path, "rb").read()
    hsize, ksize, dsize, count, limit, start, _flags, _magic = struct.unpack_from("<8I", raw, 0)
    item = ksize + dsize
    for i in range(count):
        slot = (start + i) % limit if limit else i
        words = struct.unpack_from("<%dI" % (dsize // 4), raw, hsize + slot * item + ksize)
        if kind == "system":
            code, when = words
            text = SYSLOG.get(code) or unknown(code)
        else:
            number, typ, when = words
            text = EVENTS[typ] % number if typ in EVENTS else unknown(typ)
        yield text, when


def main(path, kind, mode):
    items = list(entries(path, kind))
    out = []
    if mode == "err":
        out.append("count ->> %d \n" % len(items))
    for n, (text, when) in enumerate(items, 1):
        lines = ["NO : \t%d\n" % n, "SYS LOG  : %s\n" % text,
                 "LOG TIME : %s\n" % time.asctime(time.gmtime(when))]
        if mode == "err":
            out += ["\n", "=" * 36 + "\n"] + lines + ["=" * 36 + "\n"]
        else:
            out += lines + ["\n"]
    sys.stdout.write("".join(out))


if __name__ == "__main__":
    main(*sys.argv[1:4])
