#!/usr/bin/env python3
"""Checks live RTP datagrams against the packet layout and rebuilds the video.

Usage: rtp_check.py DUMP ES_OUT TIME
DUMP holds the datagrams as received, each behind a 4-byte little-endian
length.  Layout: 16-byte header in network order (0x90; marker and payload
type 97 video / 101 audio; sequence; time stamp; SSRC 0; extension type and
length in words), then the extension body (little-endian): video first
packet (2, 7 words): payload length, 16 zero bytes, bit word (bits 0-1
picture type, bit 2 audio, bit 3 stored, bit 7 set, bits 8-13 rate, 14-31
frame length), seconds; audio first packet (3, 2): payload length, frame
length (14 bits), 2 zero bytes; continuation (1, 1): payload length.  The
payload is the stored packet with its words swapped back: a 32-byte PES-form
header (start code 00 00 01 E0+ch / C0+ch) and the data.  The video data of
every frame is written to ES_OUT.  Prints "ok <video frames>".
"""
import struct
import sys


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(0)


def main():
    dump, es_out, want_time = sys.argv[1], sys.argv[2], int(sys.argv[3])
    data = open(dump, "rb").read()
    pkts = []
    at = 0
    while at < len(data):
        (n,) = struct.unpack_from("<I", data, at)
        pkts.append(data[at + 4:at + 4 + n])
        at += 4 + n
    if not pkts:
        fail("no datagrams")

    es = bytearray()
    frames = 0
    seq = None
    cur = None  # frame being rebuilt: [kind, frame length, payload, picture type]
    for k, p in enumerate(pkts):
        if len(p) > 1440:
            fail("datagram %d longer than 1440" % k)
        b0, mpt, s, ts, ssrc, ext_type, ext_words = struct.unpack_from(">BBHIIHH", p, 0)
        if b0 != 0x90 or ssrc != 0:
            fail("header %d: %02x ssrc %d" % (k, b0, ssrc))
        marker, pt = mpt >> 7, mpt & 0x7F
        if pt not in (97, 101):
            fail("payload type %d" % pt)
        if seq is not None and s != (seq + 1) & 0xFFFF:
            fail("sequence %d after %d" % (s, seq))
        seq = s
        if (ext_type, ext_words) not in ((2, 7), (3, 2), (1, 1)):
            fail("extension (%d, %d)" % (ext_type, ext_words))
        body = 16 + 4 * ext_words
        payload = p[body:]
        (plen,) = struct.unpack_from("<I", p, 16)
        if plen != len(payload):
            fail("payload length %d of %d" % (plen, len(payload)))
        if ext_type == 2:
            if cur is not None:
                fail("a new frame before the last one's marker")
            if p[20:36] != bytes(16):
                fail("reserved bytes")
            bits, secs = struct.unpack_from("<II", p, 36)
            ptype, audio, stored, one, rate, flen = bits & 3, bits >> 2 & 1, bits >> 3 & 1, bits >> 7 & 1, \
                bits >> 8 & 0x3F, bits >> 14
            if one != 1 or stored != 0 or rate < 1:
                fail("bit word %08x" % bits)
            if secs < want_time or secs > want_time + 5:
                fail("seconds %d" % secs)
            if pt != 97:
                fail("video first packet with payload type %d" % pt)
            cur = ["v", flen, bytearray(payload), ptype, audio]
        elif ext_type == 3:
            if cur is not None:
                fail("audio before the last frame's marker")
            flen = struct.unpack_from("<H", p, 20)[0]
            if flen >> 14 or p[22:24] != bytes(2) or pt != 101:
                fail("audio extension")
            cur = ["a", flen, bytearray(payload), 0, 0]
        else:
            if cur is None:
                fail("continuation without a first packet")
            cur[2] += payload
        if marker:
            kind, flen, whole, ptype, audio = cur
            cur = None
            if kind == "a":
                if whole[0:3] != b"\x00\x00\x01" or whole[3] & 0xF0 != 0xC0:
                    fail("audio start code %s" % whole[0:4].hex())
                if len(whole) & 0x3FFF != flen:
                    fail("audio frame length")
                continue
            if len(whole) != flen:
                fail("frame length %d, payload %d" % (flen, len(whole)))
            if whole[0:3] != b"\x00\x00\x01" or whole[3] & 0xF0 != 0xE0:
                fail("video start code %s" % whole[0:4].hex())
            # Picture type as the stored header gives it (byte 26 of the
            # stored order is byte 27 of the natural order).
            if whole[27] & 3 != ptype or ptype not in (1, 2, 3):
                fail("picture type %d / %d" % (ptype, whole[27] & 3))
            if not audio:
                fail("audio bit of a channel that records audio")
            es += whole[32:]
            frames += 1
    if cur is not None:
        fail("last frame without marker")
    open(es_out, "wb").write(es)
    print("ok %d" % frames)


main()
