#!/usr/bin/env python3
"""Model of the recorded-seconds estimate of an hour index, written from the
description of the estimate (30-second steps), not from the code.

  record_time_model.py MASK FROM TO HOUR < items

The items, one a line "<seconds> <microseconds> <channel>", in the file's
order (key order; equal keys in the order they were added).  Prints the
answer (0 or -1) and then the 16 sums on one line.

Rules beyond the description's words, as the recorder's estimate keeps them
(the description's own walk counts a channel's seconds twice and can answer
more seconds than the hour has):
- a walk that reaches either end of the file ends there (the cursor stays
  on the item it stands on), not the estimate;
- a channel's first item of a new window is never one before its last item
  of the window before;
- only items inside the range count; no channel gets more than the range;
- searches take the first item at or after their key.
"""
import sys

WINDOW = 30


def estimate(items, mask, start, end, hour):
    n = len(items)
    if n == 0:
        return -1, [0] * 16
    mask &= 0xFFFF
    f_sec, l_sec, l_usec = items[0][0], items[-1][0], items[-1][1]
    s0 = start if start > hour and start > f_sec else f_sec
    e = end if end < hour + 3600 and end < l_sec else l_sec
    if s0 > e or mask == 0:
        return 0, [0] * 16
    s = s0
    first, last, prev, sums = [0] * 16, [0] * 16, [0] * 16, [0] * 16
    seen = set()

    def channel(i):
        return items[i][2] & 0xFF

    def unseen():
        return any((mask >> c) & 1 and c not in seen for c in range(16))

    def note(tab, i):
        c = channel(i)
        if c >= 16 or not (mask >> c) & 1 or c in seen:
            return
        if items[i][0] < s0 or items[i][0] > e:
            return
        tab[c] = items[i][0]
        seen.add(c)

    def search(t, usec=0):
        for i, (sec, us, _) in enumerate(items):
            if (sec, us) >= (t, usec):
                return i
        return None

    def add(hi, lo):
        for c in range(16):
            if (mask >> c) & 1 and hi[c] and lo[c] and hi[c] > lo[c]:
                sums[c] += hi[c] - lo[c]

    def result(rc):
        cap = e - s0
        return rc, [min(v, cap) for v in sums]

    pos = search(s)
    if pos is None:
        return -1, [0] * 16
    note(first, pos)
    while unseen() and pos + 1 < n:
        pos += 1
        if items[pos][0] > e or items[pos][0] > s + WINDOW:
            break
        note(first, pos)
    while s + WINDOW < e:
        s += WINDOW
        pos = search(s)
        if pos is None:
            return result(-1)
        if items[pos][0] > e:
            return result(0)
        if items[pos][0] > s + WINDOW:
            continue
        seen = set()
        note(last, pos)
        while unseen() and pos > 0:
            pos -= 1
            if items[pos][0] <= s - WINDOW:
                break
            note(last, pos)
        add(last, first)
        prev = [last[c] if (mask >> c) & 1 else 0 for c in range(16)]
        first, last = [0] * 16, [0] * 16
        seen = set()
        while unseen() and pos + 1 < n:
            pos += 1
            if items[pos][0] > s + WINDOW or items[pos][0] > e:
                break
            c = channel(pos)
            if c < 16 and items[pos][0] < prev[c]:
                continue
            note(first, pos)
        add(first, prev)
    pos = search(e, l_usec)
    if pos is not None and items[pos][0] <= e + 2:
        seen = set()
        note(last, pos)
        while unseen() and pos > 0:
            pos -= 1
            if items[pos][0] < s:
                break
            note(last, pos)
        add(last, first)
    return result(0)


def main():
    mask, start, end, hour = (int(a, 0) for a in sys.argv[1:5])
    items = [tuple(int(w) for w in line.split()) for line in sys.stdin if line.strip()]
    rc, sums = estimate(items, mask, start, end, hour)
    print(rc)
    print(" ".join(str(v) for v in sums))


if __name__ == "__main__":
    main()
