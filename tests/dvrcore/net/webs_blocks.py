#!/usr/bin/env python3
"""The answer the web-server bridge must give to a get, built from the
bridge's block layouts and the recorder's text configuration.

    webs_blocks.py <dvr_conf.txt> <extras.json> <get code>

prints the 4096-byte answer (code + 1, block, zeros) as hex.  The values the
text form does not hold come from extras.json: "dst_rule" (the eight summer-
time words), "option0" (the first permission word), "version", "mac" (six
numbers), "video_std", "clock", "ip", "gateway", "netmask" (four octets
each), "disks" (a list of {"words": [4 numbers], "size": text}), "restart".
"""
import json
import struct
import sys

BUF = 4096


def load_conf(path):
    conf = {}
    with open(path, encoding='latin-1') as f:
        for line in f:
            line = line.rstrip('\n')
            if ' : ' in line:  # "%-25s : %s"
                k, v = line.split(' : ', 1)
                conf[k.strip()] = v
    return conf


class Block:
    def __init__(self, conf, extras):
        self.b = bytearray(BUF)
        self.conf = conf
        self.x = extras

    def word(self, off, v):
        struct.pack_into('<i', self.b, off, int(v))

    def key(self, off, k):
        self.word(off, int(self.conf[k], 0))

    def per_cam(self, off, fmt, n=16):
        for c in range(n):
            self.key(off + 4 * c, fmt % c)

    def text(self, off, width, s):
        raw = s.encode('latin-1')[:width - 1]
        self.b[off:off + len(raw)] = raw

    def passwd(self, off, width, s):
        raw = s.encode('latin-1')[:width - 1]
        if len(raw) < 8:
            raw = raw + b' ' * (8 - len(raw))
        self.b[off:off + len(raw)] = raw[:width - 1]

    def flags(self, off, mask, n):
        for b in range(n):
            self.word(off + 4 * b, (mask >> b) & 1)

    def octets(self, off, vals):
        for i, v in enumerate(vals):
            self.word(off + 4 * i, v)


def build(code, conf, x):
    k = Block(conf, x)
    c = conf
    if code == 2304:
        k.word(4, x['clock'])
        k.key(12, 'DATE_FORMAT')
        k.key(16, 'TIME_FORMAT')
        k.key(20, 'DST_ENABLE')
        for i, v in enumerate(x['dst_rule']):
            k.word(28 + 4 * i, v)
    elif code == 2307:
        names = ['SET_PASSWD'] + ['SET_USER%d_PASSWD' % i for i in range(1, 6)]
        for i, n in enumerate(names):
            k.passwd(4 + 9 * i, 9, c[n])
        k.word(68, x['option0'])
        for i in range(1, 6):
            k.key(68 + 4 * i, 'USER%d PASSWD OPTION' % i)
        k.key(92, 'PASSWD LOCK')
        k.key(96, 'REC_LOCK')
    elif code == 2310:
        k.text(4, 36, x['version'])
        k.text(40, 18, ':'.join('%02X' % v for v in x['mac']))
        k.word(60, x['video_std'])
    elif code == 2312:
        k.key(4, 'DISK_END_MODE')
        k.key(8, 'DISK_END_BEEP')
        disks = x.get('disks', [])[:4]
        k.word(12, len(disks))
        for i, d in enumerate(disks):
            e = 16 + 116 * i
            for j, v in enumerate(d['words']):
                k.word(e + 48 + 4 * j, v)
            k.text(e + 84, 32, d['size'])
    elif code == 2315:
        k.key(4, 'LANGUAGE')
    elif code == 2318:
        for i, n in enumerate(['REM_CONT_DEV', 'REM_CONT_ID', 'REM_CONT_BAUD', 'REM_CONT_PARI', 'REM_CONT_DATA',
                               'REM_CONT_STOP', 'REM_CONT_DUP', 'REMOCON_ONOFF', 'REMOCON_ID']):
            k.key(4 + 4 * i, n)
    elif code == 2321:
        k.per_cam(4, 'VIDEO_%02d')
        k.per_cam(68, 'AUDIO_%02d')
        for i in range(16):
            k.text(132 + 16 * i, 16, c['CAM_TITLE_%02d' % i])
        k.per_cam(388, 'AUTOSEQ_%02d')
    elif code == 2324:
        for i, n in enumerate(['PTZ_ID_%02d', 'PTZ_PROTOCOL_%02d', 'PTZ_BAUD_%02d', 'PTZ_PARITY_%02d',
                               'PTZ_DATA_%02d', 'PTZ_STOP_%02d']):
            k.per_cam(4 + 64 * i, n)
        k.key(388, 'PTZ_SERIAL')
    elif code == 2327:
        for i, n in enumerate(['EVENT_MONITORING', 'OSG_DATE', 'OSG_TIME', 'OSG_TITLE', 'OSG_STATUS', 'SPOT_OUT',
                               'EVENT_SPOT_OUT', 'MONITOR_OUT', 'PB_CHANNEL_POS', 'MULTI_CH_AUTOSEQ']):
            k.key(4 + 4 * i, n)
    elif code == 2330:
        k.word(4, x['video_std'])
        k.per_cam(8, 'REC_MODE_ONOFF_%02d')
        k.per_cam(72, 'REC_QUALITY_%02d')
        k.per_cam(136, 'REC_RATE_%02d')
        k.key(200, 'AUTO_DEL_ONOFF')
        k.key(204, 'AUTO_DEL_DATE')
        k.key(208, 'REC_SIZE')
        k.per_cam(212, 'VIDEO_%02d')
        k.key(276, 'ONLY_ONE_CHANNEL')
    elif code == 2333:
        k.word(4, x['video_std'])
        k.per_cam(8, 'EVENT_REC_QUALITY_%02d')
        k.per_cam(72, 'EVENT_REC_RATE_%02d')
        k.per_cam(136, 'EVENT_REC_PRE_%02d')
        k.per_cam(200, 'EVENT_REC_POST_%02d')
        k.key(264, 'REC_SIZE')
        k.per_cam(268, 'VIDEO_%02d')
        k.key(332, 'ONLY_ONE_CHANNEL')
    elif code == 2336:
        k.per_cam(4, 'ALARM_STATE_%02d')
        for s in range(16):
            k.flags(68 + 68 * s, int(c['ALARM_CAMS_%02d' % s], 0), 17)
            k.flags(1156 + 20 * s, int(c['ALARM_ALARM_OUT_%02d' % s], 0), 5)
        k.per_cam(1476, 'ALARM_BEEP_%02d')
    elif code == 2339:
        k.per_cam(4, 'MOTION_STATE_%02d')
        k.per_cam(68, 'MOTION_SENS_%02d')
        for s in range(16):
            k.flags(132 + 20 * s, int(c['MOTION_ALARM_OUT_%02d' % s], 0), 5)
        k.per_cam(452, 'MOTION_BEEP_%02d')
    elif code == 2342:
        k.per_cam(4, 'VIDEOLOSS_STATE_%02d')
        for s in range(16):
            k.flags(68 + 20 * s, int(c['VIDEOLOSS_ALARM_OUT_%02d' % s], 0), 5)
        k.per_cam(388, 'VIDEOLOSS_BEEP_%02d')
    elif code == 2345:
        k.passwd(4, 9, c['NET_ADMIN_PASSWD'])
        k.passwd(13, 9, c['NET_USER_PASSWD'])
    elif code == 2348:
        k.key(4, 'NET_BANDWIDTH')
        k.key(8, 'NET_MODE')
        k.octets(12, x['ip'])
        k.octets(28, x['gateway'])
        k.octets(44, x['netmask'])
        k.octets(60, [int(c['NET_DNS_%02d' % i]) for i in range(4)])
        k.text(76, 50, c['NET_ADSL_ID'])
        k.passwd(126, 41, c['NET_ADSL_PASSWD'])
        k.word(168, x.get('restart', 0))
    elif code == 2353:
        k.key(4, 'NET_CALL_ONOFF')
        k.octets(8, [int(c['NET_CALL_IP_%02d' % i]) for i in range(4)])
        k.key(24, 'NET_CALL_IPPORT')
        k.key(28, 'NET_CALL_RETRY')
    elif code == 2356:
        k.key(4, 'NET_MODE')
        for i, n in enumerate(['NET_TRANS_PROTOCOL', 'NET_TRANS_TCP_PORT', 'NET_TRANS_UDP_PORT',
                               'NET_TRANS_MULTICAST']):
            k.key(8 + 4 * i, n)
        k.octets(24, [int(c['NET_TRANS_MUL_IP_%02d' % i]) for i in range(4)])
        k.key(40, 'NET_TRANS_TTL')
        k.key(44, 'NET_TRANS_DDNS_SITE')
        k.text(48, 45, c['NET_TRANS_HOST'])
        k.text(93, 45, c['NET_TRANS_USER_NAME'])
        k.passwd(138, 45, c['NET_TRANS_USER_PASSWD'])
        k.word(184, x.get('restart', 0))
    elif code == 2359:
        k.per_cam(4, 'REC_QUALITY_%02d')
        k.per_cam(68, 'EVENT_REC_QUALITY_%02d')
        k.key(132, 'AUTO_DEL_ONOFF')
        k.key(136, 'AUTO_DEL_DATE')
    elif code == 2362:
        k.word(4, x['video_std'])
        k.key(8, 'REC_SIZE')
        k.per_cam(12, 'VIDEO_%02d')
        k.per_cam(76, 'REC_RATE_%02d')
        k.per_cam(140, 'EVENT_REC_RATE_%02d')
    else:
        raise SystemExit('no group %d' % code)
    k.word(0, code + 1)
    return bytes(k.b)


def main():
    conf = load_conf(sys.argv[1])
    with open(sys.argv[2]) as f:
        extras = json.load(f)
    sys.stdout.write(build(int(sys.argv[3]), conf, extras).hex())


if __name__ == '__main__':
    main()
