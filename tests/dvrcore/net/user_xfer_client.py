#!/usr/bin/env python3
"""File transfer over the user channel, written from its documented forms:
the 260-byte description {size '<I', name of 256 bytes}, the TRANSINFO and
TRANSIMAGE commands, the raw file bytes after the image command.

Usage: user_xfer_client.py <port> <admin pw> <user pw> <sandbox root> <phase>

phases:
  upload   a 20 MB package in odd-sized writes, a name that leaves the upload
           folder, and a USER's image command;
  import0  the export fetched and compared with dvr_conf.txt, then imported
           with a camera title and NET_TRANS_TCP_PORT changed, without the
           network settings (parameter byte 0);
  import1  the same with parameter byte 1 (network settings too);
  package <file>  uploads a file under its own name, "Completed" expected.
Speaks the dialect of user_client.py; prints "ok" or what went wrong.
"""
import gzip
import hashlib
import io
import os
import re
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from user_client import HDR, Client, login, msg, text  # noqa: E402

PACKAGE = b'zrk-738x-pkg_V1.30_070502.tgz'
problems = []


def check(cond, what):
    if not cond:
        problems.append(what)


def info(size, name):
    return struct.pack('<I', size) + name.ljust(256, b'\0')


def fields(m):
    _, _, total, command, param, _, ctype = HDR.unpack(m[:44])
    return command.rstrip(b'\0'), ctype.rstrip(b'\0'), m[44:total]


def empty_answer(command):
    return HDR.pack(b'SV', 0, 44, command, 0, 0, b'TEXT')


def word_answer(command, word):
    return HDR.pack(b'SV', 0, 44 + len(word) + 1, command, 0, 0, b'TEXT') + word + b'\0'


def eventually(pred, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if pred():
            return True
        time.sleep(0.05)
    return pred()


def read_file(path):
    try:
        with open(path, 'rb') as f:
            return f.read()
    except OSError:
        return None


def admin(port, pw):
    c = Client(port)
    c.send(login(b'ADMIN', pw))
    check(fields(c.read())[2] == b'SUCCESS\r\n\0', 'admin login')
    return c


def make_package(size):
    """A gzip tar holding one file of random bytes (a package the recorder
    stages, which leaves the uploaded file in place)."""
    raw = io.BytesIO()
    import tarfile
    with tarfile.open(fileobj=raw, mode='w', format=tarfile.GNU_FORMAT) as t:
        i = tarfile.TarInfo('payload.bin')
        i.size = size
        t.addfile(i, io.BytesIO(os.urandom(size)))
    return gzip.compress(raw.getvalue(), compresslevel=1)


def upload_file(port, admin_pw, path):
    with open(path, 'rb') as f:
        data = f.read()
    a = admin(port, admin_pw)
    a.send(msg(b'UPLOAD_TRANSINFO', info(len(data), os.path.basename(path).encode()), b'BINARY'))
    check(a.read() == empty_answer(b'UPLOAD_TRANSINFO_OK'), 'UPLOAD_TRANSINFO_OK')
    a.send(msg(b'UPLOAD_TRANSIMAGE', b'', b'BINARY') + data)
    got = a.read(timeout=60)
    check(got == word_answer(b'UPLOAD_TRANSIMAGE_OK', b'Completed'), 'upload answer %r' % got)
    a.close()


def upload(port, admin_pw, user_pw, root):
    # Refused uploads first: a staged package restarts the recorder.
    # A name that would leave the upload folder: read, dropped, "Failed".
    b = admin(port, admin_pw)
    b.send(msg(b'UPLOAD_TRANSINFO', info(1000, b'../../root/x.tgz'), b'BINARY'))
    check(b.read() == empty_answer(b'UPLOAD_TRANSINFO_OK'), 'UPLOAD_TRANSINFO_OK for ../../root/x.tgz')
    b.send(msg(b'UPLOAD_TRANSIMAGE', b'', b'BINARY') + b'x' * 1000)
    got = b.read(timeout=30)
    check(got == word_answer(b'UPLOAD_TRANSIMAGE_OK', b'Failed'), 'answer to ../../root/x.tgz %r' % got)
    for p in ('root/x.tgz', 'mnt/x.tgz', 'mnt/hda1/x.tgz', 'mnt/hda1/upload/x.tgz'):
        check(not os.path.exists(os.path.join(root, p)), '%s was written' % p)
    b.send(text(b'DESCRIBE', b''))
    m = b.read()
    check(fields(m)[0] == b'DESCRIBE_OK', 'the session after a refused name: %r' % m[:60])

    # A user's image command: no answer, no transfer; heartbeats go on.
    u = Client(port)
    u.send(login(b'USER', user_pw))
    check(fields(u.read())[2] == b'SUCCESS\r\n\0', 'user login')
    u.send(msg(b'UPLOAD_TRANSINFO', info(5, PACKAGE), b'BINARY'))
    check(u.read() == empty_answer(b'UPLOAD_TRANSINFO_OK'), 'a user announces')
    u.send(msg(b'UPLOAD_TRANSIMAGE', b'', b'BINARY'))
    heard = u.silent(1.0)
    check(heard is True, "a user's UPLOAD_TRANSIMAGE was answered: %r" % (heard if heard is True else heard[:80]))
    hb = u.read(timeout=20, heartbeats=True)
    check(fields(hb)[0] == b'HEARTBEAT', 'no heartbeat after the refused image: %r' % hb[:60])
    b.close()
    u.close()

    # A 20 MB package in odd-sized writes.
    data = make_package(20 * 1024 * 1024)
    a = admin(port, admin_pw)
    a.send(msg(b'UPLOAD_TRANSINFO', info(len(data), PACKAGE), b'BINARY'))
    check(a.read() == empty_answer(b'UPLOAD_TRANSINFO_OK'), 'UPLOAD_TRANSINFO_OK')
    a.send(msg(b'UPLOAD_TRANSIMAGE', b'', b'BINARY'))
    sizes, at, k = [1, 7, 4093, 16385, 65521, 3, 131071, 999], 0, 0
    while at < len(data):
        n = sizes[k % len(sizes)]
        a.send(data[at:at + n])
        at += n
        k += 1
    got = a.read(timeout=60)
    check(got == word_answer(b'UPLOAD_TRANSIMAGE_OK', b'Completed'), 'upload answer %r' % got)
    # The upgrade the upload asks for closes the session; how soon, in the
    # machine's time, is up to how busy the machine is.
    check(a.closed(timeout=60), 'the session was not closed after the answer')
    stored = read_file(os.path.join(root, 'mnt/hda1/upload', PACKAGE.decode()))
    check(stored is not None and hashlib.sha256(stored).digest() == hashlib.sha256(data).digest(),
          'the stored package differs from the one sent')
    client_port = a.s.getsockname()[1]
    line = '"network upgrade from 127.0.0.1:%d, /mnt/hda1/upload/%s"' % (client_port, PACKAGE.decode())
    log = os.path.join(root, 'mnt/hda1/log/network.log')
    check(eventually(lambda: (read_file(log) or b'').decode('latin-1').rstrip('\n').endswith(line), 5),
          'network.log ends %r' % (read_file(log) or b'')[-200:])
    a.close()


def export_text(port, admin_pw, root):
    a = admin(port, admin_pw)
    a.send(msg(b'EXPORT_TRANSINFO', b'', b''))
    m = a.read()
    command, ctype, body = fields(m)
    check(command == b'EXPORT_TRANSINFO_OK' and ctype == b'BINARY' and len(m) == 304, 'EXPORT_TRANSINFO_OK %r' % m[:60])
    size = struct.unpack('<I', body[:4])[0]
    check(body[4:] == b'/mnt/hda1/net_export.dat'.ljust(256, b'\0'), 'export path %r' % body[4:40])
    a.send(msg(b'EXPORT_TRANSIMAGE', b'', b'BINARY'))
    exported = a.read_exact(size, 10)
    conf = read_file(os.path.join(root, 'mnt/hda1/etc/dvr_conf.txt')) or b''
    want = b''.join(l for l in conf.splitlines(keepends=True) if not l.startswith(b'NET_'))
    check(exported.startswith(b'CONF_VER=0.1\nMODEL=ZRK-738x\n'), 'export header %r' % exported[:40])
    check(exported.split(b'\n', 2)[2] == want, 'the export is not dvr_conf.txt without its NET_ lines')
    check(eventually(lambda: not os.path.exists(os.path.join(root, 'mnt/hda1/net_export.dat')), 5),
          'net_export.dat stays')
    return a, exported


def set_line(textb, key, value):
    line = b'%-25s : %s\n' % (key, value)
    pattern = re.compile(rb'^' + re.escape(key) + rb' *:.*\n', re.M)
    return pattern.sub(line, textb) if pattern.search(textb) else textb + line


def conf_value(root, key):
    conf = (read_file(os.path.join(root, 'mnt/hda1/etc/dvr_conf.txt')) or b'').decode('latin-1')
    m = re.search(r'^' + re.escape(key) + r' *: ?(.*)$', conf, re.M)
    return m.group(1) if m else None


def import_phase(port, admin_pw, root, flag):
    a, exported = export_text(port, admin_pw, root)
    title = b'Gate%d' % flag
    new_port = port - 1 + 10
    changed = set_line(set_line(exported, b'CAM_TITLE_00', title), b'NET_TRANS_TCP_PORT', b'%d' % new_port)
    a.send(msg(b'IMPORT_TRANSINFO', info(len(changed), b'conf.dat'), b'BINARY'))
    check(a.read() == empty_answer(b'IMPORT_TRANSINFO_OK'), 'IMPORT_TRANSINFO_OK')
    a.send(msg(b'IMPORT_TRANSIMAGE', b'', b'', param=flag) + changed)
    got = a.read(timeout=30)
    check(got == word_answer(b'IMPORT_TRANSIMAGE_OK', b'Completed'), 'import answer %r' % got)
    want_port = str(new_port if flag else port - 1)
    check(eventually(lambda: conf_value(root, 'CAM_TITLE_00') == title.decode() and
                     conf_value(root, 'NET_TRANS_TCP_PORT') == want_port, 5),
          'dvr_conf.txt: title %r, port %r (want %r, %r)' % (conf_value(root, 'CAM_TITLE_00'),
                                                            conf_value(root, 'NET_TRANS_TCP_PORT'), title, want_port))
    a.close()


def main():
    port = int(sys.argv[1])
    admin_pw, user_pw = sys.argv[2].encode(), sys.argv[3].encode()
    root, phase = sys.argv[4], sys.argv[5]
    if phase == 'upload':
        upload(port, admin_pw, user_pw, root)
    elif phase == 'package':
        upload_file(port, admin_pw, sys.argv[6])
    else:
        import_phase(port, admin_pw, root, 1 if phase == 'import1' else 0)
    print('ok' if not problems else '\n'.join(problems))


if __name__ == '__main__':
    main()
