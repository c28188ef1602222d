#!/usr/bin/env python3
"""Many viewers of one camera at once, and one that stalls.

Usage: rtsp_many.py PORT PASSWORD CHANNEL UDP_VIEWERS TCP_VIEWERS FRAMES
A viewer over TCP that never reads (the stalled one) is set up first; then
the others (rtsp_client.Viewer) receive until each has FRAMES whole video
frames.  Checks: no viewer misses a sequence number; over the time all of
them were watching, every viewer received the same frames (time stamps); and
the server closes the stalled viewer's RTP connection.  Prints "ok" or
"FAIL: ...".
"""
import select
import sys
import time

from rtsp_client import Viewer, fail


def main():
    port, password, channel = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    n_udp, n_tcp, want = int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
    stalled = Viewer(port, password, channel, "tcp", tcp_rcvbuf=4096)
    viewers = [Viewer(port, password, channel, "udp") for _ in range(n_udp)]
    viewers += [Viewer(port, password, channel, "tcp") for _ in range(n_tcp)]
    by_fd = {}
    poller = select.poll()
    for v in viewers:
        v.sock().setblocking(False)
        by_fd[v.sock().fileno()] = v
        poller.register(v.sock(), select.POLLIN)
    end = time.monotonic() + 150
    while any(v.frames.frames < want for v in viewers):
        if time.monotonic() > end:
            fail("frames in time: %s" % [v.frames.frames for v in viewers])
        for fd, _ev in poller.poll(1000):
            v = by_fd[fd]
            try:
                while True:
                    v.receive()
            except BlockingIOError:
                pass
    for k, v in enumerate(viewers):
        if v.frames.gaps:
            fail("viewer %d (%s) missed %d packets" % (k, v.mode, v.frames.gaps))
    # Every viewer saw the same frames while all were watching.
    first = max(v.frames.stamps[0] for v in viewers)
    last = min(v.frames.stamps[-1] for v in viewers)
    if last <= first:
        fail("no time all viewers watched")
    common = None
    for k, v in enumerate(viewers):
        seen = [t for t in v.frames.stamps if first <= t <= last]
        if common is None:
            common = seen
        elif seen != common:
            fail("viewer %d (%s) got %d frames of the common time, viewer 0 %d" % (k, v.mode, len(seen), len(common)))
    if len(common) < 10:
        fail("only %d frames in the common time" % len(common))
    # The stalled viewer's RTP connection is closed by the server.
    p = select.poll()
    p.register(stalled.tcp, select.POLLRDHUP | select.POLLHUP | select.POLLERR)
    end = time.monotonic() + 120
    while not p.poll(500):
        if time.monotonic() > end:
            fail("the stalled viewer is still served")
    for v in viewers:
        v.sock().setblocking(True)
        v.teardown()
    print("ok")


main()
