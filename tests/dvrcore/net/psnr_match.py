#!/usr/bin/env python3
"""Which camera's simulated clip a received MPEG-4 stream shows.

Usage: psnr_match.py ES MEDIA_DIR
Decodes the first picture of ES (an MPEG-4 Part 2 elementary stream) with
ffmpeg, and the I pictures of every camera's clips of the same size in
MEDIA_DIR (camNN_<std>_<size>_*.m4v), all scaled to 88x60 grey; prints the
camera (1-16) whose best PSNR against the received picture is highest, then
that PSNR and the best of the other cameras, e.g. "3 48.1 14.2".
"""
import glob
import math
import os
import subprocess
import sys

W, H = 88, 60
SIZES = {(352, 240): "ntsc_cif", (720, 240): "ntsc_half", (720, 480): "ntsc_d1",
         (352, 288): "pal_cif", (720, 288): "pal_half", (720, 576): "pal_d1"}


def frames(source, first_only):
    """Pictures of `source` (a file, or "concat:a|b|..."): the first one, or
    every I picture."""
    args = ["ffmpeg", "-nostdin", "-v", "error", "-f", "m4v", "-i", source]
    if first_only:
        args += ["-frames:v", "1", "-vf", "scale=%d:%d,format=gray" % (W, H)]
    else:
        args += ["-fps_mode", "passthrough", "-vf", "select=eq(pict_type\\,I),scale=%d:%d,format=gray" % (W, H)]
    raw = subprocess.run(args + ["-f", "rawvideo", "-"], stdout=subprocess.PIPE, check=True).stdout
    n = W * H
    return [raw[k:k + n] for k in range(0, len(raw) - n + 1, n)]


def i_pictures(path):
    """I pictures (VOPs of coding type 0) in an elementary stream."""
    data = open(path, "rb").read()
    count, at = 0, data.find(b"\x00\x00\x01\xb6")
    while at >= 0 and at + 4 < len(data):
        if data[at + 4] >> 6 == 0:
            count += 1
        at = data.find(b"\x00\x00\x01\xb6", at + 4)
    return count


def psnr(a, b):
    mse = sum((x - y) * (x - y) for x, y in zip(a, b)) / len(a)
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


def main():
    es, media = sys.argv[1], sys.argv[2]
    probe = subprocess.run(["ffprobe", "-v", "error", "-f", "m4v", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height", "-of", "csv=p=0", es],
                           stdout=subprocess.PIPE, check=True).stdout.decode().strip().split("\n")[0]
    w, h = (int(v) for v in probe.split(","))
    size = SIZES.get((w, h))
    if not size:
        print("FAIL: picture size %dx%d" % (w, h))
        return
    got = frames(es, True)
    if not got:
        print("FAIL: nothing decoded")
        return
    # Every clip in one decoder run (each begins with its own headers).
    clips = sorted(glob.glob(os.path.join(media, "cam[01][0-9]_%s_*.m4v" % size)))
    pictures = frames("concat:" + "|".join(clips), False) if clips else []
    if len(pictures) != sum(i_pictures(c) for c in clips):
        print("FAIL: %d I pictures decoded from %d clips" % (len(pictures), len(clips)))
        return
    best = {}
    at = 0
    for clip in clips:
        cam = int(os.path.basename(clip)[3:5])
        n = i_pictures(clip)
        for f in pictures[at:at + n]:
            best[cam] = max(best.get(cam, 0.0), psnr(got[0], f))
        at += n
    if not best:
        print("FAIL: no clips of size %s in %s" % (size, media))
        return
    cam = max(best, key=best.get)
    others = max([v for c, v in best.items() if c != cam] or [0.0])
    print("%d %.1f %.1f" % (cam + 1, best[cam], others))


main()
