// The diagnostics screen's network row: one ICMP echo to the factory jig.
#pragma once

// The jig's address (the SERVER_ADDRESS the MAC entry writes).
constexpr const char* DIAG_JIG_ADDRESS = "192.168.1.201";
// How long the row waits for the jig's reply, in milliseconds of board time.
constexpr unsigned DIAG_NET_TIMEOUT_MS = 5000;

// Sends the 28-byte echo request (identifier: the low 16 bits of the
// process id) to `address` (dotted IPv4) over a raw ICMP endpoint of the
// network seam, then takes datagrams until the jig's echo reply to it (from
// `address`, type 0, the request's identifier and sequence) or until the
// time-out; other datagrams are passed over.  A failing open, send or
// receive fails the test.  Traced on standard output.  1 pass, 0 fail.
int network_test(const char* address);

// Row 5: network_test of the jig behind "Now Testing NETWORK...", then the
// row's result.
void diag_network_row();
