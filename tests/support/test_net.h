// TCP and UDP helpers of the network tests, all on 127.0.0.1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A base port P such that P .. P + count - 1 could all be bound on 127.0.0.1
// just now (picked at random among high ports, so that test programs running
// side by side rarely meet).  0 when none was found.
int test_free_ports(int count);

// Whether this process may bind 127.0.0.1:port, tried with a bind: "" when
// it may (the port may be taken just now), else why not in one line for the
// test's skip.  Below net.ipv4.ip_unprivileged_port_start (1024 by default) a
// port is root's; `lowest` is the lowest port the test needs, for the sysctl
// the line proposes.  Call it with a port no other test binds meanwhile.
std::string test_bind_refusal(int port, int lowest);

// A connected TCP socket to 127.0.0.1:port, or -1.
int test_connect(int port);
// Waits (at most timeout_ms) until the peer closes the connection or resets
// it; true then.  Data that arrives meanwhile is read and dropped.
bool test_wait_closed(int sock, int timeout_ms);

// A UDP socket bound to 127.0.0.1 on a free port; its port in *port.
int test_udp_socket(int* port);
// One datagram (at most 64 KiB) within timeout_ms, or false.
bool test_udp_receive(int sock, std::string* out, int timeout_ms);

// Local TCP ports with a listener on 127.0.0.1, and on any other address
// (0.0.0.0, [::], ...), as "ss -ltnH" lists them.  Empty when ss cannot run.
struct test_listeners {
  std::vector<int> loopback;
  std::vector<int> other;
  bool ok = false;
};
test_listeners test_ss_listeners();

// Descriptors a process holds (/proc/<pid>/fd); -1 when unknown.
int test_fd_count(int pid);

// Connections waiting to be accepted on the listener on 127.0.0.1:port
// (/proc/net/tcp); -1 when there is no such listener.
int test_accept_queue(int port);

// One HTTP/1.0 GET of `path` on 127.0.0.1:port; everything the server sent
// until it closed (5 s at most between reads), or "" when nothing came.
std::string test_http_get(int port, const std::string& path = "/");

// Base64 (RFC 4648, with '=' padding) of `in`: credentials of the clients.
std::string test_base64(const std::string& in);

// Ends every thread the network start-up started (server, sessions, link
// watch, live transfer), forgets the pause state and the link set-up's state;
// 0, or -1 when a thread did not end within a minute.
int net_threads_stop();
