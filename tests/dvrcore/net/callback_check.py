#!/usr/bin/env python3
"""Receives the recorder's call-back datagrams and checks them byte for byte.

Usage: callback_check.py <port-file> <count> <expect-file>

Binds a UDP socket on 127.0.0.1 (a free port, written to <port-file>),
receives <count> datagrams (20 s each at most), then waits 1.5 s for any
further one.  Only then it reads <expect-file> (waiting up to 30 s for it), a
JSON object
  {"ip": "a.b.c.d", "port": P, "password": "...",
   "datagrams": [{"now": t, "text": "..."} or {"now": t, "event": "...", "event_time": t}, ...]}
and builds each expected datagram from the documented call-back layout:
  ip:<ip>\\r\\nport:<P>-<P+3>\\r\\nid:USER\\r\\npassword:<password>\\r\\n
  time:<ctime(now)>\\r\\nmessage:<message>\\r\\n  followed by one NUL byte,
where ctime() is C's form (local time, ending in a line feed) and an event's
message is <event>\\n<ctime(event_time)>\\n.  Prints "ok" or what differed.
"""
import json
import os
import socket
import sys
import time


def c_ctime(t):
    # C's ctime: "Www Mmm dd hh:mm:ss yyyy\n" in local time, the day padded
    # with a blank (Python's asctime has the same form, without the line feed).
    return time.asctime(time.localtime(t)) + "\n"


def expected(conf, d):
    if "event" in d:
        message = d["event"] + "\n" + c_ctime(d["event_time"]) + "\n"
    else:
        message = d["text"]
    text = "ip:%s\r\nport:%d-%d\r\nid:USER\r\npassword:%s\r\ntime:%s\r\nmessage:%s\r\n" % (
        conf["ip"], conf["port"], conf["port"] + 3, conf["password"], c_ctime(d["now"]), message)
    return text.encode("ascii") + b"\0"


def main():
    port_file, count, expect_file = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    with open(port_file + ".tmp", "w") as f:
        f.write("%d\n" % s.getsockname()[1])
    os.rename(port_file + ".tmp", port_file)
    got = []
    s.settimeout(20)
    try:
        while len(got) < count:
            got.append(s.recv(65536))
        s.settimeout(1.5)
        while True:
            got.append(s.recv(65536))
    except socket.timeout:
        pass
    # The sender writes the expectation once it has sent everything.
    for _ in range(300):
        if os.path.exists(expect_file):
            break
        time.sleep(0.1)
    with open(expect_file) as f:
        conf = json.load(f)
    want = [expected(conf, d) for d in conf["datagrams"]]
    problems = []
    if len(got) != len(want):
        problems.append("%d datagrams, %d expected" % (len(got), len(want)))
    for k, (g, w) in enumerate(zip(got, want)):
        if g != w:
            problems.append("datagram %d:\n  got  %r\n  want %r" % (k, g, w))
    print("ok" if not problems else "\n".join(problems))


if __name__ == "__main__":
    main()
