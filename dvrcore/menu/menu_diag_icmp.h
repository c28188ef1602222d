// The network row's echo: the Internet checksum, the 28-byte echo request
// the row sends to the factory jig, and the test of a received datagram
// (an IPv4 header of any legal length, then the ICMP message) against it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t DIAG_ICMP_REQUEST_LEN = 28;
constexpr uint8_t DIAG_ICMP_ECHO_REQUEST = 8;
constexpr uint8_t DIAG_ICMP_ECHO_REPLY = 0;

// The one's complement of the one's complement sum of the 16-bit words of
// `data` as they lie in memory (an odd last byte padded with zero): stored
// back in memory in the same order it gives the checksum's bytes, and a
// message with its checksum in place sums to 0.
uint16_t icmp_checksum(const void* data, size_t len);

// The echo request: type 8, code 0, the identifier `id` in the host's byte
// order, sequence bytes 0x0F 0x00, zeros, and the checksum in place.
void diag_icmp_echo_request(uint16_t id, uint8_t out[DIAG_ICMP_REQUEST_LEN]);

// Whether a received datagram of `len` bytes (the IP header included) from
// `source` is the jig's echo reply to `request`: at least a 20-byte IPv4
// header whose length (low nibble of byte 0, times 4) lies inside the
// datagram with 8 ICMP bytes after it, sent from `jig`, of type 0 with the
// request's identifier and sequence.  Addresses in network byte order.
// Nothing is read past `len`.
bool diag_icmp_reply_matches(const uint8_t* datagram, size_t len, uint32_t source, uint32_t jig,
                             const uint8_t request[DIAG_ICMP_REQUEST_LEN]);
