#!/usr/bin/env python3
"""Writes the seed inputs of the first fuzz targets (db2, hour_index, sysconf,
storage_probe) and of play_packet, and the reproducers found so far, from their layouts as each
target's comment gives them.  Run from anywhere; it rewrites the files.  A new
target may keep hand-made or tool-made seeds instead."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, '..', 'dvrcore', 'core', 'conf', 'golden')


def put(target, folder, name, data):
    d = os.path.join(HERE, target, folder)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


def db2(words, items):
    """A .db2 file: header words, then the items' bytes."""
    return struct.pack('<8I', *words) + b''.join(items)


def hour_file(items):
    """A sorted growing hour index of (sec, usec, channel, accu, offset)."""
    body = [struct.pack('<2I4I', s, u, ch, acc, off & 0xFFFFFFFF, off >> 32) for s, u, ch, acc, off in items]
    return db2([32, 8, 16, len(items), 0, 0, 8, 0x12345678], body)


T0 = 1700002800

# --- db2: shape, [ring size], op count, ops, file bytes.
hour_items = [(T0 + i // 4, (i % 4) * 250000, i % 4, i * 100, i * 40000) for i in range(400)]
ops = b''
ops += bytes([0]) + struct.pack('<2I', T0 + 20, 500000)       # match forward
ops += bytes([1]) + struct.pack('<2I', T0 + 50, 0)            # match reverse
ops += bytes([7]) + struct.pack('<2I4I', T0 + 10, 1, 2, 3, 4, 5)  # put in the middle
ops += bytes([2 + 10 * 2])                                      # last
ops += bytes([4])                                               # delete
ops += bytes([3 + 10 * 1])                                      # other cursor: first
ops += bytes([8]) + struct.pack('<4I', 9, 9, 9, 9)              # update
put('db2', 'corpus', 'hour_index', bytes([0x25, 7]) + ops + hour_file(hour_items))
ring = [struct.pack('<I2I', 1000 + i, i % 70, 1700000000 + i) for i in range(2000)]
ring_ops = bytes([0]) + struct.pack('<I', 1500) + bytes([1]) + struct.pack('<I', 2100) + \
    bytes([7]) + struct.pack('<I2I', 5000, 1, 2) + bytes([2 + 10 * 4])
put('db2', 'corpus', 'log_ring', bytes([0x10]) + struct.pack('<H', 2000) + bytes([4]) + ring_ops +
    db2([32, 4, 8, 2000, 2000, 700, 0, 0x12345678], ring))
put('db2', 'corpus', 'new_file', bytes([0x25, 2]) + bytes([7]) + struct.pack('<2I4I', T0, 0, 0, 0, 0, 0) +
    bytes([7]) + struct.pack('<2I4I', T0 - 1, 0, 1, 0, 0, 0))
put('db2', 'corpus', 'cut_file', bytes([0x25, 1, 2 + 10 * 2]) + hour_file(hour_items)[:32 + 24 * 100 + 7])

# --- hour_index: file count, (hour, length, bytes) per file, then mask, sec,
# usec, direction, max, from, to (each u32 taken modulo its range).
def hour_input(files, mask, sec, usec, direction, mx, frm, to):
    out = bytes([len(files) - 1])
    for k, data in files:
        out += bytes([k]) + struct.pack('<H', len(data)) + data
    base = T0
    out += struct.pack('<I', mask)
    out += struct.pack('<I', sec - (base - 600))
    out += struct.pack('<I', usec)
    out += bytes([1 if direction == 'fwd' else 0])
    out += struct.pack('<I', mx - 1)
    out += struct.pack('<I', frm - (base - 4000))
    out += struct.pack('<I', to - frm)
    return out


h0 = hour_file([(T0 + 2 * i, 1000 * (i % 16), i % 16, i * 50, i * 9000) for i in range(600)])
h1 = hour_file([(T0 + 3600 + 3 * i, 0, i % 3, i, i) for i in range(300)] + [(T0 + 3600 + 900, 5, 0xFFFF, 0, 0)])
put('hour_index', 'corpus', 'two_hours_forward',
    hour_input([(0, h0), (1, h1)], 0xFFFF, T0 + 1190, 0, 'fwd', 64, T0, T0 + 3600))
put('hour_index', 'corpus', 'two_hours_backward',
    hour_input([(0, h0), (1, h1)], 0x0005, T0 + 3700, 999999, 'back', 10, T0 + 100, T0 + 7000))
# Items out of key order, one second far beyond the hour: the recorded-time
# estimate once gave channel 0 -2096040408 seconds.
damaged = hour_file([(1700006360, 0, 0, 0, 0), (3898933248, 0, 0, 0, 0), (1700006399, 0, 2, 0, 0)])
put('hour_index', 'repro', 'recorded_time_negative',
    hour_input([(0, damaged)], 0xF, T0, 0, 'fwd', 1, T0 - 4000, T0 + 4000))

# --- sysconf: mode byte, then a binary record or a text form.
with open(os.path.join(GOLDEN, 'default_sysconf.dat'), 'rb') as f:
    record = f.read()
with open(os.path.join(GOLDEN, 'default_dvr_conf.txt'), 'rb') as f:
    text = f.read()
put('sysconf', 'corpus', 'default_record', bytes([4]) + record)
put('sysconf', 'corpus', 'default_text', bytes([1]) + text)
put('sysconf', 'corpus', 'default_text_keep_network', bytes([3]) + text[:4000])
put('sysconf', 'corpus', 'short_record', bytes([2]) + record[:9000])

# --- storage_probe: selector, then the device's bytes (file systems) or the
# drive's answers.
def fat16():
    b = bytearray(1024)
    b[0:3] = b'\xeb\x3c\x90'
    struct.pack_into('<HBHBHHBHHHII', b, 11, 512, 4, 4, 2, 512, 0, 0xF8, 64, 32, 4, 0, 65536)
    b[38] = 0x29
    b[43:54] = b'F16 VOLUME '
    b[54:62] = b'FAT16   '
    b[510:512] = b'\x55\xaa'
    fat = bytearray(64 * 512)
    fat[0:4] = b'\xf8\xff\xff\xff'
    fat[4:8] = b'\xff\xff\x00\x00'
    return bytes(b) + bytes(3 * 512 - 512) + bytes(fat)


def fat32():
    b = bytearray(1024)
    b[0:3] = b'\xeb\x58\x90'
    struct.pack_into('<HBHBHHBHHHII', b, 11, 512, 8, 32, 2, 0, 0, 0xF8, 0, 32, 4, 0, 262144)
    struct.pack_into('<IHHIHH', b, 36, 256, 0, 0, 2, 1, 6)
    b[66] = 0x29
    b[71:82] = b'BACKUP32   '
    b[82:90] = b'FAT32   '
    b[510:512] = b'\x55\xaa'
    fsinfo = bytearray(512)
    struct.pack_into('<I', fsinfo, 0, 0x41615252)
    struct.pack_into('<II', fsinfo, 484, 0x61417272, 30000)
    struct.pack_into('<I', fsinfo, 508, 0xAA550000)
    return bytes(b[:512]) + bytes(fsinfo) + bytes(30 * 512)


def ext3():
    sb = bytearray(1024)
    struct.pack_into('<IIII', sb, 0, 6144, 24576, 1228, 20000)
    struct.pack_into('<I', sb, 24, 0)
    struct.pack_into('<HhH', sb, 52, 3, 20, 0xEF53)
    sb[120:136] = b'TORVALEDVR\0\0\0\0\0\0'
    return bytes(1024) + bytes(sb)


def dovrin():
    sb = bytearray(1024)
    struct.pack_into('<II', sb, 8, 1 << 20, 1 << 18)
    struct.pack_into('<I', sb, 24, 12)
    struct.pack_into('<HhH', sb, 84, 7, 30, 0x5805)
    sb[108:124] = b'DOVRIN-DISK\0\0\0\0\0'
    return bytes(sb)


put('storage_probe', 'corpus', 'fat16_partition', bytes([0]) + fat16())
put('storage_probe', 'corpus', 'fat32_whole', bytes([1]) + fat32())
put('storage_probe', 'corpus', 'ext3_partition', bytes([2]) + ext3())
put('storage_probe', 'corpus', 'ext3_whole', bytes([3]) + ext3())
put('storage_probe', 'corpus', 'dovrin_partition', bytes([4]) + dovrin())


def answer(data, error=0):
    return bytes([error]) + struct.pack('<H', len(data)) + data


inquiry = bytes([5, 0x80, 0, 0x32, 31, 0, 0, 0]) + b'TORVALE ' + b'DVD-RW DRIVE    ' + b'1.00'
config = struct.pack('>IHH', 12, 0, 0x0011)
disc_info = bytes([0, 32, 0x0E, 1, 1, 1, 1, 0, 0, 0, 0, 0]) + bytes(20)
track = bytes(16) + struct.pack('>I', 2295104) + bytes(12)
capacity = struct.pack('>II', 0, 2048)
put('storage_probe', 'corpus', 'dvd_blank',
    bytes([6, 0]) + answer(inquiry) + answer(config) + answer(disc_info) + answer(track) + answer(capacity))
written = bytes([0, 32, 0x0F, 1, 1, 1, 1, 0, 0, 0, 0, 0]) + bytes(20)
put('storage_probe', 'corpus', 'cd_written',
    bytes([7, 0]) + answer(inquiry) + answer(struct.pack('>IHH', 12, 0, 0x0009)) + answer(written) +
    answer(bytes(32)) + answer(struct.pack('>II', 300000, 2048)))
put('storage_probe', 'corpus', 'drive_empty', bytes([6, 4]))

# --- play_packet: name form, speed, channel mask, audio channel, index items
# (second after the base, usec, channel, offset), then the stream file.  The
# packets are stored as the recorder writes them: the codec's 32-byte header
# with each byte pair swapped, then the frame, padded to whole 32-byte units.
P0 = 1700002900


def av_packet(ch=0, audio=False, picture_type=1, length=2048, sec=P0, usec=1000, fill=True):
    length = max(length, 32)
    c = bytearray(32)
    c[0:3] = b'\x00\x00\x01'
    c[3] = (0xC0 if audio else 0xE0) + (ch & 15)
    c[6] = 0x81
    c[7] = 0x80 if audio else 0xC0
    c[8] = 5 if audio else 10
    pts = (sec * 90000 + usec * 9 // 100) & 0x1FFFFFFFF

    def stamp(at, tag, v):
        c[at] = tag | ((v >> 29) & 0x0E) | 1
        c[at + 1] = (v >> 22) & 0xFF
        c[at + 2] = ((v >> 14) & 0xFE) | 1
        c[at + 3] = (v >> 7) & 0xFF
        c[at + 4] = ((v << 1) & 0xFE) | 1
    stamp(9, 0x20 if audio else 0x30, pts)
    if not audio:
        stamp(14, 0x10, pts)
    c[25] = ((length >> 7) & 0xF0) | ((length >> 8) & 0x07)
    c[24] = (length >> 15) & 0x7F
    c[27] = 0x80 | ((sec >> 25) & 0x60) | (0 if audio else picture_type & 3)
    c[26] = length & 0xFF
    c[29] = (sec >> 15) & 0xFF
    c[28] = 0x80 | ((sec >> 23) & 0x7F)
    c[31] = sec & 0xFF
    c[30] = 0x80 | ((sec >> 8) & 0x7F)
    head = bytearray(32)
    for i in range(0, 32, 2):
        head[i], head[i + 1] = c[i + 1], c[i]
    if not fill:
        return bytes(head)
    body = bytes((ch * 16 + i) & 0xFF for i in range(32, length))
    data = bytes(head) + body
    return data + bytes(-len(data) % 32)


PLAY_END = bytes([0x00, 0x00, 0xB7, 0x01])


def play_input(stream, items, name=None, speed=0, mask=0xFFFF, audio=0):
    out = bytes([0]) if name is None else bytes([1]) + struct.pack('<H', len(name)) + name
    out += bytes([speed]) + struct.pack('<H', mask) + bytes([audio, len(items)])
    for sec, usec, ch, off in items:
        out += bytes([sec]) + struct.pack('<I', usec) + bytes([ch]) + struct.pack('<I', off)
    return out + stream


iframe = av_packet()
pframe = av_packet(picture_type=2, length=512, usec=40000)
good = iframe + av_packet(ch=0, audio=True, length=700, usec=2000) + pframe + PLAY_END
put('play_packet', 'corpus', 'good', play_input(good, [(0, 1000, 0, 0)]))
put('play_packet', 'corpus', 'name_dotdot', play_input(good, [(0, 1000, 0, 0)], name=b'../x'))
put('play_packet', 'corpus', 'audio_70000',
    play_input(iframe + av_packet(audio=True, length=70000) + bytes(64), [(0, 1000, 0, 0)]))
len8 = bytearray(av_packet(picture_type=2, length=512))
len8[24], len8[25], len8[27] = 0, 0, 8  # the stored length bytes
put('play_packet', 'corpus', 'length_8', play_input(iframe + bytes(len8), [(0, 1000, 0, 0)]))
gops = b''.join(av_packet(ch=c, sec=P0 + s, usec=1000 + c) for s in range(3) for c in range(2))
gop_items = [(s, 1000 + c, c, (s * 2 + c) * len(iframe)) for s in range(3) for c in range(2)][:3]
put('play_packet', 'corpus', 'iframes_fast', play_input(gops + PLAY_END, gop_items, speed=2, mask=0x3))
put('play_packet', 'corpus', 'iframes_backward', play_input(gops + PLAY_END, gop_items, speed=4, mask=0x1))
