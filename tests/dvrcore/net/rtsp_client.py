#!/usr/bin/env python3
"""A viewer of the recorder's RTSP server, written from its request forms.

Usage: rtsp_client.py PORT PASSWORD CHANNEL MODE FRAMES OUTDIR
  PORT      the base port P (RTSP on P, RTP over TCP on P+2), on 127.0.0.1
  PASSWORD  the user password (the guest credentials are base64 of
            "GUEST:" and it)
  CHANNEL   camera 1-16
  MODE      udp | tcp: describe, set up, play and receive FRAMES video frames
            refused: no credentials, then wrong ones: every answer must be the
            Unauthorized reply and no RTP may arrive
            vloss: over UDP, after FRAMES frames the board loses the camera's
            video for 4 s (scripts/dvrctl, OUTDIR is then the control socket):
            44-byte markers must come, and end within 5 s of its return
  OUTDIR    where rtp.bin (the packets from the first I frame on, each behind a
            4-byte little-endian length) and rtp.pcap (the same packets as UDP
            datagrams to port 5004) are written

Every answer of the server is a text ending in one NUL byte.  Packets: a
16-byte RTP header (extension bit set) and an extension whose body begins with
the payload length (little-endian); over TCP the packets follow each other
with nothing between them.  Prints "ok <frames>" or "FAIL: ...".
"""
import base64
import os
import socket
import struct
import subprocess
import sys
import time


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(0)


class Rtsp:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=20)
        self.buf = b""
        self.cseq = 0

    def answer(self):
        while b"\0" not in self.buf:
            chunk = self.sock.recv(4096)
            if not chunk:
                fail("connection closed while waiting for an answer")
            self.buf += chunk
        text, self.buf = self.buf.split(b"\0", 1)
        return text.decode("latin-1")

    def request(self, method, url, headers=(), body=""):
        self.cseq += 1
        lines = ["%s %s RTSP/1.0" % (method, url), "CSeq: %d" % self.cseq] + list(headers)
        if body:
            lines.append("Content-Length: %d" % len(body))
        text = "\r\n".join(lines) + "\r\n\r\n" + body
        self.sock.sendall(text.encode("latin-1"))
        return self.answer()

    def expect_ok(self, reply, what):
        if not reply.startswith("RTSP/1.0 200 OK\r\nCSeq: %d\r\nDate: " % self.cseq):
            fail("%s answered %r" % (what, reply[:200]))


def header(reply, name):
    for line in reply.split("\r\n"):
        if line.startswith(name + ": "):
            return line[len(name) + 2:]
    fail("no %s in %r" % (name, reply[:300]))


def packet_length(buf, at):
    """Length of the packet at `at` in a TCP stream, or 0 when not all here."""
    if len(buf) - at < 20:
        return 0
    ext_words = struct.unpack_from(">H", buf, at + 14)[0]
    plen = struct.unpack_from("<I", buf, at + 16)[0]
    n = 16 + 4 * ext_words + plen
    if ext_words not in (1, 2, 7) or n > 1440:
        fail("TCP stream out of step: extension %d words, %d bytes" % (ext_words, n))
    return n if len(buf) - at >= n else 0


class Frames:
    """Keeps packets from the first I frame on and counts whole video frames."""

    def __init__(self):
        self.packets = []
        self.frames = 0
        self.started = False
        self.in_video = False
        self.stamps = []  # time stamp of every whole video frame
        self.gaps = 0  # sequence numbers missing
        self.seq = None

    def add(self, p):
        if len(p) < 20 or p[0] != 0x90:
            fail("not an RTP packet: %s" % p[:16].hex())
        marker, pt = p[1] >> 7, p[1] & 0x7F
        ext_type = struct.unpack_from(">H", p, 12)[0]
        if not self.started:
            if ext_type != 2 or len(p) < 44 or struct.unpack_from("<I", p, 36)[0] & 3 != 1:
                return
            self.started = True
        self.packets.append(p)
        seq, ts = struct.unpack_from(">HI", p, 2)
        if self.seq is not None and seq != (self.seq + 1) & 0xFFFF:
            self.gaps += (seq - self.seq - 1) & 0xFFFF
        self.seq = seq
        if ext_type == 2:
            self.in_video = True
        elif ext_type == 3:
            self.in_video = False
        if marker and pt == 97 and self.in_video:
            self.frames += 1
            self.stamps.append(ts)
            self.in_video = False


def write_outputs(outdir, packets):
    with open(os.path.join(outdir, "rtp.bin"), "wb") as f:
        for p in packets:
            f.write(struct.pack("<I", len(p)) + p)
    with open(os.path.join(outdir, "rtp.pcap"), "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))  # Ethernet
        t = 1700000000
        for k, p in enumerate(packets):
            udp = struct.pack(">HHHH", 40000, 5004, 8 + len(p), 0) + p
            ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), k & 0xFFFF, 0, 64, 17, 0,
                             bytes([127, 0, 0, 1]), bytes([127, 0, 0, 1]))
            s = 0
            for i in range(0, 20, 2):
                s += (ip[i] << 8) | ip[i + 1]
            s = (s & 0xFFFF) + (s >> 16)
            s = (s & 0xFFFF) + (s >> 16)
            ip = ip[:10] + struct.pack(">H", ~s & 0xFFFF) + ip[12:]
            frame = b"\0" * 12 + b"\x08\x00" + ip + udp
            f.write(struct.pack("<IIII", t + k // 1000, (k % 1000) * 1000, len(frame), len(frame)) + frame)


def refused(port, channel, password):
    url = "rtsp://127.0.0.1:%d/live.%03d" % (port, channel)
    unauthorized = "RTSP/1.0 401 Unauthorized\r\n\r\n"
    r = Rtsp(port)
    reply = r.request("DESCRIBE", url, ["Accept: application/sdp"])
    if reply != unauthorized:
        fail("DESCRIBE without credentials answered %r" % reply)
    wrong = base64.b64encode(("GUEST:" + password + "x").encode()).decode()
    reply = r.request("DESCRIBE", url, ["Accept: application/sdp", "Authorization: " + wrong])
    if reply != unauthorized:
        fail("DESCRIBE with wrong credentials answered %r" % reply)
    rx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    rx.bind(("127.0.0.1", 0))
    reply = r.request("SETUP", url, ["Transport: RTP/AVP;unicast;client_port=%d-%d" %
                                     (rx.getsockname()[1], rx.getsockname()[1] + 1)])
    if reply != unauthorized:
        fail("SETUP answered %r" % reply)
    reply = r.request("PLAY", url, ["Bandwidth: 4096"])
    if reply != unauthorized:
        fail("PLAY answered %r" % reply)
    # The third refused DESCRIBE ends the connection.
    r.request("DESCRIBE", url, ["Authorization: " + wrong])
    r.sock.settimeout(10)
    if r.sock.recv(1) != b"":
        fail("connection still open after three refusals")
    rx.settimeout(2)
    try:
        rx.recvfrom(2048)
        fail("RTP arrived without credentials")
    except socket.timeout:
        pass
    print("ok 0")


class Viewer:
    """One viewer set up and playing: its RTSP connection, session id and the
    socket its packets arrive on (UDP, or the connection to P+2)."""

    def __init__(self, port, password, channel, mode, tcp_rcvbuf=0):
        self.mode = mode
        url = "rtsp://127.0.0.1:%d/live.%03d" % (port, channel)
        self.url = url
        r = Rtsp(port)
        self.rtsp = r
        guest = base64.b64encode(("GUEST:" + password).encode()).decode()
        reply = r.request("DESCRIBE", url, ["Accept: application/sdp", "Authorization: " + guest])
        r.expect_ok(reply, "DESCRIBE")
        body = reply.split("\r\n\r\n", 1)[1] if "\r\n\r\n" in reply else ""
        if header(reply, "Content-Type") != "text/parameters" or \
                int(header(reply, "Content-Length")) != len(body) - 2:
            fail("DESCRIBE body %r" % reply)
        if not body.startswith("v=0\r\ni=camera_name:") or "\r\ni=ptz_protocol:" not in body or \
                "RTP/AVP 97 MP4V " not in body:
            fail("SDP %r" % body)

        self.udp = None
        self.tcp = None
        if mode == "udp":
            self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.udp.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
            self.udp.bind(("127.0.0.1", 0))
            cport = self.udp.getsockname()[1]
            reply = r.request("SETUP", url, ["Transport: RTP/AVP;unicast;client_port=%d-%d" % (cport, cport + 1)])
        else:
            reply = r.request("SETUP", url, ["Transport: RTP/AVP/TCP;unicast"])
        r.expect_ok(reply, "SETUP")
        self.session = int(header(reply, "Session"))
        transport = header(reply, "Transport")
        if not transport.startswith("RTP/AVP") or ";unicast" not in transport or ";server_port=" not in transport:
            fail("Transport %r" % transport)
        server_port = int(transport.split(";server_port=")[1].split(";")[0].split("-")[0])

        if mode == "udp":
            # The probe names our address; the server sends it back.
            self.udp.settimeout(1)
            for _ in range(10):
                self.udp.sendto(b"\x55", ("127.0.0.1", server_port))
                try:
                    data, _src = self.udp.recvfrom(2048)
                    if data == b"\x55":
                        break
                except socket.timeout:
                    pass
            else:
                fail("probe not answered")
        else:
            self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            if tcp_rcvbuf:
                self.tcp.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, tcp_rcvbuf)
            self.tcp.settimeout(20)
            self.tcp.connect(("127.0.0.1", port + 2))
            self.tcp.sendall(b"Session: %d\r\n" % self.session)

        reply = r.request("PLAY", url, ["Session: %d" % self.session, "Bandwidth: 8192"])
        r.expect_ok(reply, "PLAY")
        self.frames = Frames()
        self.buf = b""

    def sock(self):
        return self.udp if self.udp is not None else self.tcp

    def receive(self, limit=None):
        """Takes what is waiting (the socket is readable); over TCP, packets
        after the `limit`th whole frame stay unread."""
        if self.udp is not None:
            p, _src = self.udp.recvfrom(65536)
            self.frames.add(p)
            return
        chunk = self.tcp.recv(65536)
        if not chunk:
            fail("RTP connection closed after %d frames" % self.frames.frames)
        self.buf += chunk
        at = 0
        while limit is None or self.frames.frames < limit:
            n = packet_length(self.buf, at)
            if not n:
                break
            self.frames.add(self.buf[at:at + n])
            at += n
        self.buf = self.buf[at:]

    def receive_frames(self, want, seconds=90):
        """Receives until `want` whole video frames have come."""
        end = time.monotonic() + seconds
        self.sock().settimeout(5)
        while self.frames.frames < want:
            if time.monotonic() > end:
                fail("%d of %d frames in time" % (self.frames.frames, want))
            try:
                self.receive(want)
            except socket.timeout:
                pass

    def teardown(self):
        reply = self.rtsp.request("TEARDOWN", self.url, ["Session: %d" % self.session])
        self.rtsp.expect_ok(reply, "TEARDOWN")


def video_loss(port, password, channel, want, control_socket):
    v = Viewer(port, password, channel, "udp")
    v.receive_frames(want)
    dvrctl = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "dvrctl")
    mask = "0x%04x" % (1 << (channel - 1))
    if subprocess.run([sys.executable, dvrctl, "--socket", control_socket, "vloss", mask],
                      stdout=subprocess.DEVNULL).returncode != 0:
        fail("dvrctl vloss")

    def markers_for(seconds, stop_after_quiet=None):
        """Arrival times of 44-byte packets within `seconds` (or until
        `stop_after_quiet` seconds passed without one after the first)."""
        got = []
        start = time.monotonic()
        v.udp.settimeout(0.2)
        while time.monotonic() - start < seconds:
            try:
                p, _src = v.udp.recvfrom(65536)
            except socket.timeout:
                p = b""
            now = time.monotonic()
            if len(p) == 44:
                got.append(now)
            last = got[-1] if got else start
            if stop_after_quiet is not None and now - last > stop_after_quiet:
                break
        return got, start

    lost, _ = markers_for(4)
    if subprocess.run([sys.executable, dvrctl, "--socket", control_socket, "vloss", "0"],
                      stdout=subprocess.DEVNULL).returncode != 0:
        fail("dvrctl vloss 0")
    if not lost:
        fail("no video-loss marker while the video was lost")
    # Once the video is back the markers end within 5 s.
    after, back = markers_for(15, stop_after_quiet=3)
    if after and after[-1] - back > 5:
        fail("markers %.1f s after the video returned" % (after[-1] - back))
    print("ok %d" % len(lost))


def main():
    port, password, channel, mode = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
    want, outdir = int(sys.argv[5]), sys.argv[6]
    if mode == "refused":
        refused(port, channel, password)
        return
    if mode == "vloss":
        video_loss(port, password, channel, want, outdir)
        return
    v = Viewer(port, password, channel, mode)
    v.receive_frames(want)
    v.teardown()
    write_outputs(outdir, v.frames.packets)
    print("ok %d" % v.frames.frames)


if __name__ == "__main__":
    main()
