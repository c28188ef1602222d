#!/usr/bin/env python3
"""Remote playback and network backup as a client sees them, written from the
documented forms, against a recorder whose cameras 1 and 2 recorded (record
key) from before the full <hour> (seconds) to at least 45 s after it.

Usage: search_play_client.py <P> <admin pw> <root> <hour> <outdir>

<P> is the base port (RTSP on P, the user channel on P+1, RTP over TCP and
network backups on P+2, 127.0.0.1); times are board seconds (the board's zone
is UTC); <root> the sandbox, whose first disk holds the recording:
<root>/mnt/hda3/MPEG_STREAM and the hourly indexes <root>/mnt/hda1/<hour>.db2.

The client logs in as ADMIN on the user channel (user_client.py's framing),
takes the authority token of DESCRIBE, describes and sets up the search
sessions search.001 and search.002 over TCP ("Session: <id>" on P+2) and
steers them with PLAYSEARCH and PAUSESEARCH.  RTP packets: a 16-byte header
in network order (0x90, marker | payload type 97 video / 101 audio, sequence,
time stamp in ms, SSRC 0, extension type 2 video / 3 audio first packet, 1
continuation, extension length in words), the extension body little-endian
(its first word the payload length; the video body's bit word at 20 and the
recording second at 24), then the payload: the stored packet with every byte
pair swapped back.  In whole-frame mode (backups) the first packet announces
the whole frame and the rest follows raw.  The recording is read back here
from the stream file (32-byte headers stored with their byte pairs swapped,
length field with the header, packets in whole 32-byte units) and the hourly
indexes (32-byte header of eight little-endian words, then items of an
8-byte key {seconds, microseconds} and 16-byte data {channel, size, offset
low, offset high}).

Writes <outdir>/ch1.m4v and ch2.m4v (the video of "+1.0") and rtp.pcap
(camera 1's packets of "+1.0" as UDP datagrams to port 5004).  Prints "ok"
or what went wrong.
"""
import calendar
import os
import re
import select
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from user_client import HDR, Client, login, text  # noqa: E402

problems = []


def check(cond, what):
    if not cond:
        problems.append(what)
    return cond


def swap_pairs(b):
    out = bytearray(len(b))
    out[0::2] = b[1::2]
    out[1::2] = b[0::2]
    return bytes(out)


# ---- the recording -----------------------------------------------------------------


class Recording:
    def __init__(self, root):
        self.root = root
        self.stream = open(os.path.join(root, "mnt/hda3/MPEG_STREAM"), "rb").read()

    def index(self, hour):
        """Items (sec, usec, channel word, offset) of an hour's index."""
        path = os.path.join(self.root, "mnt/hda1/%d.db2" % hour)
        if not os.path.exists(path):
            return []
        raw = open(path, "rb").read()
        hsize, ksize, dsize, count, limit, start, _, _ = struct.unpack_from("<8I", raw, 0)
        items = []
        for i in range(count):
            slot = (start + i) % limit if limit else i
            at = hsize + slot * (ksize + dsize)
            sec, usec = struct.unpack_from("<II", raw, at)
            ch, _size, lo, hi = struct.unpack_from("<IIII", raw, at + ksize)
            items.append((sec, usec, ch, lo | hi << 32))
        return items

    def first_iframe_after(self, ch, t):
        """Offset of the channel's first indexed I frame after (t, 0)."""
        hour = t - t % 3600
        for h in (hour, hour + 3600, hour + 7200):
            for sec, usec, word, off in self.index(h):
                if word & 0xFF == ch and (sec, usec) > (t, 0):
                    return off
        return None

    def packet(self, off):
        """(natural bytes cut to the length, stored length, channel, kind, picture type, second) or None."""
        stored = self.stream[off:off + 32]
        if len(stored) < 32:
            return None
        nat = swap_pairs(stored)
        if nat[0:3] != b"\x00\x00\x01" or not (0xC0 <= nat[3] <= 0xCF or 0xE0 <= nat[3] <= 0xEF):
            return None
        length = (nat[24] & 0x7F) << 15 | (nat[25] & 0xF0) << 7 | (nat[25] & 7) << 8 | nat[26]
        whole = (length + 31) // 32 * 32
        body = swap_pairs(self.stream[off:off + whole])[:length]
        sec = (nat[27] & 0x60) << 25 | (nat[28] & 0x7F) << 23 | nat[29] << 15 | (nat[30] & 0x7F) << 8 | nat[31]
        kind = "v" if nat[3] >= 0xE0 else "a"
        return body, whole, nat[3] & 0x0F, kind, nat[27] & 3, sec

    def channel_packets(self, ch, off, until=None, count=None):
        """The channel's packets (natural bytes, kind, type, second) from the
        offset on, in file order: up to the first whose second lies beyond
        `until`, or `count` of them."""
        out = []
        while count is None or len(out) < count:
            p = self.packet(off)
            if p is None:
                return out
            body, whole, c, kind, ptype, sec = p
            if c == ch:
                if until is not None and sec > until:
                    return out
                out.append((body, kind, ptype, sec))
            off += whole
        return out


# ---- RTP -----------------------------------------------------------------------------


class Frame:
    def __init__(self, pt, ts, bits, sec, payload):
        self.pt, self.ts, self.bits, self.sec, self.payload = pt, ts, bits, sec, payload
        self.empty = len(payload) == 0
        self.arrived = time.monotonic()


class RtpStream:
    """Takes a TCP byte stream apart into packets and frames."""

    def __init__(self, sock, whole=False):
        self.sock = sock
        self.whole = whole
        self.buf = b""
        self.frames = []
        self.packets = []
        self.cur = None
        self.closed = False
        self.bad = None

    def feed(self):
        chunk = self.sock.recv(1 << 20)
        if not chunk:
            self.closed = True
            return
        self.buf += chunk
        self.parse()

    def parse(self):
        at = 0
        while self.bad is None:
            if self.whole and self.cur is not None:
                need = self.cur[4] - len(self.cur[3])
                take = self.buf[at:at + need]
                self.cur[3] += take
                at += len(take)
                if len(self.cur[3]) < self.cur[4]:
                    break
                pt, ts, bits, payload, _n, sec = self.cur
                self.frames.append(Frame(pt, ts, bits, sec, bytes(payload)))
                self.cur = None
                continue
            if len(self.buf) - at < 20:
                break
            b0, mpt, _seq, ts, ssrc, ext_type, ext_words = struct.unpack_from(">BBHIIHH", self.buf, at)
            plen = struct.unpack_from("<I", self.buf, at + 16)[0]
            if b0 != 0x90 or ssrc != 0 or (ext_type, ext_words) not in ((2, 7), (3, 2), (1, 1)):
                self.bad = "packet header %s" % self.buf[at:at + 16].hex()
                break
            hdr = 16 + 4 * ext_words
            marker, pt = mpt >> 7, mpt & 0x7F
            if self.whole:
                first = min(plen, 1440 - hdr)
                if len(self.buf) - at < hdr + first:
                    break
                if ext_type == 1 or not marker:
                    self.bad = "whole frame header"
                    break
                bits = sec = 0
                if ext_type == 2:
                    bits, sec = struct.unpack_from("<II", self.buf, at + 36)
                self.cur = [pt, ts, bits, bytearray(self.buf[at + hdr:at + hdr + first]), plen, sec]
                at += hdr + first
                continue
            if len(self.buf) - at < hdr + plen:
                break
            pkt = self.buf[at:at + hdr + plen]
            self.packets.append(pkt)
            payload = pkt[hdr:]
            at += hdr + plen
            if ext_type in (2, 3):
                if self.cur is not None:
                    self.bad = "a frame begins before the last one ended"
                    break
                bits = sec = 0
                if ext_type == 2:
                    bits, sec = struct.unpack_from("<II", pkt, 36)
                self.cur = [pt, ts, bits, bytearray(payload), 0, sec]
            else:
                if self.cur is None:
                    self.bad = "a continuation without a frame"
                    break
                self.cur[3] += payload
            if marker:
                pt, ts, bits, payload, _n, sec = self.cur
                self.frames.append(Frame(pt, ts, bits, sec, bytes(payload)))
                self.cur = None
        self.buf = self.buf[at:]


# The user channel drops a client that sends nothing for 60 s of board time
# (6 s on a board clock ten times as fast): while the client only reads, it
# sends a message the recorder ignores every 2 s.
KEEP_ALIVE = {"client": None, "last": 0.0}


def keep_alive():
    c = KEEP_ALIVE["client"]
    if c is not None and time.monotonic() - KEEP_ALIVE["last"] > 2:
        c.send(text(b"KEEPALIVE", b""))
        KEEP_ALIVE["last"] = time.monotonic()


def pump(streams, seconds, until=None):
    """Reads all streams for `seconds` (or until `until()` holds)."""
    end = time.monotonic() + seconds
    while time.monotonic() < end and not (until and until()):
        keep_alive()
        socks = [s.sock for s in streams if not s.closed]
        if not socks:
            return
        ready, _, _ = select.select(socks, [], [], 0.2)
        for s in streams:
            if s.sock in ready:
                s.feed()


def quiet(streams, seconds):
    """Reads until nothing came for `seconds`."""
    while True:
        counts = [len(s.frames) for s in streams]
        pump(streams, seconds)
        if [len(s.frames) for s in streams] == counts:
            return


# ---- the client ----------------------------------------------------------------------


class Rtsp:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=20)
        self.buf = b""
        self.cseq = 0

    def request(self, method, url, headers=()):
        self.cseq += 1
        lines = ["%s %s RTSP/1.0" % (method, url), "CSeq: %d" % self.cseq] + list(headers)
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        while b"\0" not in self.buf:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise EOFError("RTSP connection closed")
            self.buf += chunk
        answer, self.buf = self.buf.split(b"\0", 1)
        return answer.decode("latin-1")


def header(reply, name):
    for line in reply.split("\r\n"):
        if line.startswith(name + ": "):
            return line[len(name) + 2:]
    return None


def clock_text(t):
    g = time.gmtime(t)
    return "%04d%02d%02dT%02d%02d%02d" % (g.tm_year, g.tm_mon, g.tm_mday, g.tm_hour, g.tm_min, g.tm_sec)


def search_session(port, token, ch):
    """An RTSP search session of camera ch over TCP; its RTP stream."""
    r = Rtsp(port)
    url = "rtsp://127.0.0.1:%d/search.%03d" % (port, ch)
    reply = r.request("DESCRIBE", url, ["Accept: application/sdp", "Authorization: " + token])
    check(reply.startswith("RTSP/1.0 200 OK"), "DESCRIBE of search.%03d: %r" % (ch, reply[:80]))
    reply = r.request("SETUP", url, ["Transport: RTP/AVP/TCP;unicast"])
    session = header(reply, "Session")
    check(session is not None, "SETUP of search.%03d: %r" % (ch, reply[:200]))
    rtp = socket.create_connection(("127.0.0.1", port + 2), timeout=20)
    rtp.sendall(b"Session: %s\r\n" % session.encode())
    return r, RtpStream(rtp)


def play(admin, channels, mode, t):
    body = "play_time:%s\r\nplay_channel:%s\r\nplay_mode:%s\r\n" % (
        clock_text(t), "".join("1" if c + 1 in channels else "0" for c in range(16)), mode)
    admin.send(text(b"PLAYSEARCH", body.encode()))


def video(frames):
    return [f for f in frames if not f.empty and f.pt == 97]


def check_forward(rec, streams, start):
    """"+1.0" from `start`: each channel's frames are its recorded packets in
    file order from the first I frame after the time, across the hour."""
    for ch, s in enumerate(streams):
        got = [f for f in s.frames if not f.empty]
        if not check(len(got) > 100, "camera %d: %d frames of +1.0" % (ch + 1, len(got))):
            continue
        off = rec.first_iframe_after(ch, start)
        if not check(off is not None, "camera %d: no I frame after the start in the index" % (ch + 1)):
            continue
        want = rec.channel_packets(ch, off, count=len(got))
        check(len(want) >= len(got), "camera %d: %d frames sent, %d recorded" % (ch + 1, len(got), len(want)))
        for k, (f, w) in enumerate(zip(got, want)):
            body, kind, ptype, sec = w
            if not check(f.payload == body, "camera %d frame %d (second %d, %s) differs from the recording" %
                         (ch + 1, k, sec, kind)):
                break
            check(f.pt == (97 if kind == "v" else 101), "camera %d frame %d payload type %d" % (ch + 1, k, f.pt))
            if kind == "v":
                check(f.sec == sec and f.bits & 3 == ptype and f.bits >> 3 & 1 == 1,
                      "camera %d frame %d: second %d bits %x" % (ch + 1, k, f.sec, f.bits))
        hour = start - start % 3600 + 3600
        check(got[0].sec < hour <= got[-1].sec, "camera %d: %d..%d does not cross the hour" %
              (ch + 1, got[0].sec, got[-1].sec))


def write_m4v(path, frames):
    with open(path, "wb") as f:
        for fr in video(frames):
            f.write(fr.payload[32:])


def write_pcap(path, packets):
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for k, p in enumerate(packets):
            udp = struct.pack(">HHHH", 40000, 5004, 8 + len(p), 0) + p
            ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), k & 0xFFFF, 0, 64, 17, 0,
                             bytes([127, 0, 0, 1]), bytes([127, 0, 0, 1]))
            s = sum((ip[i] << 8) | ip[i + 1] for i in range(0, 20, 2))
            s = (s & 0xFFFF) + (s >> 16)
            s = (s & 0xFFFF) + (s >> 16)
            ip = ip[:10] + struct.pack(">H", ~s & 0xFFFF) + ip[12:]
            frame = b"\0" * 12 + b"\x08\x00" + ip + udp
            f.write(struct.pack("<IIII", 1700000000 + k // 1000, (k % 1000) * 1000, len(frame), len(frame)) + frame)


def backup(port, request, source="127.0.0.1"):
    """A backup connection: (answer text with its NUL, stream) or (b"", None)
    when the connection was closed without an answer."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((source, 0))
    s.settimeout(20)
    s.connect(("127.0.0.1", port + 2))
    s.sendall(request)
    got = b""
    while b"\0" not in got:
        try:
            chunk = s.recv(4096)
        except ConnectionResetError:  # the recorder closes refused connections at once
            chunk = b""
        if not chunk:
            return got, None
        got += chunk
    answer, rest = got.split(b"\0", 1)
    stream = RtpStream(s, whole=True)
    stream.buf = rest
    stream.parse()
    pump([stream], 60, until=lambda: stream.closed)
    return answer + b"\0", stream


def main():
    port, pw, root, hour, outdir = int(sys.argv[1]), sys.argv[2].encode(), sys.argv[3], int(sys.argv[4]), sys.argv[5]
    rec = Recording(root)
    start = hour - 60  # a minute before the full hour

    admin = Client(port + 1)
    KEEP_ALIVE["client"] = admin
    admin.send(login(b"ADMIN", pw))
    check(admin.read()[44:] == b"SUCCESS\r\n\0", "admin login")
    admin.send(text(b"DESCRIBE", b""))
    while True:
        m = admin.read()
        if m[8:19] == b"DESCRIBE_OK":
            break
    token = re.search(rb"authority:([0-9-]+)\r\n", m).group(1).decode()
    sessions = [search_session(port, token, ch) for ch in (1, 2)]
    streams = [s[1] for s in sessions]

    # "+1.0" from a minute before the hour, for 90 s of recording.
    play(admin, (1, 2), "+1.0", start)
    pump(streams, 60, until=lambda: all(any(f.sec >= hour + 30 for f in video(s.frames)) for s in streams))
    admin.send(text(b"PAUSESEARCH", b""))
    paused = time.monotonic()
    quiet(streams, 1.5)
    for s in streams:
        check(s.bad is None, "stream: %s" % s.bad)
        last = max((f.arrived for f in s.frames), default=paused)
        check(last - paused <= 1.0, "a frame %.2f s after PAUSESEARCH" % (last - paused))
    check_forward(rec, streams, start)
    for ch, s in enumerate(streams):
        write_m4v(os.path.join(outdir, "ch%d.m4v" % (ch + 1)), s.frames)
    write_pcap(os.path.join(outdir, "rtp.pcap"), streams[0].packets)

    # "+2.0": I frames only, their stamps rising half as fast as recorded.
    for s in streams:
        s.frames = []
    play(admin, (1, 2), "+2.0", start)
    pump(streams, 30, until=lambda: all(len(video(s.frames)) >= 12 for s in streams))
    admin.send(text(b"PAUSESEARCH", b""))
    quiet(streams, 1.5)
    for ch, s in enumerate(streams):
        v = video(s.frames)
        if not check(len(v) >= 12, "camera %d: %d frames of +2.0" % (ch + 1, len(v))):
            continue
        check(all(f.bits & 3 == 1 for f in v), "camera %d: +2.0 sent other than I frames" % (ch + 1))
        check(all(b.sec >= a.sec for a, b in zip(v, v[1:])), "camera %d: +2.0 seconds fall" % (ch + 1))
        # The recorded stamp is in the payload's header; the rewritten one
        # in the RTP header: (T - A) / 2 + A from the first frame on.
        span = v[-1].sec - v[0].sec
        check(abs((v[-1].ts - v[0].ts) * 2 - span * 1000) <= 2000,
              "camera %d: +2.0 stamps %d ms for %d s of recording" % (ch + 1, v[-1].ts - v[0].ts, span))

    # "-1.0" from 30 s after the hour: I frames of falling time, rising stamps.
    for s in streams:
        s.frames = []
    play(admin, (1, 2), "-1.0", hour + 30)
    pump(streams, 30, until=lambda: all(len(video(s.frames)) >= 8 for s in streams))
    admin.send(text(b"PAUSESEARCH", b""))
    quiet(streams, 1.5)
    for ch, s in enumerate(streams):
        v = video(s.frames)
        if not check(len(v) >= 8, "camera %d: %d frames of -1.0" % (ch + 1, len(v))):
            continue
        check(all(f.bits & 3 == 1 for f in v), "camera %d: -1.0 sent other than I frames" % (ch + 1))
        check(all(b.sec <= a.sec for a, b in zip(v[1:], v[2:])), "camera %d: -1.0 seconds rise" % (ch + 1))
        check(v[-1].sec < v[0].sec, "camera %d: -1.0 did not go back" % (ch + 1))
        check(all(b.ts > a.ts for a, b in zip(v[1:], v[2:])), "camera %d: -1.0 stamps %r" %
              (ch + 1, [f.ts for f in v]))

    # "+0.0": exactly one frame each.
    for s in streams:
        s.frames = []
    play(admin, (1, 2), "+0.0", start + 30)
    pump(streams, 5)
    for ch, s in enumerate(streams):
        got = [f for f in s.frames if not f.empty]
        check(len(got) == 1 and got[0].bits & 3 == 1, "camera %d: +0.0 sent %d frames" % (ch + 1, len(got)))

    # Network backup of camera 1, 20 s before the hour.
    b_start, b_end = start + 10, start + 30
    req = b"Backup: channel=1,clock=%s-%s\r\n" % (clock_text(b_start).encode(), clock_text(b_end).encode())
    answer, stream = backup(port, req)
    check(re.fullmatch(rb"m=video 0 TCP RTP/AVP 97 MP4V (720_480|720_240|352_240)m=audio 0 TCP RTP/AVP 101 "
                       rb"G\.711\r\n\0", answer) is not None, "backup answer %r" % answer)
    if stream is not None:
        check(stream.bad is None and stream.closed, "backup stream: %s, closed %s" % (stream.bad, stream.closed))
        frames = stream.frames
        check(len(frames) > 0 and frames[-1].empty, "backup: no end mark")
        got = frames[:-1]
        off = rec.first_iframe_after(0, b_start)
        want = rec.channel_packets(0, off, until=b_end) if off is not None else []
        check(len(got) == len(want) and len(want) > 100, "backup: %d frames, %d recorded" % (len(got), len(want)))
        for k, (f, w) in enumerate(zip(got, want)):
            if not check(f.payload == w[0], "backup frame %d (second %d) differs" % (k, w[3])):
                break
    # A start after the end: closed at once; an address without an
    # administrator's session: refused.
    late = b"Backup: channel=1,clock=%s-%s\r\n" % (clock_text(b_end).encode(), clock_text(b_start).encode())
    check(backup(port, late) == (b"", None), "a backup ending before it starts was answered")
    check(backup(port, req, "127.0.0.2") == (b"", None), "a backup from 127.0.0.2 was answered")

    print("ok" if not problems else "\n".join(problems))


if __name__ == "__main__":
    main()
