#!/usr/bin/env python3
"""A client of the recorder's settings bridge as the web server speaks it:
requests of 4096 bytes of little-endian words on a local stream socket, the
code first; N gets, N + 1 answers, N + 2 sets, 2351 ends the connection,
2352 answers a refused set.

    webs_client.py <socket> gets <dvr_conf.txt>   every get: "ok" or the first fault
    webs_client.py <socket> title <camera> <text> sets a camera title: the answer code
    webs_client.py <socket> lang <n>               sets the language: the answer code
    webs_client.py <socket> pieces                 a get in three pieces: "<code> once"
    webs_client.py <socket> gone                   a client that leaves, then a get: the code
    webs_client.py <socket> clock <time>           sets the clock: the answer code
"""
import os
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webs_blocks  # noqa: E402

BUF = 4096
GETS = [2304, 2307, 2310, 2312, 2315, 2318, 2321, 2324, 2327, 2330, 2333, 2336, 2339, 2342, 2345, 2348, 2353,
        2356, 2359, 2362]
# Bytes of a get that the text configuration does not hold (the clock, the
# board's version and MAC, the disks, the link's addresses): not compared.
LIVE = {2304: [(4, 8)], 2307: [(68, 72)], 2310: [(4, 64)], 2312: [(12, 480)], 2348: [(12, 60)]}


def connect(path):
    # The socket file appears at the bridge's bind, a moment before it
    # listens: a refusal then is tried again.
    for _ in range(300):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(30)
        try:
            s.connect(path)
            return s
        except ConnectionRefusedError:
            s.close()
            time.sleep(0.1)
    raise SystemExit('the bridge never listened on ' + path)


def request(code, body=b''):
    b = bytearray(BUF)
    struct.pack_into('<i', b, 0, code)
    b[4:4 + len(body)] = body
    return b


def read_answer(s):
    got = b''
    while len(got) < BUF:
        chunk = s.recv(BUF - len(got))
        if not chunk:
            raise SystemExit('connection closed after %d bytes' % len(got))
        got += chunk
    return bytearray(got)


def ask(s, b):
    s.sendall(bytes(b))
    return read_answer(s)


def code_of(b):
    return struct.unpack_from('<i', b, 0)[0]


def close(s):
    s.sendall(bytes(request(2351)))
    s.close()


def gets(path, conf_path):
    conf = webs_blocks.load_conf(conf_path)
    extras = {'dst_rule': [0] * 8, 'option0': 0, 'version': '', 'mac': [0] * 6, 'video_std': 0, 'clock': 0,
              'ip': [0] * 4, 'gateway': [0] * 4, 'netmask': [0] * 4, 'disks': []}
    s = connect(path)
    for code in GETS:
        a = ask(s, request(code))
        if code_of(a) != code + 1:
            return 'get %d answered %d' % (code, code_of(a))
        want = bytearray(webs_blocks.build(code, conf, extras))
        for lo, hi in LIVE.get(code, []):
            a[lo:hi] = want[lo:hi]
        if code == 2304:  # the summer-time rule words are not in the text form
            a[28:60] = want[28:60]
        if a != want:
            i = next(i for i in range(BUF) if a[i] != want[i])
            return 'get %d differs at byte %d' % (code, i)
    close(s)
    return 'ok'


def set_from_get(s, code):
    a = ask(s, request(code))
    struct.pack_into('<i', a, 0, code + 2)
    return a


def main():
    path, cmd = sys.argv[1], sys.argv[2]
    if cmd == 'gets':
        print(gets(path, sys.argv[3]))
    elif cmd == 'title':
        s = connect(path)
        b = set_from_get(s, 2321)
        cam, text = int(sys.argv[3]), sys.argv[4].encode()
        b[132 + 16 * cam:148 + 16 * cam] = text.ljust(16, b'\0')[:15] + b'\0'
        print(code_of(ask(s, b)))
        close(s)
    elif cmd == 'lang':
        s = connect(path)
        b = set_from_get(s, 2315)
        struct.pack_into('<i', b, 4, int(sys.argv[3]))
        print(code_of(ask(s, b)))
        close(s)
    elif cmd == 'pieces':
        s = connect(path)
        b = bytes(request(2315))
        for lo, hi in ((0, 1000), (1000, 4000), (4000, BUF)):
            s.sendall(b[lo:hi])
            time.sleep(0.2)
        a = read_answer(s)
        s.settimeout(1)
        try:
            extra = s.recv(1)
        except socket.timeout:
            extra = b''
        print('%d %s' % (code_of(a), 'once' if not extra else 'twice'))
        close(s)
    elif cmd == 'gone':
        s = connect(path)
        s.sendall(bytes(request(2310))[:10])
        s.close()
        s = connect(path)
        print(code_of(ask(s, request(2310))))
        close(s)
    elif cmd == 'clock':
        s = connect(path)
        b = set_from_get(s, 2304)
        struct.pack_into('<iI', b, 4, int(sys.argv[3]), 1)
        print(code_of(ask(s, b)))
        close(s)
    else:
        raise SystemExit('unknown command ' + cmd)


if __name__ == '__main__':
    main()
