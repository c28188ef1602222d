#!/usr/bin/env python3
"""Far end of the real-tool link test, run in a network namespace of its own:

  unshare --net python3 ns_peer.py FOLDER

Waits for the interface peer0 (the other end of the test's veth pair) to be
moved into this namespace, gives it 192.0.2.1/24 and serves DHCP on it with
dnsmasq: addresses 192.0.2.50 to 192.0.2.99, router 192.0.2.1, leases in
FOLDER/leases.  FOLDER/dnsmasq.pid gets dnsmasq's process id once it runs.
The namespace (and with it the link) stays until this script is terminated,
also when the test stops dnsmasq.
"""
import os
import signal
import subprocess
import sys
import time


def ip(*args):
    subprocess.run(["ip"] + list(args), check=True)


def main(argv):
    folder = argv[0]
    deadline = time.monotonic() + 60
    while subprocess.run(["ip", "link", "show", "peer0"], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL).returncode != 0:
        if time.monotonic() > deadline:
            print("ns_peer.py: peer0 did not arrive", file=sys.stderr)
            return 1
        time.sleep(0.05)
    ip("link", "set", "lo", "up")
    ip("addr", "add", "192.0.2.1/24", "dev", "peer0")
    ip("link", "set", "peer0", "up")
    server = subprocess.Popen([
        "dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--port=0", "--no-ping",
        "--interface=peer0", "--bind-interfaces",
        "--dhcp-range=192.0.2.50,192.0.2.99,255.255.255.0,1h",
        "--dhcp-option=option:router,192.0.2.1",
        "--dhcp-leasefile=" + os.path.join(folder, "leases"),
        "--log-facility=" + os.path.join(folder, "dnsmasq.log"),
        "--user=root", "--group=root", "--pid-file="])

    def stop(signum, frame):
        if server.poll() is None:
            server.terminate()
            server.wait()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    with open(os.path.join(folder, "dnsmasq.pid.new"), "w") as f:
        f.write("%d\n" % server.pid)
    os.rename(os.path.join(folder, "dnsmasq.pid.new"), os.path.join(folder, "dnsmasq.pid"))
    server.wait()
    while True:
        signal.pause()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
