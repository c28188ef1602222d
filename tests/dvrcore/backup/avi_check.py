#!/usr/bin/env python3
"""Independent reader of the AVI backup's files, written from the layout
description (little-endian RIFF; no pad byte after odd chunks, so the chunks
are found through the index, never by walking them).

    avi_check.py walk <file.avi>
    avi_check.py chunks <file.avi>
    avi_check.py frames <file.avi> <out.m4v>

walk    checks the layout and prints one line
          "ok streams <n> width <w> height <h> us <us per frame> frames <total>
           video <v> empty <e> audio <a> caption <c> vscale <s> vrate <r>
           cscale <s> crate <r>"
        or "error <text>":
          RIFF length = file length - 8, "AVI ", the header list of 296 (400
          with audio) bytes with "avih" 56, the video list of 116 bytes, the
          audio list of 96 (with 3 streams), the caption list of 96 with
          "txts" "draw", strf 4 and strn "TORVALE "; "LIST" movi right after
          the header list with its length reaching to "idx1"; 1 to 4 zero
          bytes before "idx1"; every index entry's offset (from the "movi"
          id) holding a chunk of that id and length; entries in file order
          without overlap; flags 0x10 for I-frames, audio and captions;
          total frames = video chunks; each video chunk followed by a caption.
chunks  one line per index entry: "<id> <flags> <offset> <length> <text>",
        the text of a caption chunk (without its NUL), else "-".
frames  writes the video chunks' data back to back (an elementary stream).
"""
import struct
import sys


class Bad(Exception):
    pass


def need(cond, text):
    if not cond:
        raise Bad(text)


def u32(d, at):
    return struct.unpack_from("<I", d, at)[0]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def parse(d):
    need(len(d) >= 12 and d[0:4] == b"RIFF" and d[8:12] == b"AVI ", "no RIFF AVI head")
    need(u32(d, 4) == len(d) - 8, "RIFF length %d, file %d" % (u32(d, 4), len(d)))
    need(d[12:16] == b"LIST" and d[20:24] == b"hdrl", "no header list at 12")
    hdrl_len = u32(d, 16)
    need(d[24:28] == b"avih" and u32(d, 28) == 56, "no avih")
    us, _, _, flags, total, _, streams, _, width, height = struct.unpack_from("<10I", d, 32)
    need(flags == 0x110, "avih flags %#x" % flags)
    need(streams in (2, 3), "streams %d" % streams)
    need(hdrl_len == (296 if streams == 2 else 400), "header list length %d" % hdrl_len)
    lists = []
    at = 88
    while at < 20 + hdrl_len:
        need(d[at:at + 4] == b"LIST" and d[at + 8:at + 12] == b"strl", "no stream list at %d" % at)
        n = u32(d, at + 4)
        need(d[at + 12:at + 16] == b"strh" and u32(d, at + 16) == 56, "no strh at %d" % at)
        lists.append((at, n))
        at += 8 + n
    need(at == 20 + hdrl_len, "stream lists end at %d" % at)
    kinds = [d[a + 20:a + 24] for a, _ in lists]
    need(kinds == ([b"vids", b"txts"] if streams == 2 else [b"vids", b"auds", b"txts"]), "stream kinds %r" % kinds)
    v_at, v_len = lists[0]
    need(v_len == 116 and d[v_at + 24:v_at + 28] == b"dx50", "video list")
    need(d[v_at + 76:v_at + 80] == b"strf" and u32(d, v_at + 80) == 40, "video strf")
    need(d[v_at + 100:v_at + 104] == b"DX50", "video compression")
    vscale, vrate = struct.unpack_from("<2I", d, v_at + 40)
    if streams == 3:
        a_at, a_len = lists[1]
        need(a_len == 96 and u32(d, a_at + 80) == 20, "audio list")
        tag, ch, rate, bps, align, bits, extra, spb = struct.unpack_from("<HHIIHHHH", d, a_at + 84)
        need((tag, ch, rate, bps, align, bits, extra, spb) == (0x11, 1, 8000, 4000, 2052, 4, 2, 4097), "audio format")
    c_at, c_len = lists[-1]
    need(c_len == 96 and d[c_at + 24:c_at + 28] == b"draw", "caption list")
    need(d[c_at + 76:c_at + 80] == b"strf" and u32(d, c_at + 80) == 4 and u32(d, c_at + 84) == 4, "caption strf")
    need(d[c_at + 88:c_at + 92] == b"strn" and u32(d, c_at + 92) == 7 and d[c_at + 96:c_at + 104] == b"TORVALE ",
         "caption strn")
    cscale, crate = struct.unpack_from("<2I", d, c_at + 40)
    movi = 20 + hdrl_len
    need(d[movi:movi + 4] == b"LIST" and d[movi + 8:movi + 12] == b"movi", "no movi list at %d" % movi)
    movi_end = movi + 8 + u32(d, movi + 4)
    need(d[movi_end:movi_end + 4] == b"idx1", "movi length does not reach idx1")
    n_idx = u32(d, movi_end + 4)
    need(n_idx % 16 == 0 and movi_end + 8 + n_idx == len(d), "idx1 length %d" % n_idx)
    entries = [struct.unpack_from("<4sIII", d, movi_end + 8 + 16 * i) for i in range(n_idx // 16)]
    ids = {"video": b"00dc", "audio": b"01wb", "caption": b"01dc" if streams == 2 else b"02dc"}
    expect = movi + 12
    out = []
    for i, (cid, flags, off, length) in enumerate(entries):
        pos = movi + 8 + off
        need(pos == expect, "entry %d at %d, expected %d" % (i, pos, expect))
        need(d[pos:pos + 4] == cid and u32(d, pos + 4) == length, "entry %d: no %r chunk at %d" % (i, cid, pos))
        need(cid in ids.values(), "entry %d: id %r" % (i, cid))
        data = d[pos + 8:pos + 8 + length]
        if cid == ids["video"]:
            key = length >= 5 and _is_ivop(data)
            need(flags == (0x10 if key else 0), "entry %d: video flags %#x" % (i, flags))
        else:
            need(flags == 0x10, "entry %d: flags %#x" % (i, flags))
        out.append((cid, flags, off, length, data))
        expect = pos + 8 + length
    pad = movi_end - expect
    need(1 <= pad <= 4 and d[expect:movi_end] == b"\0" * pad and movi_end % 4 == 0, "%d bytes before idx1" % pad)
    video = [e for e in out if e[0] == ids["video"]]
    for i, e in enumerate(out):
        if e[0] == ids["video"]:
            need(i + 1 < len(out) and out[i + 1][0] == ids["caption"], "video chunk %d without its caption" % i)
    need(total == len(video), "total frames %d, video chunks %d" % (total, len(video)))
    return {
        "streams": streams, "width": width, "height": height, "us": us, "frames": total,
        "video": len(video), "empty": sum(1 for e in video if e[3] == 0),
        "audio": sum(1 for e in out if e[0] == ids["audio"]),
        "caption": sum(1 for e in out if e[0] == ids["caption"]),
        "vscale": vscale, "vrate": vrate, "cscale": cscale, "crate": crate, "chunks": out, "ids": ids,
    }


def _is_ivop(data):
    # The first VOP header of the chunk: coding type 0 (I).
    i = data.find(b"\x00\x00\x01\xb6")
    return i >= 0 and i + 4 < len(data) and data[i + 4] >> 6 == 0


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    mode = argv[1]
    try:
        info = parse(read(argv[2]))
    except (Bad, struct.error) as e:
        print("error %s" % e)
        return 1
    if mode == "walk":
        keys = ["streams", "width", "height", "us", "frames", "video", "empty", "audio", "caption", "vscale",
                "vrate", "cscale", "crate"]
        print("ok " + " ".join("%s %d" % (k, info[k]) for k in keys))
    elif mode == "chunks":
        for cid, flags, off, length, data in info["chunks"]:
            text = data.rstrip(b"\0").decode("latin-1") if cid == info["ids"]["caption"] else "-"
            print("%s %#x %d %d %s" % (cid.decode(), flags, off, length, text))
    elif mode == "frames":
        with open(argv[3], "wb") as f:
            for cid, _, _, _, data in info["chunks"]:
                if cid == info["ids"]["video"]:
                    f.write(data)
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
