#!/usr/bin/env python3
"""Expected bytes of the dynamic-DNS clients' requests, written from the
services' request forms (not from the recorder's code):

  ddns_requests.py dyndns|noip|changeip HOST USER PASSWORD
  ddns_requests.py check
  ddns_requests.py b64 TEXT
  ddns_requests.py secqyv MAC            (MAC as 12 hex digits)
  ddns_requests.py q9 MAC [KEY IV]       (the plain and the enciphered request)

prints the request (or the base64 text) as hex on one line; q9 prints two
lines.  Host names and the client's name are the recorder's values for the
services; arguments are taken as the bytes given; query values are percent-encoded outside RFC 3986's unreserved
characters.
"""
import base64
import os
import sys
import urllib.parse

DYNDNS_UPDATE_HOST = "members.dyndns.org"
DYNDNS_CHECK_HOST = "checkip.dyndns.org"
NOIP_UPDATE_HOST = "dynupdate.no-ip.com"
CHANGEIP_HOST = "nic.changeip.com"
USER_AGENT = "ZRK738x DVR DDNS client/1.0"
SECQYV_DOMAIN = "secqyv-ddns.net"
SECQYV_PREFIX_M = bytes([0x00, 0x1A, 0x07])
SECQYV_PREFIX_P = bytes([0x00, 0x1E, 0x23])
Q9_KEY = "3A915C07E428B66D10F38E45A279CB1D"
Q9_IV = "6E04D9528B37F01CA5632EC8940F7BB1"


def q(value):
    return urllib.parse.quote(os.fsencode(value), safe="-._~")


def common(host, basic):
    lines = [" HTTP/1.1", "Host: " + host]
    if basic is not None:
        lines.append("Authorization: Basic " + basic)
    lines += ["User-Agent: " + USER_AGENT, "Connection: close", "Pragma: no-cache", ""]
    return "\r\n".join(lines) + "\r\n"


def b64(text):
    return base64.b64encode(os.fsencode(text)).decode()


def dyndns(host, user, pw):
    target = ("GET /nic/update?system=dyndns&hostname=%s&wildcard=NOCHG&mx=NOCHG&backmx=NOCHG&offline=NO"
              % q(host))
    return target + common(DYNDNS_UPDATE_HOST, b64(user + ":" + pw))


def noip(host, user, pw):
    target = "GET /update.php?username=%s&pass=%s&host=%s" % (q(user), q(pw), q(host))
    return target + common(NOIP_UPDATE_HOST, None)


def changeip(host, user, pw):
    target = "GET https://%s/nic/update?hostname=%s&backupMX= " % (CHANGEIP_HOST, q(host))
    return target + common(CHANGEIP_HOST, b64(user + ":" + pw))


def check():
    return "GET / HTTP/1.1\r\nHost: %s\r\nConnection: Keep-Alive\r\n\r\n" % DYNDNS_CHECK_HOST


def secqyv(mac):
    letter = "m" if mac[:3] == SECQYV_PREFIX_M else "p" if mac[:3] == SECQYV_PREFIX_P else "n"
    name = "%s%02x%02x%02x.%s" % (letter, mac[3], mac[4], mac[5], SECQYV_DOMAIN)
    return name.encode().ljust(48, b"\0")


def crc16_x25(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return ~crc & 0xFFFF


def seed_cbc(key, iv, data, encrypt=True):
    import warnings
    warnings.simplefilter("ignore")
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    c = Cipher(algorithms.SEED(key), modes.CBC(iv))
    op = c.encryptor() if encrypt else c.decryptor()
    return op.update(data) + op.finalize()


def q9(mac, key, iv):
    head = bytes([0, 56, 1, 0, 0])
    head += crc16_x25(head).to_bytes(2, "big")
    body = b"!" + bytes(47) + mac  # reserved bytes 8-54, then the MAC at 55
    assert len(body) == 54
    plain = head + body + crc16_x25(body).to_bytes(2, "big")
    pad = 16 - len(body) % 16
    ct = seed_cbc(key, iv, body + bytes([pad]) * pad)
    head = bytes([0, len(ct) + 2, 1, 0, 1])
    head += crc16_x25(head).to_bytes(2, "big")
    return plain, head + ct + crc16_x25(ct).to_bytes(2, "big")


def main(argv):
    kind = argv[0]
    if kind == "b64":
        print(b64(argv[1]).encode().hex())
    elif kind == "check":
        print(check().encode().hex())
    elif kind == "secqyv":
        print(secqyv(bytes.fromhex(argv[1])).hex())
    elif kind == "q9":
        key = bytes.fromhex(argv[2] if len(argv) > 2 else Q9_KEY)
        iv = bytes.fromhex(argv[3] if len(argv) > 3 else Q9_IV)
        for r in q9(bytes.fromhex(argv[1]), key, iv):
            print(r.hex())
    else:
        fn = {"dyndns": dyndns, "noip": noip, "changeip": changeip}[kind]
        print(fn(argv[1], argv[2], argv[3]).encode().hex())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
