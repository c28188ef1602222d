#!/usr/bin/env python3
"""Writes seed inputs of the user_channel target (logged-in commands and the
six transfer commands) and of the file_transfer target, from the input
layouts their comments give and the user channel's 44-byte header
('<2sHI24sBB10s').  Run from anywhere; it rewrites its own files only."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
HDR = struct.Struct('<2sHI24sBB10s')


def put(target, name, data):
    d = os.path.join(HERE, target, 'corpus')
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


def msg(command, body=b'', ctype=b'TEXT', param=0):
    return HDR.pack(b'SV', 0, 44 + len(body), command, param, 0, ctype) + body


def text(command, t, ctype=b'TEXT'):
    return msg(command, t + b'\0', ctype)


def info(size, name):
    return struct.pack('<I', size) + name.ljust(256, b'\0')[:256]


def chunk(b):
    return struct.pack('<H', len(b)) + b


def records(*pairs):
    """{client byte, chunk} records of the user_channel target."""
    return b''.join(bytes([c]) + chunk(b) for c, b in pairs)


# --- user_channel: byte 0 = clients - 1 | 4 (logged in), 16-bit periods, seed.
LOGGED = lambda clients, periods: bytes([(clients - 1) | 4]) + struct.pack('<HI', periods, 7)
put('user_channel', 'describe_teardown', LOGGED(2, 0) + records(
    (0, text(b'DESCRIBE', b'')), (1, text(b'DESCRIBE', b'x')), (1, text(b'TEARDOWN', b''))))
put('user_channel', 'playsearch', LOGGED(1, 0) + records(
    (0, text(b'PLAYSEARCH', b'play_mode:+1.0\r\nplay_time:20231114T221320\r\nplay_channel:1111000000000000\r\n'
                            b'bandwidth:1000000\r\n')),
    (0, text(b'PAUSESEARCH', b'')),
    (0, text(b'PLAYSEARCH', b'use_timeline:none\r\nplay_time:20231114 221320\r\nplay_channel:1\r\n'))))
put('user_channel', 'getparameter', LOGGED(2, 2000) + records(
    (0, text(b'GETPARAMETER', b'search_month_param:year_2023,month_11\r\n'
                              b'search_day_param:year_2023,month_11,day_14\r\n'
                              b'search_calendar_param:channel=1100000000000000,time=202311\r\n'
                              b'search_record_param:channel=1100000000000000,time=20231114T100000Z-20231114T110000Z\r\n'
                              b'search_day_param:year_2024,month_02,day_29\r\n')),
    (1, text(b'GETPARAMETER', b'search_month_param:year_2024,month_02\r\n'))))
put('user_channel', 'transfers', LOGGED(1, 0) + records(
    (0, msg(b'UPLOAD_TRANSINFO', info(5, b'zrk-738x-pkg_V1.30_070502.tgz'), b'BINARY')),
    (0, msg(b'UPLOAD_TRANSIMAGE', b'', b'BINARY') + b'12345'),
    (0, msg(b'IMPORT_TRANSINFO', info(3, b'conf.dat'), b'BINARY')),
    (0, msg(b'IMPORT_TRANSIMAGE', b'', b'', 1) + b'abc'),
    (0, msg(b'EXPORT_TRANSINFO', b'', b'')),
    (0, msg(b'EXPORT_TRANSIMAGE', b'', b'BINARY'))))
put('user_channel', 'transfer_names', LOGGED(1, 0) + records(
    (0, msg(b'UPLOAD_TRANSINFO', info(4, b'../../root/x.tgz'), b'BINARY')),
    (0, msg(b'UPLOAD_TRANSIMAGE', b'', b'BINARY') + b'abcd' + text(b'DESCRIBE', b'')),
    (0, msg(b'UPLOAD_TRANSINFO', info(9, b'a' * 256), b'BINARY')),
    (0, msg(b'UPLOAD_TRANSIMAGE', b'', b'BINARY') + b'short')))

# --- file_transfer: {operation, fields} records.
def op(n, payload=b''):
    return bytes([n]) + payload


put('file_transfer', 'upload_package', op(0, struct.pack('<I', 1000) + chunk(b'zrk-738x-pkg_V1.30_070502.tgz')) +
    op(2) + op(6, chunk(b'P' * 1000)))
put('file_transfer', 'upload_short', op(0, struct.pack('<I', 5000) + chunk(b'zrk-738x-pkg_V1.31.tgz')) +
    op(2) + op(6, chunk(b'P' * 1200)))
put('file_transfer', 'upload_then_command', op(0, struct.pack('<I', 10) + chunk(b'notes.txt')) + op(2) +
    op(6, chunk(b'0123456789' + msg(b'EXPORT_TRANSINFO'))) + op(5))
put('file_transfer', 'names', op(0, struct.pack('<I', 3) + chunk(b'../x')) + op(2) + op(6, chunk(b'abc')) +
    op(0, struct.pack('<I', 3) + chunk(b'/etc/x')) + op(2) + op(6, chunk(b'abc')) +
    op(0, struct.pack('<I', 3) + chunk(b'a/b')) + op(2) + op(6, chunk(b'abc')) +
    op(0, struct.pack('<I', 3) + chunk(b'\x01x')) + op(2) + op(6, chunk(b'abc')) +
    op(0, struct.pack('<I', 3) + chunk(b'z' * 256)) + op(2) + op(6, chunk(b'abc')))
put('file_transfer', 'import', op(1, struct.pack('<I', 40) + chunk(b'conf.dat')) + op(3, b'\x01') +
    op(6, chunk(b'CONF_VER=0.1\nMODEL=ZRK-738x\nLANGUAGE : 1\n'[:40])))
put('file_transfer', 'export', op(4) + op(5) + op(5) + op(4) + op(1, struct.pack('<I', 1) + chunk(b'x')) + op(5))
put('file_transfer', 'odd_infos', op(7, b'\x03' + chunk(b'\x10' * 259)) + op(7, b'\x00' + chunk(b'\x10' * 260)) +
    op(7, b'\x02' + chunk(b'\xff' * 261)) + op(2) + op(3, b'\x00'))
