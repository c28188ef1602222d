#!/usr/bin/env python3
"""The user channel's queries, written from their documented forms, against a
recorder that recorded cameras 1 and 2 (record key) from <on> to <off>.

Usage: user_search_client.py <port> <admin pw> <user pw> <on> <off> <system log>

<on> and <off> are seconds since 1970 of the board's clock (its zone is UTC);
<system log> the host path of the system log database.  Speaks the dialect of
user_client.py (the 44-byte header '<2sHI24sBB10s'); BINARY records are
decoded by search_records.py.  Prints "ok" or what went wrong.
"""
import calendar
import os
import re
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from user_client import HDR, Client, login, text  # noqa: E402
import search_records  # noqa: E402

problems = []
ON = 0


def check(cond, what):
    if not cond:
        problems.append(what)


def fields(m):
    """(command, parameter byte, content type, body) of a raw message."""
    _, _, total, command, param, _, ctype = HDR.unpack(m[:44])
    return command.rstrip(b'\0'), param, ctype.rstrip(b'\0'), m[44:total]


def read_answer(c, want, timeout=10):
    """The next message with command `want`; others (pushes) are kept."""
    end = time.time() + timeout
    while time.time() < end:
        m = c.read(timeout=max(0.1, end - time.time()))
        if fields(m)[0] == want:
            return m
        c.pushed.append(m)
    raise TimeoutError(want)


def log_codes(path):
    """Codes of the system log's live entries, oldest first (the database:
    a 32-byte header of eight little-endian words, then slots of a 4-byte key
    and 8 bytes {code, time})."""
    raw = open(path, 'rb').read()
    hsize, ksize, dsize, count, limit, start, _, _ = struct.unpack_from('<8I', raw, 0)
    codes = []
    for i in range(count):
        slot = (start + i) % limit if limit else i
        codes.append(struct.unpack_from('<I', raw, hsize + slot * (ksize + dsize) + ksize)[0])
    return codes


def describe_lines(body):
    check(body.endswith(b'\r\n\0'), 'DESCRIBE_OK body ends in CR LF NUL')
    return body[:-1].decode('latin-1').split('\r\n')[:-1]


def check_describe(lines, level, ptz_all_zero):
    keys = [l.split(':', 1)[0] for l in lines]
    check(keys == ['encoder_number', 'version', 'authority', 'unicast', 'time', 'video', 'audio', 'ptz', 'cameraname',
                   'ddns', 'mac', 'model_name', 'protocol_version'], 'DESCRIBE_OK lines %r' % keys)
    d = dict(l.split(':', 1) for l in lines)
    check(d.get('encoder_number') == '16', 'encoder_number %r' % d.get('encoder_number'))
    m = re.fullmatch(r'(\d{10})-(\d\d)-(\d\d)', d.get('authority', ''))
    check(m is not None and int(m.group(2)) == level, 'authority %r' % d.get('authority'))
    if m:
        index = int(m.group(3)) - 1
        lo, hi = (int(x) for x in d['unicast'].split('=')[1].split('-'))
        check(hi - lo == 15 and (lo - 16 * (index + 1)) > 0, 'unicast ports %r of index %d' % (d['unicast'], index))
    check(ON - 3600 < int(d.get('time', '0')) < ON + 86400, 'time %r' % d.get('time'))
    check(d.get('video') == '1100000000000000', 'video %r' % d.get('video'))
    check(d.get('audio') == '0' * 16, 'TCP mode: audio %r' % d.get('audio'))
    check((d.get('ptz') == '0' * 16) or not ptz_all_zero, 'ptz %r' % d.get('ptz'))
    check(len(d.get('cameraname', '')) > 0 and d['cameraname'].count('\x07') == 16, 'cameraname %r' % d.get('cameraname'))
    check(d.get('ddns') == 'torvale', 'ddns %r' % d.get('ddns'))
    check(re.fullmatch(r'([0-9A-F]{2}-){5}[0-9A-F]{2}', d.get('mac', '')) is not None, 'mac %r' % d.get('mac'))
    check(d.get('model_name', '').startswith('ZRK-738'), 'model_name %r' % d.get('model_name'))
    check(d.get('protocol_version') == 'V1.0', 'protocol_version %r' % d.get('protocol_version'))


def binary_answer(c):
    """The records of one BINARY answer, its messages' (parameter, total)."""
    records, parts = b'', []
    while True:
        command, param, ctype, body = fields(read_answer(c, b'GETPARAMETER_OK'))
        check(ctype == b'BINARY', 'BINARY answer typed %r' % ctype)
        parts.append((param, 44 + len(body)))
        records += body
        if param == 0:
            return search_records.decode(records), parts


def main():
    port = int(sys.argv[1])
    admin_pw, user_pw = sys.argv[2].encode(), sys.argv[3].encode()
    global ON
    on, off = int(sys.argv[4]), int(sys.argv[5])
    ON = on
    syslog = sys.argv[6]
    day = time.gmtime(on)

    a, u = Client(port), Client(port)
    a.pushed, u.pushed = [], []
    a.send(login(b'ADMIN', admin_pw))
    check(fields(a.read())[3] == b'SUCCESS\r\n\0', 'admin login')
    u.send(login(b'USER', user_pw))
    check(fields(u.read())[3] == b'SUCCESS\r\n\0', 'user login')
    before = [c for c in log_codes(syslog) if 2 <= c <= 5]

    # DESCRIBE of both levels; each hears of the other's login.
    a.send(text(b'DESCRIBE', b''))
    _, _, ctype, body = fields(read_answer(a, b'DESCRIBE_OK'))
    check(ctype == b'TEXT', 'DESCRIBE_OK typed %r' % ctype)
    check_describe(describe_lines(body), 1, False)
    check(fields(read_answer(u, b'SYSTEMLOG'))[3] == b'Login(Admin)\0', 'the user hears of the admin')
    u.send(text(b'DESCRIBE', b''))
    check_describe(describe_lines(fields(read_answer(u, b'DESCRIBE_OK'))[3]), 2, True)
    check(fields(read_answer(a, b'SYSTEMLOG'))[3] == b'Login(User)\0', 'the admin hears of the user')
    after = [c for c in log_codes(syslog) if 2 <= c <= 5]
    check(after[len(before):] == [2, 4], 'system log logins %r after %r' % (after, before))

    # Month and day in one request: TEXT, then BINARY, in line order.
    a.send(text(b'GETPARAMETER', b'search_month_param:year_%04d,month_%02d\r\nsearch_day_param:year_%04d,month_%02d,'
                b'day_%02d\r\n' % (day.tm_year, day.tm_mon, day.tm_year, day.tm_mon, day.tm_mday)))
    command, param, ctype, body = fields(read_answer(a, b'GETPARAMETER_OK'))
    check(ctype == b'TEXT', 'month map first, as TEXT (%r)' % ctype)
    want_map = ''.join('1' if d == day.tm_mday else '0' for d in range(1, 33))
    check(body == b'search_month_param:year_%04d,month_%02d\r\nday:%s\r\n\0' % (day.tm_year, day.tm_mon,
                                                                                want_map.encode()),
          'month map %r' % body)
    periods, parts = binary_answer(a)
    check(parts[-1][0] == 0 and all(p == i + 1 for i, (p, _) in enumerate(parts[:-1])), 'parts %r' % parts)
    chans = [r['channel'] for r in periods]
    check(chans == sorted(chans) and set(chans) == {0, 1}, 'channels %r' % chans)
    for ch in (0, 1):
        mine = [r for r in periods if r['channel'] == ch]
        check(all(r['mode'] == 1 for r in mine), 'channel %d modes %r' % (ch, [r['mode'] for r in mine]))
        secs = lambda h, m, s: calendar.timegm((day.tm_year, day.tm_mon, day.tm_mday, h, m, s))
        if not mine:
            continue
        first = secs(mine[0]['hour'], mine[0]['minute'], mine[0]['second'])
        last = secs(mine[-1]['end_hour'], mine[-1]['end_minute'], mine[-1]['end_second'])
        check(on <= first <= on + 30, 'channel %d starts at %d, the key at %d' % (ch, first, on))
        check(off - 10 <= last <= off + 30, 'channel %d ends at %d, the key at %d' % (ch, last, off))
        for p, q in zip(mine, mine[1:]):
            check(secs(q['hour'], q['minute'], q['second']) - secs(p['end_hour'], p['end_minute'], p['end_second'])
                  <= 2, 'channel %d: a gap between %r and %r' % (ch, p, q))

    # February's map ends in at least three '0'; a day without recordings is
    # one 44-byte message.
    a.send(text(b'GETPARAMETER', b'search_month_param:year_%04d,month_02\r\n' % day.tm_year))
    body = fields(read_answer(a, b'GETPARAMETER_OK'))[3]
    check(body.endswith(b'000\r\n\0') and len(body) == len(b'search_month_param:year_2024,month_02\r\nday:') + 32 + 3,
          'February %r' % body)
    empty = time.gmtime(on - 86400)
    a.send(text(b'GETPARAMETER', b'search_day_param:year_%04d,month_%02d,day_%02d\r\n' % (empty.tm_year, empty.tm_mon,
                                                                                            empty.tm_mday)))
    periods, parts = binary_answer(a)
    check(periods == [] and parts == [(0, 44)], 'the day before: %r %r' % (periods, parts))

    # TEARDOWN: 44 bytes, then the end of the stream.
    u.send(text(b'TEARDOWN', b''))
    m = read_answer(u, b'TEARDOWN_OK')
    check(m == HDR.pack(b'SV', 0, 44, b'TEARDOWN_OK', 0, 0, b'TEXT'), 'TEARDOWN_OK %r' % m)
    check(u.closed(), 'the session stays after TEARDOWN')
    a.close()
    print('ok' if not problems else '\n'.join(problems))


if __name__ == '__main__':
    main()
