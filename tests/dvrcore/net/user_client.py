#!/usr/bin/env python3
"""A user-channel client written from the documented message layout.

Usage: user_client.py <port> <admin password> <user password>

Every message is a 44-byte header, struct '<2sHI24sBB10s' ('SV', reserved,
total length = 44 + body, command word, parameter byte, reserved, content
type), then the body; the recorder's text bodies end in CR LF and carry their
terminating NUL.  Drives the recorder on 127.0.0.1:<port> (P+1) through the
logins, the one-admin rule, the refusals and the heartbeat, and prints "ok"
or what went wrong.
"""
import re
import socket
import struct
import sys
import time

HDR = struct.Struct('<2sHI24sBB10s')
assert HDR.size == 44


def msg(command, body=b'', ctype=b'TEXT', total=None, param=0):
    if total is None:
        total = 44 + len(body)
    return HDR.pack(b'SV', 0, total, command, param, 0, ctype) + body


def login(ident, pw):
    return msg(b'AUTHENTICATE', b'ID:' + ident + b'\r\nPW:' + pw + b'\r\n\0')


def text(command, t, ctype=b'TEXT'):
    body = t + b'\0'
    return HDR.pack(b'SV', 0, 44 + len(body), command, 0, 0, ctype) + body


class Client:
    def __init__(self, port):
        self.s = socket.create_connection(('127.0.0.1', port), timeout=10)

    def send(self, data):
        self.s.sendall(data)

    def read_exact(self, n, timeout):
        self.s.settimeout(timeout)
        buf = b''
        while len(buf) < n:
            chunk = self.s.recv(n - len(buf))
            if not chunk:
                raise EOFError('closed')
            buf += chunk
        return buf

    def read(self, timeout=5, heartbeats=False):
        """The raw bytes of one message; heartbeats (sent to every
        connection about every 10 s) are passed over unless asked for."""
        while True:
            head = self.read_exact(44, timeout)
            total = HDR.unpack(head)[2]
            m = head + self.read_exact(total - 44, timeout)
            if heartbeats or m[8:17] != b'HEARTBEAT':
                return m

    def silent(self, seconds=0.5):
        """True when nothing but heartbeats arrives within the time; else
        'closed' or the first message that is not a heartbeat."""
        end = time.time() + seconds
        while True:
            left = end - time.time()
            if left <= 0:
                return True
            self.s.settimeout(left)
            try:
                data = self.s.recv(1, socket.MSG_PEEK)
            except socket.timeout:
                return True
            if not data:
                return 'closed'
            m = self.read(heartbeats=True)
            if m[8:17] != b'HEARTBEAT':
                return m

    def closed(self, timeout=5):
        self.s.settimeout(timeout)
        try:
            while True:
                if not self.s.recv(4096):
                    return True
        except (socket.timeout, OSError) as e:
            return isinstance(e, ConnectionResetError)

    def close(self):
        self.s.close()


problems = []


def check(cond, what):
    if not cond:
        problems.append(what)


def main():
    port = int(sys.argv[1])
    admin_pw = sys.argv[2].encode()
    user_pw = sys.argv[3].encode()
    auth_ok = lambda word: text(b'AUTHENTICATE_OK', word + b'\r\n')

    # Logins: answers byte-exact.
    a = Client(port)
    for ident, pw, word in [(b'ADMIN', b'x' + admin_pw, b'WRONG_PASSWORD'), (b'USER', admin_pw + b'9', b'WRONG_PASSWORD'),
                            (b'OPERATOR', user_pw, b'WRONG_ID')]:
        a.send(login(ident, pw))
        got = a.read()
        check(got == auth_ok(word), 'login %r/%r: %r' % (ident, pw, got))
    a.send(text(b'AUTHENTICATE', b'ID:ADMIN\r\n'))
    got = a.read()
    check(got == auth_ok(b'ACCESS_DENIED'), 'one line: %r' % got)
    # Nothing before a login succeeded: no answer, the session stays.
    a.send(text(b'DESCRIBE', b'CHANNEL:1\r\n'))
    a.send(text(b'GETPARAMETER', b'x\r\n'))
    check(a.silent() is True, 'a command before the login was answered')
    # Garbage and headers that cannot be are dropped.
    a.send(b'\x00garbage garbage garbage garbage garbage garbage garbage')
    a.send(msg(b'AUTHENTICATE', total=20))
    check(a.silent() is True, 'garbage was answered')
    a.send(login(b'ADMIN', admin_pw))
    got = a.read()
    check(got == auth_ok(b'SUCCESS'), 'admin login: %r' % got)

    # A login sent one byte every 50 ms is answered once whole.
    u = Client(port)
    data = login(b'USER', user_pw)
    for i in range(len(data)):
        u.send(data[i:i + 1])
        time.sleep(0.05)
    got = u.read()
    check(got == auth_ok(b'SUCCESS'), 'trickled login: %r' % got)

    # The fourth client is refused.
    b = Client(port)
    c = Client(port)
    got = c.read()
    check(got == text(b'SYSTEMLOG', b'Access Denied(limit over)'), 'refusal: %r' % got)
    check(c.closed(), 'the refused client stays connected')
    c.close()

    # A second admin: ACCESS_CONFLICTED once, then it takes over.
    b.send(login(b'ADMIN', admin_pw))
    got = b.read()
    check(got == auth_ok(b'ACCESS_CONFLICTED'), 'conflict: %r' % got)
    b.send(login(b'ADMIN', admin_pw))
    got = b.read()
    check(got == auth_ok(b'SUCCESS'), 'takeover: %r' % got)
    got = a.read()
    check(got == text(b'SYSTEMLOG', b'Network Change', ctype=b''), 'replaced admin: %r' % got)
    check(a.closed(), 'the replaced admin stays connected')
    a.close()
    # The user hears of the admin's logout.
    got = u.read()
    check(got == text(b'SYSTEMLOG', b'Logout(Admin)'), 'logout push: %r' % got)

    # Totals that cannot be held close the connection.
    for total in (15405, 0xFFFFFFFF):
        d = Client(port)
        d.send(msg(b'AUTHENTICATE', total=total))
        check(d.closed(), 'total %d left the connection open' % total)
        d.close()
        got = u.read()
        check(got == text(b'SYSTEMLOG', b'Logout(User)'), 'logout push after total %d: %r' % (total, got))

    # The heartbeat comes about every 10 s of the board's time (which it
    # carries) to each client.
    seen = []
    end = time.time() + 120
    while len(seen) < 2 and time.time() < end:
        m = u.read(timeout=120, heartbeats=True)
        if m[8:17] == b'HEARTBEAT':
            body = m[44:]
            ok = m[34:38] == b'TEXT' and re.fullmatch(rb'time:\d+\r\n\0', body) is not None
            check(ok, 'heartbeat: %r' % m)
            if not ok:
                break
            seen.append(int(body[5:-3]))
    check(len(seen) == 2 and 7 <= seen[1] - seen[0] <= 14, 'heartbeats at board times %r' % seen)
    u.close()
    b.close()
    print('ok' if not problems else '\n'.join(problems))


if __name__ == '__main__':
    main()
