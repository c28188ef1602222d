// Received datagrams through the network row's echo reply test: the input
// is the datagram, in a buffer of exactly its length (a read past it is seen
// by the sanitizers).  A datagram the test takes has a legal header length,
// the reply type and the request's identifier and sequence.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "menu_diag_icmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t request[DIAG_ICMP_REQUEST_LEN];
  diag_icmp_echo_request(0x1234, request);
  std::vector<uint8_t> bytes(data, data + size);
  const uint32_t jig = 0x01020304;
  const uint8_t* p = bytes.empty() ? nullptr : bytes.data();
  if (diag_icmp_reply_matches(p, size, jig, jig, request)) {
    const size_t ihl = static_cast<size_t>(bytes[0] & 0x0F) * 4;
    if (ihl < 20 || ihl + 8 > size || bytes[ihl] != 0 || std::memcmp(&bytes[ihl + 4], request + 4, 4) != 0) abort();
  }
  if (diag_icmp_reply_matches(p, size, jig + 1, jig, request)) abort();
  return 0;
}
