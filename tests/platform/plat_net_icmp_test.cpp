// The network seam's raw ICMP endpoints: none installed fails the open; the
// kernel's raw sockets (the board's) keep the network policy, wait for a
// datagram through the clock seam with the endpoint's time-out, and give
// each datagram with its IP header and source.  The kernel part runs only
// where this machine lets the test open a raw socket; it talks to the
// loopback interface alone.
#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "plat_clock.h"
#include "plat_net.h"

namespace {

constexpr unsigned kTimeoutMs = 300;
constexpr int kMaxDatagrams = 200;  // other programs' ICMP on loopback is passed over

class PlatNetIcmp : public ::testing::Test {
 protected:
  ~PlatNetIcmp() override { plat_net_set_icmp(nullptr); }
};

TEST_F(PlatNetIcmp, NoEndpointsInstalledFailsTheOpen) {
  plat_net_set_icmp(nullptr);
  errno = 0;
  EXPECT_EQ(plat_icmp_open(), -1);
  EXPECT_EQ(errno, ENETDOWN);
  plat_icmp_socket s;
  EXPECT_FALSE(s.ok());
  const uint8_t b[8] = {8};
  EXPECT_EQ(plat_icmp_send(s.get(), b, sizeof b, htonl(INADDR_LOOPBACK)), -1);
}

TEST_F(PlatNetIcmp, KernelSocketEchoesOnLoopbackKeepsThePolicyAndTimesOut) {
  plat_net_set_policy(PLAT_NET_LOOPBACK);
  plat_net_set_icmp(plat_icmp_raw_ops());
  plat_icmp_socket s;
  if (!s.ok() && (errno == EPERM || errno == EACCES)) GTEST_SKIP() << "no raw sockets here";
  ASSERT_TRUE(s.ok()) << std::strerror(errno);
  ASSERT_EQ(plat_icmp_set_recv_timeout(s.get(), kTimeoutMs), 0);

  // An echo request of our own identifier (not the process id, which other
  // tests of this program may use), checksum over big-endian words.
  const uint16_t id = static_cast<uint16_t>(::getpid() ^ 0x3C3C);
  uint8_t req[16] = {8, 0, 0, 0, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0x0F, 0x00};
  uint32_t sum = 0;
  for (size_t i = 0; i < sizeof req; i += 2) sum += static_cast<uint32_t>(req[i] << 8 | req[i + 1]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  req[2] = static_cast<uint8_t>(~sum >> 8);
  req[3] = static_cast<uint8_t>(~sum);

  // The policy refuses a destination off this machine.
  errno = 0;
  EXPECT_EQ(plat_icmp_send(s.get(), req, sizeof req, htonl(0xC0A801C9)), -1);
  EXPECT_EQ(errno, EACCES);

  // On loopback the socket sees the request itself and the kernel's reply.
  ASSERT_EQ(plat_icmp_send(s.get(), req, sizeof req, htonl(INADDR_LOOPBACK)), static_cast<ssize_t>(sizeof req));
  bool seen_request = false, seen_reply = false;
  uint8_t buf[1024];
  for (int n = 0; n < kMaxDatagrams && !(seen_request && seen_reply); ++n) {
    uint32_t from = 0;
    const ssize_t got = plat_icmp_recv(s.get(), buf, sizeof buf, &from);
    ASSERT_GT(got, 0) << std::strerror(errno);
    const size_t ihl = static_cast<size_t>(buf[0] & 0x0F) * 4;
    ASSERT_GE(static_cast<size_t>(got), ihl + 8);
    EXPECT_EQ(buf[0] >> 4, 4);
    if (std::memcmp(buf + ihl + 4, req + 4, 4) != 0) continue;
    EXPECT_EQ(from, htonl(INADDR_LOOPBACK));
    seen_request |= buf[ihl] == 8;
    seen_reply |= buf[ihl] == 0;
  }
  EXPECT_TRUE(seen_request);
  EXPECT_TRUE(seen_reply);

  // Nothing more of ours: the receive ends with EAGAIN after the time-out.
  ssize_t got = 0;
  uint64_t took = 0;
  for (int n = 0; n < kMaxDatagrams && got >= 0; ++n) {
    const uint64_t t0 = plat_mono_us();
    got = plat_icmp_recv(s.get(), buf, sizeof buf, nullptr);
    took = plat_mono_us() - t0;
  }
  EXPECT_EQ(got, -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_GE(took, uint64_t(kTimeoutMs) * 1000);
}

}  // namespace
