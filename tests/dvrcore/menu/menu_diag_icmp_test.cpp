// The network row's echo: the checksum on RFC 1071's sample, the request's
// bytes, and the reply test over the datagrams a raw socket hands back.
#include "menu_diag_icmp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> checksum_bytes(const std::vector<uint8_t>& data) {
  const uint16_t sum = icmp_checksum(data.data(), data.size());
  std::vector<uint8_t> out(2);
  std::memcpy(out.data(), &sum, 2);
  return out;
}

TEST(diag_icmp, ChecksumOfTheRfc1071SampleAndOddLengths) {
  // RFC 1071 section 3: the sum of 00 01 f2 03 f4 f5 f6 f7 is dd f2.
  EXPECT_EQ(checksum_bytes({0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}), (std::vector<uint8_t>{0x22, 0x0d}));
  // An odd last byte counts as its word's first byte.
  EXPECT_EQ(checksum_bytes({0x00, 0x01, 0xf2}), (std::vector<uint8_t>{0x0d, 0xfe}));
  EXPECT_EQ(checksum_bytes({}), (std::vector<uint8_t>{0xff, 0xff}));
}

TEST(diag_icmp, RequestIsTypeEightWithItsSequenceAndAValidChecksum) {
  uint8_t req[DIAG_ICMP_REQUEST_LEN];
  diag_icmp_echo_request(0xBEEF, req);
  EXPECT_EQ(req[0], 8);
  EXPECT_EQ(req[1], 0);
  uint16_t id;
  std::memcpy(&id, req + 4, 2);
  EXPECT_EQ(id, 0xBEEF) << "the host's byte order";
  EXPECT_EQ(req[6], 0x0F);
  EXPECT_EQ(req[7], 0x00);
  for (size_t i = 8; i < DIAG_ICMP_REQUEST_LEN; ++i) EXPECT_EQ(req[i], 0) << i;
  EXPECT_EQ(icmp_checksum(req, sizeof req), 0) << "a message with its checksum sums to 0";
  // Big-endian checksum computed independently of the memory order.
  uint32_t sum = 0;
  for (size_t i = 0; i < sizeof req; i += 2)
    if (i != 2) sum += static_cast<uint32_t>(req[i] << 8 | req[i + 1]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  EXPECT_EQ(req[2] << 8 | req[3], static_cast<int>(~sum & 0xFFFF));
}

// The reply test over received datagrams: {what, IP header length in
// words, how the ICMP part differs from a good reply, bytes cut off the end,
// from the jig, taken}.
TEST(diag_icmp, ReplyTestTakesOnlyTheJigsReplyToThisRequest) {
  uint8_t req[DIAG_ICMP_REQUEST_LEN];
  diag_icmp_echo_request(0x1234, req);
  constexpr uint32_t kJig = 0xC901A8C0;  // 192.168.1.201
  enum class change { none, own_request, other_id, other_seq };
  struct row {
    const char* what;
    int ihl;
    change c;
    size_t cut;
    bool from_jig;
    bool taken;
  };
  const std::vector<row> rows = {
      {"the reply", 5, change::none, 0, true, true},
      {"the reply after IP options", 7, change::none, 0, true, true},
      {"only the ICMP header after the IP header", 5, change::none, 20, true, true},
      {"the own request seen on loopback", 5, change::own_request, 0, true, false},
      {"another program's identifier", 5, change::other_id, 0, true, false},
      {"another sequence", 5, change::other_seq, 0, true, false},
      {"from another address", 5, change::none, 0, false, false},
      {"ICMP header cut short", 5, change::none, 21, true, false},
      {"header length past the datagram", 15, change::none, 40, true, false},
      {"header length below 20 bytes", 4, change::none, 0, true, false},
      {"shorter than an IP header", 5, change::none, 30, true, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<uint8_t> d(static_cast<size_t>(r.ihl) * 4, 0);
    d[0] = static_cast<uint8_t>(0x40 | r.ihl);
    d.insert(d.end(), req, req + sizeof req);
    uint8_t* icmp = d.data() + r.ihl * 4;
    icmp[0] = 0;
    if (r.c == change::own_request) icmp[0] = 8;
    if (r.c == change::other_id) icmp[4] ^= 1;
    if (r.c == change::other_seq) icmp[6] = 0x10;
    d.resize(d.size() - r.cut);
    // Exactly the datagram's bytes: a read past them is seen by the
    // sanitizers.
    std::vector<uint8_t> exact(d);
    EXPECT_EQ(diag_icmp_reply_matches(exact.data(), exact.size(), r.from_jig ? kJig : kJig + 1, kJig, req), r.taken);
  }
}

}  // namespace
