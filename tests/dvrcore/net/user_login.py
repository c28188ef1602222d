#!/usr/bin/env python3
"""One user-channel login, written from the documented message layout.

Usage: user_login.py <port> <ADMIN|USER> <password>

Sends AUTHENTICATE with "ID:<id>\\r\\nPW:<password>\\r\\n" to 127.0.0.1:<port>
(P+1) and prints the answer's word (SUCCESS, WRONG_PASSWORD, ...), or
"error <what>".  Every message is a 44-byte header, struct '<2sHI24sBB10s'
('SV', reserved, total length = 44 + body, command word, parameter byte,
reserved, content type), then the body.
"""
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


def main():
    port, ident, pw = int(sys.argv[1]), sys.argv[2].encode(), sys.argv[3].encode()
    body = b'ID:' + ident + b'\r\nPW:' + pw + b'\r\n\0'
    try:
        s = socket.create_connection(('127.0.0.1', port), timeout=10)
        s.sendall(HDR.pack(b'SV', 0, 44 + len(body), b'AUTHENTICATE', 0, 0, b'TEXT') + body)
        while True:
            head = read_exact(s, 44)
            total = HDR.unpack(head)[2]
            rest = read_exact(s, total - 44)
            if head[8:17] != b'HEARTBEAT':
                break
        s.close()
    except (OSError, EOFError) as e:
        print('error %s' % e)
        return
    if head[8:23] != b'AUTHENTICATE_OK':
        print('error %r' % head[8:32])
        return
    print(rest.split(b'\r\n')[0].decode(errors='replace'))


if __name__ == '__main__':
    main()
