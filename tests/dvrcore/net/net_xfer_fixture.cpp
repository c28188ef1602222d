/*
 * Sets up and tears down the live transfer tests and builds the records they feed. SetUp saves the
 * network and camera config, switches every camera to video only, starts live transfer, and resets
 * the channels, RTP counts and statistics with fixed rate sources. TearDown restores the saved
 * config and checks that every vbuf came back. video_records and audio_records build a simulated
 * chip packet and cut it into prefixed records, which feed hands on one by one as record messages.
 */
#include "net_xfer_fixture.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "main_sysconf.h"
#include "mid_util_avpacket.h"
#include "net_avstat.h"
#include "net_avstat_testing.h"
#include "net_connect.h"
#include "net_rtp.h"
#include "net_rtp_testing.h"
#include "net_rtsp_testing.h"
#include "net_xfer.h"
#include "net_xfer_testing.h"
#include "sim_media.h"
#include "test_net.h"

// SetUp puts both back to these values before each test, so a test may change them freely.
float xfer_test::s_fps = 30.0f;
uint32_t xfer_test::s_bit_rate = 1'000'000;

namespace {
float fixed_fps(int) { return xfer_test::s_fps; }
uint32_t fixed_rate(int) { return xfer_test::s_bit_rate; }

// Splits pkt into records of at most 4096 bytes. For example, a 5000-byte packet gives records of
// 4096 and 904 bytes, and an empty packet gives none.
std::vector<vbuf*> cut(int ch, int kind, int type, std::vector<uint8_t> pkt) {
  std::vector<vbuf*> out;
  constexpr size_t kRecord = 4096;
  for (size_t at = 0; at < pkt.size(); at += kRecord) {
    const size_t n = std::min(kRecord, pkt.size() - at);
    vbuf* b = vbuf_alloc();
    b->data[0] = static_cast<uint8_t>(ch << 4 | kind);
    // Only the first record carries the type bits, and only the last has 0x08, so a packet of at
    // most 4096 bytes has both in one record.
    b->data[1] = static_cast<uint8_t>((at == 0 ? type << 4 : 0) | (at + n == pkt.size() ? 0x08 : 0));
    // Bytes 2 and 3 hold n/32, low byte first and truncated, so 904 bytes gives 28.
    b->data[2] = static_cast<uint8_t>((n / 32) & 0xFF);
    b->data[3] = static_cast<uint8_t>((n / 32) >> 8);
    std::memset(b->data + 4, 0, 4);
    std::memcpy(b->data + 8, pkt.data() + at, n);
    b->offset = 8;
    b->length = static_cast<uint32_t>(n);
    out.push_back(b);
  }
  return out;
}
}  // namespace

void xfer_test::SetUp() {
  server_test::SetUp();
  // Copied before any change so that TearDown can restore them.
  saved_net_ = *getconf_network_ptr();
  saved_cam_ = *getconf_camera_ptr();
  for (auto& c : getconf_camera_ptr()->m_camera_config.cams) {
    c.video = 1;
    c.audio = 0;
  }
  getconf_network_ptr()->m_mode.bandwidth = 0;
  set_tcp_mode(0);
  set_multicast_on(0);
  ASSERT_GE(vbuf_init(0x8014), 0);
  s_fps = 30.0f;
  s_bit_rate = 1'000'000;
  avstat_set_rec_sources(fixed_fps, fixed_rate);
  net_livexfer_begin();
  change_xfer_buffer();
  net_xfer_reset_channels();
  net_rtp_reset_counts();
  init_avstat();
}

void xfer_test::TearDown() {
  net_rtsp_reset();
  net_xfer_reset_channels();
  net_rtp_reset_counts();
  avstat_set_rec_sources(nullptr, nullptr);
  *getconf_network_ptr() = saved_net_;
  *getconf_camera_ptr() = saved_cam_;
  set_tcp_mode(0);
  set_multicast_on(0);
  // Every record a test builds must be released by the transfer code or the test.
  EXPECT_EQ(vbuf_free_count(), VBUF_COUNT) << "every record released";
  server_test::TearDown();
}

std::vector<vbuf*> xfer_test::video_records(int ch, int type, const std::vector<uint8_t>& es, uint64_t pts,
                                            uint32_t time, int format_bits) {
  std::vector<uint8_t> pkt = sim_video_packet(ch, es.data(), es.size(), type, pts, pts);
  pkt_set_format_bits(format_bits, pkt.data());
  pkt_set_time(time, pkt.data());
  return cut(ch, 2, type, std::move(pkt));
}

std::vector<vbuf*> xfer_test::audio_records(int ch, size_t block, uint64_t pts, uint32_t time) {
  std::vector<uint8_t> data(block, 0x5A);
  std::vector<uint8_t> pkt = sim_audio_packet(ch, data.data(), data.size(), pts);
  pkt_set_time(time, pkt.data());
  return cut(ch, 3, 0, std::move(pkt));
}

void xfer_test::feed(const std::vector<vbuf*>& recs) {
  for (vbuf* b : recs) {
    const dvr_message m = {LIVE_MSG_RECORD, reinterpret_cast<uintptr_t>(b), 0, 0};
    feed_live_frame(&m);
  }
}

rtsp_session* xfer_test::udp_session(int ch, int kbps, const struct sockaddr_in& dest) {
  int sp[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sp) != 0) return nullptr;
  ::close(sp[1]);
  struct sockaddr_in peer = dest;
  rtsp_session* s = add_rtsp_session(sp[0], &peer);
  if (!s) return nullptr;
  s->flags |= RTSP_LIVE;
  s->channel = static_cast<int16_t>(ch);
  s->bandwidth = kbps;
  s->tp.server_port_lo = test_free_ports(1);
  if (open_rtp_udp(s, 0) != 0) return nullptr;
  // Set after open_rtp_udp, so the destination ends up as dest whatever opening wrote.
  s->rtp_dest = dest;
  return s;
}
