#!/usr/bin/env python3
"""An administrator's PTZ request over RTSP, written from the documented
forms.

Usage: ptz_request_client.py <P> <admin pw> <channel> <ptzparam>

Logs in as ADMIN on the user channel (127.0.0.1:<P+1>; 44-byte headers
'<2sHI24sBB10s': 'SV', reserved, total length, command word, parameter
byte, reserved, content type; text bodies end in NUL), asks DESCRIBE there
for the authority token ("authority:<token>\\r\\n"), describes
rtsp://127.0.0.1:<P>/live.<channel, 3 digits> with that token as the
Authorization and sends SET_PARAMETER with the body "x\\r\\nptzparam:
<ptzparam>\\r\\n" (the parameter is the body's second line).  The user
channel stays open until the answer came.  Prints "ok" or what went wrong.
"""
import re
import socket
import struct
import sys

HDR = struct.Struct('<2sHI24sBB10s')


def read_exact(s, n):
    buf = b''
    while len(buf) < n:
        chunk = s.recv(n - len(buf))
        if not chunk:
            raise EOFError('closed')
        buf += chunk
    return buf


def send_text(s, command, body):
    s.sendall(HDR.pack(b'SV', 0, 44 + len(body), command, 0, 0, b'TEXT') + body)


def read_msg(s):
    """The next message that is not a heartbeat: (command, body)."""
    while True:
        head = read_exact(s, 44)
        total = HDR.unpack(head)[2]
        body = read_exact(s, total - 44)
        command = HDR.unpack(head)[3].rstrip(b'\0')
        if command != b'HEARTBEAT':
            return command, body


def rtsp(s, method, url, headers, body=''):
    lines = ['%s %s RTSP/1.0' % (method, url), 'CSeq: 1'] + headers
    if body:
        lines.append('Content-Length: %d' % len(body))
    s.sendall(('\r\n'.join(lines) + '\r\n\r\n' + body).encode())
    answer = b''
    while b'\r\n\r\n' not in answer:
        chunk = s.recv(4096)
        if not chunk:
            raise EOFError('RTSP connection closed')
        answer += chunk
    head, rest = answer.split(b'\r\n\r\n', 1)
    m = re.search(rb'Content-Length: *(\d+)', head)
    length = int(m.group(1)) if m else 0
    while len(rest) < length:
        rest += s.recv(4096)
    return head.decode(errors='replace'), rest.decode(errors='replace')


def main():
    port, pw, channel, param = int(sys.argv[1]), sys.argv[2].encode(), int(sys.argv[3]), sys.argv[4]
    try:
        user = socket.create_connection(('127.0.0.1', port + 1), timeout=20)
        send_text(user, b'AUTHENTICATE', b'ID:ADMIN\r\nPW:' + pw + b'\r\n\0')
        command, body = read_msg(user)
        if not command.startswith(b'AUTHENTICATE_OK') or not body.startswith(b'SUCCESS'):
            print('login: %r %r' % (command, body))
            return
        send_text(user, b'DESCRIBE', b'\0')
        while True:
            command, body = read_msg(user)
            if command.startswith(b'DESCRIBE_OK'):
                break
        m = re.search(rb'authority:([0-9-]+)\r\n', body)
        if not m:
            print('no authority token in %r' % body)
            return
        url = 'rtsp://127.0.0.1:%d/live.%03d' % (port, channel)
        r = socket.create_connection(('127.0.0.1', port), timeout=20)
        head, _ = rtsp(r, 'DESCRIBE', url, ['Accept: application/sdp', 'Authorization: ' + m.group(1).decode()])
        if ' 200 ' not in head.split('\r\n')[0]:
            print('DESCRIBE: %r' % head)
            return
        head, _ = rtsp(r, 'SET_PARAMETER', url, [], 'x\r\nptzparam: %s\r\n' % param)
        if ' 200 ' not in head.split('\r\n')[0]:
            print('SET_PARAMETER: %r' % head)
            return
        r.close()
        user.close()
    except (OSError, EOFError) as e:
        print('error %s' % e)
        return
    print('ok')


if __name__ == '__main__':
    main()
