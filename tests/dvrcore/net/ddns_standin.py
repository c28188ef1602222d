#!/usr/bin/env python3
"""Stand-ins of the dynamic-DNS services, for tests run in a network
namespace of their own (they listen on fixed ports of loopback addresses):

  ddns_standin.py FOLDER SCRIPT.json

SCRIPT.json: {"key": hex, "iv": hex, "servers": [{"kind": K, "addr": A,
"port": P, "answers": [...]}, ...]} with kinds
  http   reads a request head (up to the empty line), answers the text
  maker  reads the 48-byte request, answers the 4 bytes given as hex
  q9     reads a request (7-byte header, then its length's bytes), answers
         {"result": R, "ip": "a.b.c.d", "port": N} plain or enciphered as
         the request was (SEED-CBC with key and iv)
Each connection takes the next answer; the last one repeats.  Every request
is appended to FOLDER/requests.log as a line "<seconds> <A:P> <kind>
<request hex> <deciphered q9 body hex, or ->" (seconds of the monotonic
clock);
FOLDER/ready appears once every server listens.  Runs until terminated.
Written from the services' message layouts, not from the recorder's code.
"""
import json
import os
import signal
import socket
import socketserver
import struct
import sys
import threading
import time
import warnings

warnings.simplefilter("ignore")


def crc16_x25(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return ~crc & 0xFFFF


def seed(key, iv, data, encrypt):
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    c = Cipher(algorithms.SEED(key), modes.CBC(iv))
    op = c.encryptor() if encrypt else c.decryptor()
    return op.update(data) + op.finalize()


def q9_header(length, cipher):
    h = struct.pack(">HBBB", length, 1, 0, cipher)
    return h + struct.pack(">H", crc16_x25(h))


def q9_answer(spec, cipher, key, iv):
    body = b"!" + struct.pack(">H", spec["result"]) + socket.inet_aton(spec["ip"]) + struct.pack(">H", spec["port"])
    body += struct.pack(">H", crc16_x25(body))
    if not cipher:
        return q9_header(11, 0) + body
    pad = 16 - len(body) % 16
    ct = seed(key, iv, body + bytes([pad]) * pad, True)
    return q9_header(len(ct) + 2, 1) + ct + struct.pack(">H", crc16_x25(ct))


def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        part = sock.recv(n - len(data))
        if not part:
            break
        data += part
    return data


class Server:
    def __init__(self, folder, spec, key, iv, log_lock):
        self.folder, self.spec, self.key, self.iv, self.log_lock = folder, spec, key, iv, log_lock
        self.count = 0
        self.lock = threading.Lock()

    def next_answer(self):
        with self.lock:
            answers = self.spec["answers"]
            a = answers[min(self.count, len(answers) - 1)]
            self.count += 1
            return a

    def log(self, entry):
        line = "%.3f %s:%d %s %s %s\n" % (time.monotonic(), self.spec["addr"], self.spec["port"], self.spec["kind"],
                                         entry["request"] or "-", entry.get("plain") or "-")
        with self.log_lock:
            with open(os.path.join(self.folder, "requests.log"), "a") as f:
                f.write(line)

    def handle(self, sock):
        sock.settimeout(5)
        kind = self.spec["kind"]
        if kind == "http":
            data = b""
            while b"\r\n\r\n" not in data and len(data) < 8192:
                part = sock.recv(4096)
                if not part:
                    break
                data += part
            self.log({"request": data.hex()})
            sock.sendall(self.next_answer().encode())
        elif kind == "maker":
            data = recv_exact(sock, 48)
            self.log({"request": data.hex()})
            sock.sendall(bytes.fromhex(self.next_answer()))
        elif kind == "q9":
            head = recv_exact(sock, 7)
            length = struct.unpack(">H", head[:2])[0] if len(head) >= 2 else 0
            data = head + recv_exact(sock, length)
            entry = {"request": data.hex()}
            cipher = len(head) > 4 and head[4] == 1
            if cipher:
                plain = seed(self.key, self.iv, data[7:7 + length - 2], False)
                entry["plain"] = plain[:-plain[-1]].hex()
            self.log(entry)
            sock.sendall(q9_answer(self.next_answer(), cipher, self.key, self.iv))


def main(argv):
    folder, script = argv[0], argv[1]
    with open(script) as f:
        conf = json.load(f)
    key, iv = bytes.fromhex(conf.get("key", "00" * 16)), bytes.fromhex(conf.get("iv", "00" * 16))
    log_lock = threading.Lock()
    servers = []
    for spec in conf["servers"]:
        s = Server(folder, spec, key, iv, log_lock)

        class Handler(socketserver.BaseRequestHandler):
            server_obj = s

            def handle(self):
                try:
                    self.server_obj.handle(self.request)
                except OSError:
                    pass

        socketserver.ThreadingTCPServer.allow_reuse_address = True
        tcp = socketserver.ThreadingTCPServer((spec["addr"], spec["port"]), Handler)
        tcp.daemon_threads = True
        threading.Thread(target=tcp.serve_forever, daemon=True).start()
        servers.append(tcp)
    with open(os.path.join(folder, "ready.new"), "w") as f:
        f.write("%d\n" % os.getpid())
    os.rename(os.path.join(folder, "ready.new"), os.path.join(folder, "ready"))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while True:
        signal.pause()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
