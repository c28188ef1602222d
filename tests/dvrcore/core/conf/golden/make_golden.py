#!/usr/bin/env python3
"""Builds the golden factory-default configuration record (default_sysconf.dat)
and its text form (default_dvr_conf.txt) straight from the record's
description: byte offsets, factory values and the text keys in file order.
It shares no code with the recorder, so the tests compare two independent
readings of the same description.  Run it from this folder to regenerate.
"""
import struct

SIZE = 15500
rec = bytearray(SIZE)


def w(off, v):
    struct.pack_into("<i", rec, off, v)


def u(off, v):
    struct.pack_into("<I", rec, off, v)


def t(off, width, s):
    b = s.encode("latin-1")
    assert len(b) < width
    rec[off:off + width] = b + b"\0" * (width - len(b))


def ip(off, a):
    for k, v in enumerate(a):
        w(off + 4 * k, v)


# m_system
w(0, 0); w(4, 0); w(8, 0); w(12, 0)
u(16, 0x00010100); u(20, 0x000C1F17)
w(24, 2); w(28, 9); w(32, 4); w(36, 4); w(40, 0); w(44, 0); w(48, 1); w(52, 1)
for k in range(6):
    t(56 + 9 * k, 9, "7085")
w(144, 1)              # passwd_lock
w(224, 4); w(232, 1)   # remote control baud 9600, 8 data bits
w(244, 1)              # remocon_onoff
w(252, 1)              # disk_end_mode: overwrite
w(260, 1)              # usb_export_import
# m_camera
for i in range(16):
    t(268 + 28 * i, 16, "CAM %02d" % (i + 1))
    w(284 + 28 * i, 1); w(288 + 28 * i, 0); w(292 + 28 * i, 2)
    w(716 + 24 * i, i); w(720 + 24 * i, 0); w(724 + 24 * i, 4); w(728 + 24 * i, 0)
    w(732 + 24 * i, 1); w(736 + 24 * i, 0)
    w(1104 + 12 * i, 50); w(1108 + 12 * i, 50); w(1112 + 12 * i, 50)
# m_monitoring: eve_dur 0, osg 1 x4, spot 0, spot_eve 0, monitor 0, pb 0, multi 2, one 0
for k, v in enumerate([0, 1, 1, 1, 1, 0, 0, 0, 0, 2, 0]):
    w(1296 + 4 * k, v)
# m_record
for i in range(16):
    w(1340 + 12 * i, 1); w(1344 + 12 * i, 2); w(1348 + 12 * i, 2)
w(1532, 2); w(1536, 0); w(1540, 99)
# m_event
for i in range(16):
    w(1544 + 16 * i, 2); w(1548 + 16 * i, 2); w(1552 + 16 * i, 0); w(1556 + 16 * i, 5)
    w(1800 + 16 * i, 0); u(1804 + 16 * i, 1 << i); w(1808 + 16 * i, 0); w(1812 + 16 * i, 3)
    w(2056 + 96 * i, 0)
    rec[2060 + 96 * i:2060 + 96 * i + 80] = bytes([0xF8, 0xFF, 0xFE, 0x3F]) * 20
    w(2140 + 96 * i, 2); w(2144 + 96 * i, 0); w(2148 + 96 * i, 3)
    w(3592 + 12 * i, 0); w(3596 + 12 * i, 0); w(3600 + 12 * i, 3)
# schedules
rec[3784:3784 + 3072] = b"\x02" * 3072
rec[7648:7648 + 960] = b"\x02" * 960
# m_network
w(9400, 0); w(9404, 1)
t(9408, 9, "7085"); t(9417, 9, "7085")
ip(9428, [192, 168, 1, 200]); ip(9444, [192, 168, 1, 1]); ip(9460, [255, 255, 255, 0]); ip(9476, [8, 8, 8, 8])
t(9492, 50, "ID"); t(9542, 50, "quillmot")
w(9592, 1); w(9596, 554); w(9600, 8000); w(9604, 0); ip(9608, [224, 126, 63, 1]); w(9624, 5); w(9628, 0)
w(9768, 0); ip(9772, [192, 168, 1, 10]); w(9788, 7900); w(9792, 5)
# m_live_order
for k in range(16):
    w(9796 + 4 * k, k)
for k in range(18):
    w(9860 + 4 * k, k if k < 16 else 255)
for k in range(16):
    w(9932 + 4 * k, k)
for base, n in [(9996, 6), (10020, 7), (10048, 8), (10080, 10), (10120, 13), (10172, 2)]:
    for k in range(n):
        w(base + 4 * k, k)

open("default_sysconf.dat", "wb").write(rec)

# Text form, keys in file order.
lines = []


def num(key, off):
    lines.append("%-25s : %d" % (key, struct.unpack_from("<i", rec, off)[0]))


def txt(key, off, width):
    lines.append("%-25s : %s" % (key, rec[off:off + width].split(b"\0", 1)[0].decode("latin-1")))


for k, key in enumerate(["DATE_FORMAT", "TIME_FORMAT", "LANGUAGE", "DST_ENABLE", "DST_START", "DST_END"]):
    num(key, 4 * k)
txt("SET_PASSWD", 56, 9)
for k in range(1, 6):
    txt("SET_USER%d_PASSWD" % k, 56 + 9 * k, 9)
for k in range(1, 6):
    num("USER%d PASSWD OPTION" % k, 120 + 4 * k)
num("PASSWD LOCK", 144); num("REC_LOCK", 152)
num("DISK_END_MODE", 252); num("DISK_END_BEEP", 256)
num("USB_EXPORT_IMPORT_MODE", 260); num("USB_INCIUDE_NW_MODE", 264)
for k, key in enumerate(["REM_CONT_DEV", "REM_CONT_ID", "REM_CONT_BAUD", "REM_CONT_PARI", "REM_CONT_DATA",
                         "REM_CONT_STOP", "REM_CONT_DUP", "REMOCON_ONOFF", "REMOCON_ID"]):
    num(key, 216 + 4 * k)
for i in range(16):
    num("VIDEO_%02d" % i, 284 + 28 * i); num("AUDIO_%02d" % i, 288 + 28 * i)
    num("AUTOSEQ_%02d" % i, 292 + 28 * i); txt("CAM_TITLE_%02d" % i, 268 + 28 * i, 16)
for i in range(16):
    for k, key in enumerate(["PTZ_ID", "PTZ_PROTOCOL", "PTZ_BAUD", "PTZ_PARITY", "PTZ_DATA", "PTZ_STOP"]):
        num("%s_%02d" % (key, i), 716 + 24 * i + 4 * k)
num("PTZ_SERIAL", 1100)
for i in range(16):
    num("BRIGHT_%02d" % i, 1104 + 12 * i); num("COLOR_%02d" % i, 1112 + 12 * i)
    num("CONTRAST_%02d" % i, 1108 + 12 * i)
for k, key in enumerate(["EVENT_MONITORING", "OSG_DATE", "OSG_TIME", "OSG_TITLE", "OSG_STATUS", "SPOT_OUT",
                         "EVENT_SPOT_OUT", "MONITOR_OUT", "PB_CHANNEL_POS", "MULTI_CH_AUTOSEQ", "ONLY_ONE_CHANNEL"]):
    num(key, 1296 + 4 * k)
for i in range(16):
    for k, key in enumerate(["REC_MODE_ONOFF", "REC_QUALITY", "REC_RATE"]):
        num("%s_%02d" % (key, i), 1340 + 12 * i + 4 * k)
num("REC_SIZE", 1532); num("AUTO_DEL_ONOFF", 1536); num("AUTO_DEL_DATE", 1540)
for i in range(16):
    for k, key in enumerate(["EVENT_REC_QUALITY", "EVENT_REC_RATE", "EVENT_REC_PRE", "EVENT_REC_POST"]):
        num("%s_%02d" % (key, i), 1544 + 16 * i + 4 * k)
for i in range(16):
    for k, key in enumerate(["ALARM_STATE", "ALARM_CAMS", "ALARM_ALARM_OUT", "ALARM_BEEP"]):
        num("%s_%02d" % (key, i), 1800 + 16 * i + 4 * k)
for i in range(16):
    num("MOTION_STATE_%02d" % i, 2056 + 96 * i); num("MOTION_SENS_%02d" % i, 2140 + 96 * i)
    num("MOTION_ALARM_OUT_%02d" % i, 2144 + 96 * i); num("MOTION_BEEP_%02d" % i, 2148 + 96 * i)
for i in range(16):
    for k, key in enumerate(["VIDEOLOSS_STATE", "VIDEOLOSS_ALARM_OUT", "VIDEOLOSS_BEEP"]):
        num("%s_%02d" % (key, i), 3592 + 12 * i + 4 * k)
for c in range(16):
    for k in range(3):
        num("PTZ_FLAG_%02d_%02d" % (c, k), 15308 + 12 * c + 4 * k)
    for p in range(20):
        txt("PRESET_NAME_%02d_%02d" % (c, p), 10188 + 320 * c + 16 * p, 16)
num("NET_MODE", 9400); num("NET_BANDWIDTH", 9404)
txt("NET_ADMIN_PASSWD", 9408, 9); txt("NET_USER_PASSWD", 9417, 9)
txt("NET_ADSL_ID", 9492, 50); txt("NET_ADSL_PASSWD", 9542, 50)
for key, base in [("NET_IP", 9428), ("NET_GATE", 9444), ("NET_SUBNET", 9460), ("NET_DNS", 9476)]:
    for k in range(4):
        num("%s_%02d" % (key, k), base + 4 * k)
num("NET_TRANS_PROTOCOL", 9592); num("NET_TRANS_TCP_PORT", 9596); num("NET_TRANS_UDP_PORT", 9600)
num("NET_TRANS_MULTICAST", 9604)
for k in range(4):
    num("NET_TRANS_MUL_IP_%02d" % k, 9608 + 4 * k)
num("NET_TRANS_TTL", 9624); num("NET_TRANS_DDNS_SITE", 9628)
txt("NET_TRANS_HOST", 9632, 45); txt("NET_TRANS_USER_NAME", 9677, 45); txt("NET_TRANS_USER_PASSWD", 9722, 45)
num("NET_CALL_ONOFF", 9768)
for k in range(4):
    num("NET_CALL_IP_%02d" % k, 9772 + 4 * k)
num("NET_CALL_IPPORT", 9788); num("NET_CALL_RETRY", 9792)
for k in range(16):
    num("LIVE_16FOLD_%02d" % k, 9796 + 4 * k)
for p in range(2):
    for k in range(9):
        num("LIVE_9FOLD_%02d_%02d" % (p, k), 9860 + 36 * p + 4 * k)
for p in range(4):
    for k in range(4):
        num("LIVE_4FOLD_%02d_%02d" % (p, k), 9932 + 16 * p + 4 * k)
for key, base, n in [("LIVE_6FOLD", 9996, 6), ("LIVE_7FOLD", 10020, 7), ("LIVE_8FOLD", 10048, 8),
                     ("LIVE_10FOLD", 10080, 10), ("LIVE_13FOLD", 10120, 13), ("LIVE_2FOLD", 10172, 2)]:
    for k in range(n):
        num("%s_%02d" % (key, k), base + 4 * k)

assert len(lines) == 1049, len(lines)
open("default_dvr_conf.txt", "w").write("".join(l + "\n" for l in lines))
