#!/usr/bin/env python3
"""First process of the namespaces the real-tool link test makes:

  unshare --net --pid --mount --fork --mount-proc \
      python3 ns_init.py HOST_NET_NS HOST_MNT_NS COMMAND...

HOST_NET_NS and HOST_MNT_NS are the links /proc/self/ns/net and
/proc/self/ns/mnt of the process that called unshare: this script refuses to
do anything unless it is the first process of a new process namespace and
its network and mount namespaces differ from those, so that nothing here can
reach the machine's own configuration.  Inside, it brings the loopback
interface up, gives this mount namespace a resolver file of its own (name
look-ups then fail at once instead of waiting for the machine's name
server), runs COMMAND and reaps every process that ends in the namespace
until COMMAND has ended; it exits with COMMAND's status.
"""
import os
import subprocess
import sys
import tempfile


def main(argv):
    if len(argv) < 3:
        print("usage: ns_init.py HOST_NET_NS HOST_MNT_NS COMMAND...", file=sys.stderr)
        return 2
    host_net, host_mnt, command = argv[0], argv[1], argv[2:]
    if os.getpid() != 1:
        print("ns_init.py: not the first process of a new process namespace", file=sys.stderr)
        return 2
    if os.readlink("/proc/self/ns/net") == host_net or os.readlink("/proc/self/ns/mnt") == host_mnt:
        print("ns_init.py: still in the machine's network or mount namespace", file=sys.stderr)
        return 2
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    folder = tempfile.mkdtemp(prefix="dvrns.")
    resolv = os.path.join(folder, "resolv.conf")
    with open(resolv, "w") as f:
        f.write("nameserver 127.0.0.1\n")
    subprocess.run(["mount", "--bind", resolv, "/etc/resolv.conf"], check=True)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    sys.stdout.flush()
    child = os.fork()
    if child == 0:
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    while True:
        pid, status = os.wait()
        if pid == child:
            break
    subprocess.run(["umount", "/etc/resolv.conf"])
    os.unlink(resolv)
    os.rmdir(folder)
    code = os.waitstatus_to_exitcode(status)
    return code if code >= 0 else 128 - code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
