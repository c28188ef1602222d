#!/usr/bin/env python3
"""Writes the seed inputs of the ddns_answer and q9_answer fuzz targets from
the answer layouts their comments give (the enciphered Q9 answers with the
built-in key and IV, through python's cryptography).  Rewrites the files."""
import os
import struct
import warnings

warnings.simplefilter("ignore")
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
KEY = bytes.fromhex("3A915C07E428B66D10F38E45A279CB1D")
IV = bytes.fromhex("6E04D9528B37F01CA5632EC8940F7BB1")


def put(target, name, data):
    d = os.path.join(HERE, target, "corpus")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def http(status, body):
    return (status + "\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n" + body).encode()


def crc16_x25(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return ~crc & 0xFFFF


def header(length, cipher):
    h = struct.pack(">HBBB", length, 1, 0, cipher)
    return h + struct.pack(">H", crc16_x25(h))


def body(result, ip, port):
    b = b"!" + struct.pack(">H", result) + bytes(ip) + struct.pack(">H", port)
    return b + struct.pack(">H", crc16_x25(b))


def plain(result, ip, port):
    return header(11, 0) + body(result, ip, port)


def enciphered(result, ip, port):
    b = body(result, ip, port)
    pad = 16 - len(b) % 16
    e = Cipher(algorithms.SEED(KEY), modes.CBC(IV)).encryptor()
    ct = e.update(b + bytes([pad]) * pad) + e.finalize()
    return header(len(ct) + 2, 1) + ct + struct.pack(">H", crc16_x25(ct))


def answers(cipher, *items):
    out = bytes([cipher])
    for a in items:
        out += struct.pack("<H", len(a)) + a
    return out


SERVER = (127, 0, 0, 3)
OTHER = (127, 0, 0, 6)

put("ddns_answer", "dyndns_good", bytes([0]) + http("HTTP/1.1 200 OK", "good 1.2.3.4"))
put("ddns_answer", "dyndns_nochg", bytes([0]) + http("HTTP/1.0 200 OK", "x\nnochg 1.2.3.4\n"))
put("ddns_answer", "dyndns_401", bytes([0]) + http("HTTP/1.1 401 Authorization Required", ""))
put("ddns_answer", "noip_status", bytes([1]) + http("HTTP/1.1 200 OK", "status=12"))
put("ddns_answer", "changeip_ok", bytes([2]) + http("HTTP/1.1 200 Successful Update", ""))
put("ddns_answer", "check_page", bytes([3]) + http(
    "HTTP/1.1 200 OK", "<html><body>Current IP Address: 198.51.100.7</body></html>\r\n"))
put("ddns_answer", "check_long", bytes([3]) + http(
    "HTTP/1.1 200 OK", "Current IP Address: " + "9" * 30 + "</body>"))

put("q9_answer", "plain_ok", answers(0, plain(0, SERVER, 9000)))
put("q9_answer", "plain_redirect", answers(0, plain(0, OTHER, 9100), plain(0, OTHER, 9100)))
put("q9_answer", "plain_wants_cipher", answers(0, plain(3, SERVER, 9000), enciphered(0, SERVER, 9000)))
put("q9_answer", "cipher_ok", answers(1, enciphered(0, SERVER, 9000)))
put("q9_answer", "cipher_chain", answers(1, *[enciphered(0, OTHER, 9100 + i) for i in range(5)]))
put("q9_answer", "cipher_refused", answers(1, enciphered(3, SERVER, 9000)))
