#!/usr/bin/env python3
"""Checks the pppd account files and the resolver file of a sandbox root.

  pppd_files_check.py ROOT ID PASSWORD DNS

The expected bytes are built here from the documented file layouts, not
from the firmware.  Prints one line per file ("ok <path>" or what differs) and
exits with 1 when a file differs.
"""
import os
import stat
import sys


def expected(user, password, dns):
    cols = "# client\tserver\tsecret\tIP addresses\n"
    pap = "# Secrets for authentication using PAP\n" + cols + "%s\t*\t\t%s\t*\n" % (user, password)
    chap = "# Secrets for authentication using CHAP\n" + cols + "%s\t*\t\t%s\t*" % (user, password)
    options = "\n".join([
        "plugin pppoe.so", "eth0", "noauth", "mru 1492", "mtu 1492", "name " + user,
        "noipdefault", "usepeerdns", "defaultroute", "debug",
        "lcp-echo-interval 15", "lcp-echo-failure 4"])
    return [
        ("/etc/ppp/pap-secrets", pap, 0o600),
        ("/etc/ppp/chap-secrets", chap, 0o600),
        ("/etc/ppp/options.pppoe", options, 0o600),
        ("/etc/resolv.conf", "nameserver " + dns, None),
    ]


def main(argv):
    root, user, password, dns = argv
    bad = 0
    for path, text, mode in expected(user, password, dns):
        host = root + path
        try:
            with open(host, "rb") as f:
                data = f.read()
        except OSError as e:
            print("missing %s: %s" % (path, e))
            bad = 1
            continue
        if data != text.encode():
            print("differs %s: %r" % (path, data))
            bad = 1
            continue
        got = stat.S_IMODE(os.stat(host).st_mode)
        if mode is not None and got != mode:
            print("mode %s: %o" % (path, got))
            bad = 1
            continue
        print("ok " + path)
    return bad


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
