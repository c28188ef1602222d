#!/usr/bin/env python3
"""What recordings cut by power failures lost, for the whole-program tests.

    rec_powercut_check.py <stream file> <tap file> <cut offset> [<tap> <cut>]...

Each pair describes one run of the recorder that was killed: the board's
codec-tap file of that run (every record the codec driver took, see
rec_stream_check.py) and the stream offset at which the next run resumed
(where the inspection after the cut put the end code).  Run i's packets are
the stream's packets from the previous run's cut offset up to its own.  For
every camera the presentation time of the newest complete video packet the
driver took is compared with that of the newest video packet the stream kept
from the run.  Prints one line per run:
    cut <i> loss <s> bound <s> rate <bytes/s> gop <s>
where loss is the largest difference over the cameras (seconds of 90 kHz
time) and bound is 1 s plus the time one 512 KiB write buffer takes to fill
at the tapped byte rate plus the longest group of pictures (I-frame to
I-frame) of a camera in any run; or "error <text>".
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rec_stream_check import packets, swap_pairs, tap_packets  # noqa: E402


def pts(pes):
    p = pes[9:14]
    return ((p[0] >> 1) & 7) << 30 | p[1] << 22 | (p[2] >> 1) << 15 | p[3] << 7 | p[4] >> 1


def main(argv):
    stream = open(argv[1], "rb").read()
    pk, _, err = packets(stream)
    if err:
        print("error %s" % err)
        return
    prev = 0
    pairs = argv[2:]
    # The group of pictures: the longest I-frame interval of a camera in any
    # run (a short run may not hold two I-frames of one camera).
    gop = 0.0
    for i in range(0, len(pairs), 2):
        iframes = {}
        for t in (swap_pairs(t) for t in tap_packets(pairs[i])):
            if 0xE0 <= t[3] <= 0xEF and t[27] & 3 == 1:
                iframes.setdefault(t[3] & 15, []).append(pts(t))
        for s in iframes.values():
            for a, b in zip(s, s[1:]):
                gop = max(gop, (b - a) / 90000.0)
    for i in range(0, len(pairs), 2):
        run = i // 2
        tapped = [swap_pairs(t) for t in tap_packets(pairs[i])]
        cut = int(pairs[i + 1])
        video = [t for t in tapped if 0xE0 <= t[3] <= 0xEF]
        if len(video) < 2:
            print("error run %d: nothing tapped" % run)
            return
        stamps = [pts(t) for t in tapped]
        span = (max(stamps) - min(stamps)) / 90000.0
        rate = sum(len(t) for t in tapped) / span if span > 0 else 0
        last_tap = {}
        for t in video:
            last_tap[t[3] & 15] = pts(t)
        kept = {}
        for off, ch, kind, raw in pk:
            if prev <= off < cut and kind == "v":
                kept[ch] = pts(swap_pairs(raw))
        loss, worst = 0.0, ""
        for ch, t in last_tap.items():
            k = kept.get(ch)
            lost = span if k is None else (t - k) / 90000.0
            if lost > loss:
                loss, worst = lost, "camera %d%s" % (ch + 1, " kept nothing" if k is None else "")
        bound = 1.0 + (524288.0 / rate if rate else 0) + gop
        print("cut %d loss %.3f bound %.3f rate %d gop %.3f span %.3f %s" % (run, loss, bound, rate, gop, span, worst))
        prev = cut


if __name__ == "__main__":
    main(sys.argv)
