// The network row's echo request and reply test (menu_diag_icmp.h).
#include "menu_diag_icmp.h"

#include <cstring>

namespace {
constexpr size_t kIpHeaderMin = 20;
constexpr size_t kIcmpHeaderLen = 8;
constexpr size_t kIdOffset = 4;  // identifier, then sequence: 4 bytes
constexpr size_t kIdSeqLen = 4;
constexpr uint8_t kSeq0 = 0x0F;
constexpr uint8_t kSeq1 = 0x00;
}  // namespace

uint16_t icmp_checksum(const void* data, size_t len) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t sum = 0;
  // The words are read with memcpy in memory order, so the data needs no alignment, and the sum
  // comes out the same on either byte order once the checksum is stored back with memcpy.
  for (; len > 1; p += 2, len -= 2) {
    uint16_t w;
    std::memcpy(&w, p, sizeof w);
    sum += w;
  }
  if (len == 1) {
    uint16_t w = 0;
    std::memcpy(&w, p, 1);
    sum += w;
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

void diag_icmp_echo_request(uint16_t id, uint8_t out[DIAG_ICMP_REQUEST_LEN]) {
  // Zeroing first means the checksum field counts as zero while the sum is taken, and leaves the
  // 20 bytes after the header as zeros.
  std::memset(out, 0, DIAG_ICMP_REQUEST_LEN);
  out[0] = DIAG_ICMP_ECHO_REQUEST;
  std::memcpy(out + kIdOffset, &id, sizeof id);
  out[6] = kSeq0;
  out[7] = kSeq1;
  const uint16_t sum = icmp_checksum(out, DIAG_ICMP_REQUEST_LEN);
  std::memcpy(out + 2, &sum, sizeof sum);
}

bool diag_icmp_reply_matches(const uint8_t* datagram, size_t len, uint32_t source, uint32_t jig,
                             const uint8_t request[DIAG_ICMP_REQUEST_LEN]) {
  if (datagram == nullptr || len < kIpHeaderMin) return false;
  // The header length is the low nibble times 4: a first byte of 0x45 gives 20 bytes, and 0x46
  // gives 24 (with options).
  const size_t ihl = static_cast<size_t>(datagram[0] & 0x0F) * 4;
  if (ihl < kIpHeaderMin || ihl > len || len - ihl < kIcmpHeaderLen) return false;
  if (source != jig) return false;
  const uint8_t* icmp = datagram + ihl;
  // Bytes 4 to 7 are compared raw, so the identifier matches in the same byte order it was written
  // in.
  return icmp[0] == DIAG_ICMP_ECHO_REPLY && std::memcmp(icmp + kIdOffset, request + kIdOffset, kIdSeqLen) == 0;
}
