// The live transfer feed and the RTP transport: bandwidth and rate control
// tables, the packetiser, the connection accounting, multicast sessions, the
// P+2 request parser, a reference ledger with the live thread running, the
// video-loss markers, and a stream sent to a UDP receiver checked by a
// client written from the packet layout and decoded with ffmpeg.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "main_sysstat.h"
#include "mid_util_avpacket.h"
#include "net_avstat.h"
#include "net_connect.h"
#include "net_multicast.h"
#include "net_multicast_testing.h"
#include "net_rtp.h"
#include "net_rtp_testing.h"
#include "net_rtsp.h"
#include "net_rtsp_testing.h"
#include "net_xfer.h"
#include "net_xfer_fixture.h"
#include "net_xfer_testing.h"
#include "plat_endian.h"
#include "sim_media.h"
#include "test_net.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

struct sockaddr_in loopback(int port) {
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

// Fills n bytes with seed + 7k, wrapping at 256, so neighbouring bytes differ and a byte-pair swap
// in the packetiser shows; seed 1 gives 1, 8, 15, 22 and so on.
std::vector<uint8_t> pattern(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (size_t k = 0; k < n; ++k) v[k] = static_cast<uint8_t>(seed + k * 7);
  return v;
}

// ---- statistics and bandwidth ---------------------------------------------------

TEST_F(xfer_test, StatisticsWindowsAndEstimates) {
  // Starting at -1 lets the expectation see that get_avstat wrote zeros, not that the values were
  // left alone.
  int all = -1, ip = -1, i = -1;
  EXPECT_EQ(get_avstat(2, &all, &ip, &i), 0);
  EXPECT_EQ(all + ip + i, 0) << "no samples: zero rates";
  // Seventy I-frame samples: the ten 999999 outliers come first and are pushed out of the
  // 60-sample window, so only the 1300-byte samples shape the estimate.
  for (int k = 0; k < 70; ++k) proc_avstat(2, 1, k < 10 ? 999999 : 1300);  // the first ten leave the 60-window
  for (int k = 0; k < 4; ++k) proc_avstat(2, 2, 650);
  proc_avstat(2, 3, 325);
  proc_avstat(2, 0, 5000);  // audio adds nothing
  // The expected 60 is the I-frame sample count left in the window after the ten oldest dropped
  // out.
  EXPECT_EQ(get_avstat(2, &all, &ip, &i), 60);
  // a = 1300, p = 650 * 4, b = 325 * 8; x 8 bits x 30 fps / 13.
  EXPECT_EQ(i, 24000);
  EXPECT_EQ(ip, 72000);
  EXPECT_EQ(all, 120000);
  // After the reset a single sample makes the count 1, so the window starts over, not at 61.
  reset_avstat(2);
  proc_avstat(2, 1, 13);
  EXPECT_EQ(get_avstat(2, &all, &ip, &i), 1) << "a reset takes effect at the next sample";
}

// Each row sets the bandwidth index, audio, transport, multicast and connection counts from
// scratch; the resets at the top keep one row's sessions and counts from leaking into the next.
TEST_F(xfer_test, BandwidthOfAChannel) {
  struct row {
    const char* what;
    int index, tcp, multicast, audio0, conns0, conns1, limit_kbps, want, low_band;
  };
  const row rows[] = {
      {"multicast: a sixteenth of T and a quarter", 0, 0, 1, 0, 1, 0, 0, 655360, 0},
      {"UDP margin", 3, 0, 0, 0, 1, 0, 0, 1310720, 0},
      {"TCP margin", 3, 1, 0, 0, 1, 0, 0, 1114112, 0},
      {"audio of channel 1 per connection, split by 2", 3, 0, 0, 1, 2, 0, 0, 613120, 0},
      {"below 200 kbit/s: low band, audio not deducted", 9, 0, 0, 1, 1, 0, 0, 163840, 1},
      {"split over every connection", 0, 0, 0, 0, 2, 2, 0, 2621440, 0},
      {"a session's limit", 0, 0, 0, 0, 1, 0, 512, 655360, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    net_rtsp_reset();
    net_xfer_reset_channels();
    net_rtp_reset_counts();
    getconf_network_ptr()->m_mode.bandwidth = r.index;
    getconf_camera_ptr()->m_camera_config.cams[0].audio = r.audio0;
    set_tcp_mode(r.tcp);
    set_multicast_on(r.multicast);
    net_rtp_set_connection_count(0, r.conns0);
    net_rtp_set_connection_count(1, r.conns1);
    if (r.limit_kbps) {
      rtsp_session* s = add_rtsp_session(::dup(0), nullptr);
      ASSERT_NE(s, nullptr);
      s->bandwidth = r.limit_kbps;
      update_channel_bandwidth_limit(0);
    }
    // The channels were reset just above, so this first look reports the computed value, not the 0
    // an unchanged channel gets.
    EXPECT_EQ(get_cur_bandwidth(0), r.want);
    EXPECT_EQ(is_live_low_band(), r.low_band);
  }
  // Later tests expect unicast, so multicast is switched off again.
  set_multicast_on(0);
}

// get_cur_bandwidth hands each channel a new value once after a change and 0 while nothing
// changed, so callers can tell when to recompute their rate.
TEST_F(xfer_test, BandwidthIsRecomputedOnlyWhenSomethingChanged) {
  net_rtp_set_connection_count(0, 1);
  const int w = get_cur_bandwidth(0);
  EXPECT_GT(w, 0);
  EXPECT_EQ(get_cur_bandwidth(0), 0) << "unchanged";
  EXPECT_EQ(get_cur_bandwidth(1), w) << "every channel was pending after the first look";
  EXPECT_EQ(get_cur_bandwidth(1), 0);
  // Changing channel 0's own count leaves its answer at 0, as the expectation below shows.
  net_rtp_set_connection_count(0, 2);
  EXPECT_EQ(get_cur_bandwidth(0), 0) << "the count alone marks the others, not the caller";
  // A new index marks every channel, so both channel 0 and channel 1 now report a value.
  getconf_network_ptr()->m_mode.bandwidth = 1;
  EXPECT_GT(get_cur_bandwidth(0), 0) << "a new bandwidth index";
  EXPECT_GT(get_cur_bandwidth(1), 0);
  // A session limit changed through update_channel_bandwidth_limit marks channel 1 as well.
  rtsp_session* s = add_rtsp_session(::dup(0), nullptr);
  s->bandwidth = 100;
  update_channel_bandwidth_limit(0);
  EXPECT_GT(get_cur_bandwidth(1), 0) << "a changed limit";
}

// ---- rate control -----------------------------------------------------------------

TEST_F(xfer_test, FirstModeFromTheRecordRate) {
  // Index 9, one connection, UDP: W = 163840.  Young statistics: all = R x 5/4,
  // ip = R x 3/4, i = R / 2.
  struct row {
    // r is the record bit rate fed through s_bit_rate; mode, skip and send_rate are what the first
    // rate update is expected to choose from it.
    uint32_t r;
    int mode, skip, rate;
  };
  const row rows[] = {
      {100000, 3, 0, 30},  // all 125000 fits
      {200000, 2, 0, 11},  // ip 150000 fits: 30 x 5 / 13
      {300000, 1, 0, 2},   // I frames only: 30 / 13
      {800000, 1, 2, 0},   // i 400000: one I frame of three, 30 / 39
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.r);
    net_xfer_reset_channels();
    getconf_network_ptr()->m_mode.bandwidth = 9;
    net_rtp_set_connection_count(0, 1);
    // With no samples yet, the estimates come from this record rate, scaled as the opening comment
    // gives.
    s_bit_rate = r.r;
    xinfo* st = net_xinfo(0);
    update_live_rate(0, 2, st);
    EXPECT_EQ(st->last_bw, 163840);
    EXPECT_EQ(st->mode, r.mode);
    EXPECT_EQ(st->skip, r.skip);
    EXPECT_EQ(st->send_rate, r.rate);
    EXPECT_EQ(st->max_type, 1) << "P and B frames wait for the next I frame";
    EXPECT_EQ(st->skip_countdown, r.skip);
  }
}

TEST_F(xfer_test, SkipTwoSendsOneIFrameOfThree) {
  getconf_network_ptr()->m_mode.bandwidth = 9;
  net_rtp_set_connection_count(0, 1);
  s_bit_rate = 800000;
  // I frames of 20000 bytes estimate i = 369230: i / 3 and i / 2 stay
  // within 0.9 - 1.1 W, so the skip holds.
  for (int k = 0; k < 9; ++k) feed(video_records(0, 1, pattern(20000 - 32), 90000 * k, 1'700'000'000));
  EXPECT_EQ(net_xinfo(0)->skip, 2);
  EXPECT_EQ(net_xfer_queued(0), 3);
}

TEST_F(xfer_test, HysteresisStepsAtIFrames) {
  getconf_network_ptr()->m_mode.bandwidth = 9;  // W = 163840
  net_rtp_set_connection_count(0, 1);
  s_bit_rate = 100000;  // mode 3
  xinfo* st = net_xinfo(0);
  // all = size x 8 x 30 / 13.  9318 bytes: 1.05 W, within the band.
  for (int k = 0; k < 5; ++k) {
    // Each frame is drained at once, so the estimate moves while the queue never fills.
    feed(video_records(0, 1, pattern(9318 - 32), 0, 0));
    while (net_xfer_queued(0) > 0) net_livexfer_pass();
  }
  EXPECT_EQ(st->mode, 3);
  EXPECT_EQ(st->counter, 0);
  // 12000 bytes: 1.35 W.  The first frame over counts 1, the second steps
  // down to I and P frames and closes the B layer at once.
  feed(video_records(0, 1, pattern(12000 - 32), 0, 0));
  EXPECT_EQ(st->counter, 1);
  EXPECT_EQ(st->mode, 3);
  feed(video_records(0, 1, pattern(12000 - 32), 0, 0));
  EXPECT_EQ(st->mode, 2);
  EXPECT_EQ(st->max_type, 2);
  EXPECT_EQ(st->send_rate, 11);
  EXPECT_EQ(st->counter, 0);
  while (net_xfer_queued(0) > 0) net_livexfer_pass();
  // The free buffer count is taken here so the check below shows that the dropped B frame's buffer
  // came straight back.
  const int before = vbuf_free_count();
  feed(video_records(0, 3, pattern(500), 0, 0));  // a B frame is dropped now
  EXPECT_EQ(net_xfer_queued(0), 0);
  EXPECT_EQ(vbuf_free_count(), before);
}

// Channel 4 was never given a connection count, so its records are neither queued nor counted in
// the statistics.
TEST_F(xfer_test, NothingIsGatheredForAChannelNobodyWatches) {
  feed(video_records(4, 1, pattern(3000), 0, 0));
  EXPECT_EQ(net_xfer_queued(4), 0);
  int all, ip, i;
  EXPECT_EQ(get_avstat(4, &all, &ip, &i), 0) << "no statistics";
  EXPECT_EQ(vbuf_free_count(), VBUF_COUNT);
}

// A payload of 11 x 4096 - 100 bytes needs 11 records, more than a group holds; the whole frame is
// dropped and every buffer returns to the free list.
TEST_F(xfer_test, FrameOfMoreRecordsThanAGroupHoldsIsDroppedWhole) {
  net_rtp_set_connection_count(0, 1);
  feed(video_records(0, 1, pattern(11 * 4096 - 100), 0, 0));  // 11 records
  EXPECT_EQ(net_xfer_queued(0), 0);
  EXPECT_EQ(vbuf_free_count(), VBUF_COUNT);
  feed(video_records(0, 1, pattern(3000), 0, 0));
  EXPECT_EQ(net_xfer_queued(0), 1) << "the next I frame goes";
}

// ---- packets ----------------------------------------------------------------------

struct capture {
  // Each packet is copied, since the packetiser may reuse its buffer between calls; first keeps
  // the flag passed with each packet.
  std::vector<std::vector<uint8_t>> packets;
  std::vector<bool> first;
};
// The capture sink returns 0 for each packet.
int keep(void* ctx, uint8_t* p, int n, bool first) {
  auto* c = static_cast<capture*>(ctx);
  c->packets.emplace_back(p, p + n);
  c->first.push_back(first);
  return 0;
}

// 3000 bytes split as 1396 after a 44-byte first header, then 1420 after a 20-byte header, then
// the 184 left: 1396 + 1420 + 184 = 3000.
TEST_F(xfer_test, PacketiserSplitsAFrameIntoHeaderedChunks) {
  std::vector<uint8_t> pkt = sim_video_packet(3, pattern(3000 - 32).data(), 3000 - 32, 2, 90000, 90000);
  pkt_set_format_bits(5, pkt.data());
  pkt_set_time(1'700'000'123, pkt.data());
  const rtp_piece piece = {pkt.data(), 3000, static_cast<uint32_t>(pkt.size())};
  rtp_frame f = {};
  f.channel = 3;
  f.pieces = &piece;
  f.count = 1;
  f.total = 3000;
  f.rate = 11;
  f.audio_flag = true;
  f.motion = true;
  capture c;
  ASSERT_EQ(packetize_frame(&f, keep, &c), 3);
  const int sizes[] = {44 + 1396, 20 + 1420, 20 + 184};
  const int types[] = {2, 1, 1};
  uint32_t payload = 0;
  for (int k = 0; k < 3; ++k) {
    const std::vector<uint8_t>& p = c.packets[k];
    ASSERT_EQ(static_cast<int>(p.size()), sizes[k]);
    // In RTP terms, 0x90 is version 2 with the extension bit set; 97 is the payload type and 0x80
    // in byte 1 is the marker.
    EXPECT_EQ(p[0], 0x90);
    EXPECT_EQ(p[1], (k == 2 ? 0x80 : 0) | 97) << "marker on the last";
    EXPECT_EQ(get_be32(p.data() + 4), 1000u) << "DTS / 2 / 45: milliseconds";
    EXPECT_EQ(get_be32(p.data() + 8), 0u);
    // Bytes 12 to 15 carry 2 and 7 on the first packet and 1 and 1 on the rest.
    EXPECT_EQ(get_be16(p.data() + 12), types[k]);
    EXPECT_EQ(get_be16(p.data() + 14), k == 0 ? 7 : 1);
    const int h = k == 0 ? 44 : 20;
    // The little-endian word at 16 holds the payload bytes in this packet, its size minus its
    // header.
    EXPECT_EQ(get_le32(p.data() + 16), static_cast<uint32_t>(sizes[k] - h));
    // The payload is the stored frame with its words swapped back.
    for (int j = 0; j + 1 < sizes[k] - h; j += 2) {
      ASSERT_EQ(p[h + j], pkt[payload + j + 1]);
      ASSERT_EQ(p[h + j + 1], pkt[payload + j]);
    }
    payload += sizes[k] - h;
  }
  // The extension starts at 16, so its bit word sits at byte 36 of the first packet and the time
  // at byte 40.
  const uint8_t* e = c.packets[0].data() + 16;
  const uint32_t bits = get_le32(e + 20);
  EXPECT_EQ(bits & 3, 2u) << "P picture";
  EXPECT_EQ(bits >> 2 & 1, 1u) << "audio";
  EXPECT_EQ(bits >> 3 & 1, 0u) << "live";
  EXPECT_EQ(bits >> 4 & 3, 2u) << "motion, no alarm";
  EXPECT_EQ(bits >> 7 & 1, 1u);
  EXPECT_EQ(bits >> 8 & 0x3F, 11u);
  // The bits above 13 carry the frame total, 3000 here, and bits 8 to 13 carry f.rate, 11.
  EXPECT_EQ(bits >> 14, 3000u);
  EXPECT_EQ(get_le32(e + 24), 1'700'000'123u);

  // Whole-frame mode: one header announcing the whole frame, then raw writes.
  f.whole = true;
  capture w;
  ASSERT_EQ(packetize_frame(&f, keep, &w), 3);
  // In whole-frame mode the first packet keeps its 44-byte header with 1396 bytes, and the marker
  // is already on it.
  EXPECT_EQ(w.packets[0].size(), 1440u);
  EXPECT_EQ(w.packets[0][1], 0x80 | 97);
  EXPECT_EQ(get_le32(w.packets[0].data() + 16), 3000u);
  EXPECT_EQ(w.packets[1].size(), 1440u);
  // Raw writes follow in 1440-byte pieces with no header: 3000 - 1396 - 1440 leaves 164 for the
  // last.
  EXPECT_EQ(w.packets[2].size(), 3000u - 1396 - 1440);
  EXPECT_EQ(w.packets[1][0], pkt[1396 + 1]) << "raw, swapped";

  uint8_t empty[44];
  // The empty packet is 44 bytes with the marker set; every byte from 4 on is zero except 12 to
  // 15.
  build_empty_video_packet(empty);
  EXPECT_EQ(empty[1], 0x80 | 97);
  EXPECT_EQ(get_be16(empty + 12), 2);
  EXPECT_EQ(get_be16(empty + 14), 7);
  for (int k = 4; k < 44; ++k)
    if (k < 12 || k > 15) {
      EXPECT_EQ(empty[k], 0) << k;
    }
}

// The rate field of a stored frame follows the DTS gap to the previous frame of the same session
// at 90 kHz: 90000 / 3600 = 25 and 90000 / 3000 = 30.
TEST_F(xfer_test, StoredFramesArePacedPerReceiver) {
  int port = 0;
  const int rx = test_udp_socket(&port);
  ASSERT_GE(rx, 0);
  rtsp_session* s = udp_session(0, 100, loopback(port));
  ASSERT_NE(s, nullptr);
  struct row {
    uint64_t dts;
    int rate;
  };
  // The first frame and a step back to 900000 expect 1; a gap of 450 ticks would be 200 frames a
  // second, and the row expects 30.
  const row rows[] = {{900000, 1}, {903600, 25}, {906600, 30}, {900000, 1}, {900450, 30}};
  for (const row& r : rows) {
    std::vector<uint8_t> pkt = sim_video_packet(0, pattern(200).data(), 200, 1, r.dts, r.dts);
    ASSERT_EQ(send_stored_frame(0, s, pkt.data(), 0), 1);
    std::string d;
    ASSERT_TRUE(test_udp_receive(rx, &d, 2000));
    // The bit word is at byte 36, inside the 44-byte first header.
    const uint32_t bits = get_le32(reinterpret_cast<const uint8_t*>(d.data()) + 36);
    EXPECT_EQ(bits >> 8 & 0x3F, static_cast<uint32_t>(r.rate)) << r.dts;
    EXPECT_EQ(bits >> 3 & 1, 1u) << "stored";
  }
  ::close(rx);
}

// ---- transports -------------------------------------------------------------------

TEST_F(xfer_test, RecorderIsToldAtTheFirstLiveTransportAndTheLast) {
  // The call empties the posted messages, so later ids() calls see only what these sessions post.
  posted();
  rtsp_session* a = udp_session(1, 100, loopback(9));
  rtsp_session* b = udp_session(1, 100, loopback(9));
  ASSERT_TRUE(a && b);
  auto ids = [&] {
    std::vector<uintptr_t> v;
    for (const dvr_message& m : posted()) v.push_back(m.id);
    return v;
  };
  // Only the first of the two live transports on channel 1 posts the add message.
  EXPECT_EQ(ids(), std::vector<uintptr_t>{msg_rec_add_network_send});
  EXPECT_EQ(get_rtp_connection_count(1), 2);
  EXPECT_EQ(get_rtp_connection_count(16), 2);
  EXPECT_EQ(get_rtp_live_streams(), 2);
  // Closing one of two transports posts nothing; closing the last one with close_rtp_transport
  // posts the delete message and clears the connection mask.
  close_rtsp_session(a);
  EXPECT_TRUE(ids().empty());
  EXPECT_EQ(get_rtp_connection_count(1), 1);
  close_rtp_transport(b);
  EXPECT_EQ(ids(), std::vector<uintptr_t>{msg_rec_del_network_send});
  EXPECT_EQ(get_rtp_connection_count(1), 0);
  EXPECT_EQ(net_rtp_connection_mask(), 0u);
  // Video lost on the channel: the transport opens uncounted; present again,
  // it counts.
  setstat_vloss_mask(0x0002);
  // While bit 1 of the video-loss mask is set, the reopened transport is not counted;
  // set_rtp_video_present counts it and returns 1.
  ASSERT_EQ(open_rtp_udp(b, 0), 0);
  EXPECT_EQ(get_rtp_connection_count(1), 0);
  EXPECT_EQ(set_rtp_video_present(b, 1), 1);
  EXPECT_EQ(get_rtp_connection_count(1), 1);
  setstat_vloss_mask(0);
}

TEST_F(xfer_test, UdpProbeIsTakenOnlyFromTheClientsAddress) {
  int port = 0;
  const int rx = test_udp_socket(&port);
  struct sockaddr_in other = loopback(0);
  other.sin_addr.s_addr = htonl(0x7F000002);  // 127.0.0.2
  rtsp_session* s = udp_session(0, 100, loopback(0));
  ASSERT_NE(s, nullptr);
  s->peer = other;  // the RTSP client is 127.0.0.2
  // The destination is cleared so that only an accepted probe can set it again.
  std::memset(&s->rtp_dest, 0, sizeof(s->rtp_dest));
  const struct sockaddr_in server = loopback(s->tp.server_port_lo);
  ASSERT_EQ(::sendto(rx, "x", 1, 0, reinterpret_cast<const sockaddr*>(&server), sizeof(server)), 1);
  net_fdset set;
  set.add(s->rtp_sock.get());
  ASSERT_EQ(set.wait(2000), 1);
  rtsp_network_handler(&set, 1);
  EXPECT_EQ(s->rtp_dest.sin_port, 0) << "a probe from another address names no destination";
  // With no destination set, rtp_udp_sendto sends nothing and returns 0.
  EXPECT_EQ(rtp_udp_sendto(s, 3, reinterpret_cast<const uint8_t*>("abc")), 0) << "nothing sent before";
  s->peer = loopback(0);
  ASSERT_EQ(::sendto(rx, "y", 1, 0, reinterpret_cast<const sockaddr*>(&server), sizeof(server)), 1);
  ASSERT_EQ(set.wait(2000), 1);
  rtsp_network_handler(&set, 1);
  // Once the peer matches the probe's source, its port becomes the RTP destination and the probe
  // is echoed back to it.
  EXPECT_EQ(ntohs(s->rtp_dest.sin_port), port);
  std::string echo;
  ASSERT_TRUE(test_udp_receive(rx, &echo, 2000));
  EXPECT_EQ(echo, "y");
  ::close(rx);
}

TEST_F(xfer_test, MulticastKeepsItsSocketsUntilItsSettingsChange) {
  net_trans_conf& t = getconf_network_ptr()->m_trans;
  t.multicast_ip[0] = 239;
  t.multicast_ip[1] = 1;
  t.multicast_ip[2] = 2;
  t.multicast_ip[3] = 3;
  t.udp_port = 40000;
  t.ttl = 4;
  // An argument of 1 opens the sessions from m_trans; 0 closes them, as the end of the test shows.
  update_multicast_sessions(1);
  EXPECT_EQ(net_multicast_opens(), 1);
  const int sock = net_multicast_socket(5);
  uint8_t pkt[44];
  build_empty_video_packet(pkt);
  multicast_sendto(5, pkt, sizeof(pkt));  // refused on this machine; the number is used
  multicast_sendto(5, pkt, sizeof(pkt));
  // Each send attempt takes a sequence number even when the send is refused, so two calls give 2.
  EXPECT_EQ(net_multicast_seq(5), 2);
  update_multicast_sessions(1);
  EXPECT_EQ(net_multicast_opens(), 1);
  EXPECT_EQ(net_multicast_socket(5), sock);
  EXPECT_EQ(net_multicast_seq(5), 2) << "unchanged settings keep the sequence";
  // Changing the TTL reopens the sockets, which counts as a second open and starts the sequence
  // from 0.
  t.ttl = 5;
  update_multicast_sessions(1);
  EXPECT_EQ(net_multicast_opens(), 2);
  EXPECT_EQ(net_multicast_seq(5), 0);
  update_multicast_sessions(0);
  EXPECT_EQ(net_multicast_socket(5), -1);
  EXPECT_EQ(is_multicast_open(), 0);
}

// kind 1 is a session id, 2 a backup request, 0 asks for more bytes and -1 rejects the text;
// drained says no more bytes will come.
TEST_F(xfer_test, RtpTcpRequestParser) {
  struct row {
    const char* text;
    bool drained;
    int kind;
    uint32_t id;
    int channel;
  };
  const row rows[] = {
      {"Session: 12\r\n", false, 1, 12, 0},
      {"Session: 12", true, 1, 12, 0},
      {"Session: 12", false, 0, 0, 0},  // more digits may follow
      {"Sess", false, 0, 0, 0},
      {"Session: 0\r\n", false, -1, 0, 0},
      {"Session: x\r\n", false, -1, 0, 0},
      {"Session: 99999999999\r\n", false, -1, 0, 0},
      {"GET / HTTP/1.0\r\n", false, -1, 0, 0},
      {"Backup: channel=3,clock=20231114-221320-20231114 221400\r\n", false, 2, 0, 3},
      {"Backup: channel=3,clock=20231114-221320-20231114-2214", false, 0, 0, 0},
      {"Backup: channel=17,clock=20231114-221320-20231114-221400\r\n", false, -1, 0, 0},
      {"Backup: channel=0,clock=20231114-221320-20231114-221400\r\n", false, -1, 0, 0},
      {"Backup: channel=3,clock=20231314-221320-20231114-221400\r\n", false, -1, 0, 0},
      {"Backup: channel=3,clock=20231114-221320-20231114-211400\r\n", false, -1, 0, 0},  // ends before it starts
      {"Backup: channel=3,clock=2023111-221320-20231114-221400\r\n", false, -1, 0, 0},
      {"Backup: channel=3,clock=20231114-221320\r\n", false, -1, 0, 0},
      {"Backup: channel=,clock=20231114-221320-20231114-221400\r\n", false, -1, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    const rtp_tcp_request q = parse_rtp_tcp_request(r.text, std::strlen(r.text), r.drained);
    EXPECT_EQ(q.kind, r.kind);
    if (r.kind == 1) {
      EXPECT_EQ(q.session_id, r.id);
    }
    if (r.kind == 2) {
      EXPECT_EQ(q.channel, r.channel);
      EXPECT_EQ(q.start, 1'699'999'999 + 1);  // zone UTC0: 2023-11-14 22:13:20
      EXPECT_EQ(q.end, q.start + 40);
    }
  }
  // The size text in the answer depends on both arguments; (2, 1) leaves it empty.
  EXPECT_EQ(rtp_backup_answer(0, 2), "m=video 0 TCP RTP/AVP 97 MP4V 352_240m=audio 0 TCP RTP/AVP 101 G.711\r\n");
  EXPECT_EQ(rtp_backup_answer(1, 0), "m=video 0 TCP RTP/AVP 97 MP4V 720_576m=audio 0 TCP RTP/AVP 101 G.711\r\n");
  EXPECT_EQ(rtp_backup_answer(2, 1), "m=video 0 TCP RTP/AVP 97 MP4V m=audio 0 TCP RTP/AVP 101 G.711\r\n");
}

// ---- the live thread ----------------------------------------------------------------

TEST_F(xfer_test, EveryRecordIsReleasedOnceWithTheLiveThreadRunning) {
  int port = 0;
  const int rx = test_udp_socket(&port);
  ASSERT_NE(udp_session(0, 2048, loopback(port)), nullptr);
  ASSERT_NE(udp_session(5, 2048, loopback(port)), nullptr);
  getconf_network_ptr()->m_mode.bandwidth = 0;
  // net_livexfer_pass returns 0 until the stop posted below is seen, so the thread spins pass
  // after pass until then.
  std::thread live([] {
    while (net_livexfer_pass() == 0) {
    }
  });
  // A minute of two cameras at 15 frames per second: groups of 13, audio
  // blocks in between, frames of one to three records.
  const int types[13] = {1, 2, 3, 3, 2, 3, 3, 2, 3, 3, 2, 3, 3};
  for (int k = 0; k < 60 * 15; ++k) {
    for (int ch : {0, 5}) {
      const int type = types[k % 13];
      feed(video_records(ch, type, pattern(type == 1 ? 9000 : 1500 + (k % 5) * 300), 6000ull * k,
                         1'700'000'000 + k / 15));
      if (k % 4 == 0) feed(audio_records(ch, 2052, 6000ull * k, 1'700'000'000 + k / 15));
      // As the camera would: the next frame comes once the thread has room.
      for (int w = 0; w < 2000 && net_xfer_queued(ch) >= 3; ++w)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // The stop is posted before the join so the thread's loop ends.
  net_livexfer_post_stop();
  live.join();
  // More than two channels x 900 frames means audio or multi-packet frames went out as well.
  EXPECT_GT(net_xfer_frames_sent(), 2 * 60 * 15);
  EXPECT_EQ(vbuf_free_count(), VBUF_COUNT);
  ::close(rx);
}

TEST_F(xfer_test, VideoLossMarkersOnceASecondUntilVideoReturns) {
  int port = 0;
  const int rx = test_udp_socket(&port);
  rtsp_session* s = udp_session(3, 8192, loopback(port));
  ASSERT_NE(s, nullptr);
  setstat_vloss_mask(0x0008);
  // Mask 0x0008 names channel 3, the channel of the session.
  const dvr_message loss = {msg_evt_video_loss, 0x0008, 0, 0};
  feed_live_frame(&loss);
  std::string d;
  int markers = 0, passes = 0;
  do {
    // At 200 ms a pass, a second is five passes, and five markers need at least 20 passes.
    net_livexfer_pass();  // idle: 200 ms of the fake clock
    ++passes;
    while (test_udp_receive(rx, &d, 0)) {
      EXPECT_EQ(d.size(), 44u);
      EXPECT_EQ(static_cast<uint8_t>(d[1]), 0x80 | 97);
      ++markers;
    }
  } while (net_xfer_marker_countdown() > 0);
  EXPECT_EQ(markers, 5) << "once a second for five seconds";
  EXPECT_GE(passes, 20);
  EXPECT_EQ(get_rtp_connection_count(3), 0) << "the channel without video counts no connection";

  // Lost again; the video returns (the next mask names it no more) and a
  // frame of the channel ends the markers.
  feed_live_frame(&loss);
  net_livexfer_pass();
  while (test_udp_receive(rx, &d, 0)) {
  }
  setstat_vloss_mask(0);
  update_session_video_states(0);
  EXPECT_EQ(get_rtp_connection_count(3), 1);
  // A 1000-byte frame fits one packet, so the single packet after the markers stop is this frame.
  feed(video_records(3, 1, pattern(1000), 0, 0));
  EXPECT_EQ(net_xfer_queued(3), 1);
  while (net_xfer_marker_countdown() > 0) net_livexfer_pass();
  EXPECT_EQ(net_xfer_marker_mask(), 0u);
  int frames = 0;
  while (test_udp_receive(rx, &d, 0)) {
    EXPECT_GT(d.size(), 44u) << "no more markers";
    ++frames;
  }
  EXPECT_EQ(frames, 1);
  ::close(rx);
}

TEST_F(xfer_test, BandwidthIndexNineOnFullD1SendsIFramesOnly) {
  getconf_network_ptr()->m_mode.bandwidth = 9;
  net_rtp_set_connection_count(2, 1);
  s_bit_rate = 2'000'000;  // a full-D1 stream
  const int types[13] = {1, 2, 3, 3, 2, 3, 3, 2, 3, 3, 2, 3, 3};
  int i_frames = 0;
  for (int k = 0; k < 13 * 8; ++k) {
    const int type = types[k % 13];
    feed(video_records(2, type, pattern(type == 1 ? 30000 : 8000), 0, 0));
    const int queued = net_xfer_queued(2);
    EXPECT_TRUE(queued == 0 || type == 1) << "frame " << k << " type " << type;
    i_frames += queued;
    while (net_xfer_queued(2) > 0) net_livexfer_pass();
  }
  EXPECT_EQ(net_xinfo(2)->mode, 1);
  EXPECT_GE(i_frames, 1);
  EXPECT_LT(i_frames, 8) << "I frames are skipped too";
}

// The stream of camera 1 sent to a UDP receiver: the client checks every
// packet against the layout and rebuilds the elementary stream, which ffmpeg
// decodes.
TEST_F(xfer_test, UdpStreamDecodesAtTheReceiver) {
  // The test is skipped when python3 or ffmpeg is not installed on the host.
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("ffmpeg");
  sim_clip_key key;
  key.ch = 0;
  const auto clip = sim_media_clip(key);
  ASSERT_NE(clip, nullptr);
  int port = 0;
  const int rx = test_udp_socket(&port);
  // A 4 MiB receive buffer keeps datagrams from being dropped between the drains below.
  int big = 4 << 20;
  ::setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
  ASSERT_NE(udp_session(0, 8192, loopback(port)), nullptr);
  getconf_camera_ptr()->m_camera_config.cams[0].audio = 1;
  std::string dump;
  int pictures = 0;
  for (size_t k = 0; k < clip->frames.size() && k < 26; ++k) {
    const sim_frame& fr = clip->frames[k];
    // A DTS step of 3003 ticks gives 90000 / 3003, just under 30 frames a second.
    feed(video_records(0, fr.type, fr.data, 3003ull * k, 1'700'000'000 + static_cast<uint32_t>(k / 30), 4));
    if (k % 5 == 0) feed(audio_records(0, 2052, 3003ull * k, 1'700'000'000));
    ++pictures;
    while (net_xfer_queued(0) > 0) net_livexfer_pass();
    std::string d;
    while (test_udp_receive(rx, &d, 50)) {
      const uint32_t n = static_cast<uint32_t>(d.size());
      // Each datagram is stored behind its length as a 4-byte word in host byte order, the framing
      // the check script reads.
      dump.append(reinterpret_cast<const char*>(&n), 4);
      dump += d;
    }
  }
  const std::string file = sb_.root() + "/rtp.bin", es = sb_.root() + "/live.m4v";
  test_sandbox::write_file(file, dump);
  // The script is expected to report every picture fed, and it writes the elementary stream to es.
  EXPECT_EQ(test_python("tests/dvrcore/net/rtp_check.py", {file, es, "1700000000"}),
            "ok " + std::to_string(pictures) + "\n");
  std::string out;
  // With -xerror any decode error makes ffmpeg fail.
  EXPECT_EQ(test_run({"ffmpeg", "-v", "error", "-xerror", "-f", "m4v", "-i", es, "-f", "null", "-"}, &out), 0) << out;
  ::close(rx);
}

// A receiver over TCP that takes nothing is cut off 10 s after the first
// frame left out, even while the small P frames between its I frames would
// still fit in what is waiting for it; one that reads everything is kept.
TEST_F(xfer_test, StalledTcpReceiverIsCutOffWhileSmallFramesStillFit) {
  struct receiver {
    int peer = -1;
    rtsp_session* s = nullptr;
  };
  auto make = [&](int ch) {
    receiver r;
    int ctl[2], rtp[2];
    // The control pair's far end is closed at once; only the RTP pair's far end, r.peer, is read
    // or left unread by the test.
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ctl), 0);
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, rtp), 0);
    ::close(ctl[1]);
    struct sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    r.s = add_rtsp_session(ctl[0], &peer);
    EXPECT_NE(r.s, nullptr);
    r.s->flags |= RTSP_LIVE;
    r.s->channel = static_cast<int16_t>(ch);
    r.s->bandwidth = 100000;
    // The near end of the RTP pair becomes the session's TCP transport.
    EXPECT_EQ(attach_rtp_tcp(r.s, rtp[0]), 0);
    r.peer = rtp[1];
    return r;
  };
  const receiver stalled = make(2);
  const receiver reading = make(3);
  std::vector<uint8_t> iframe(60000), pframe(1000);
  for (std::vector<uint8_t>* f : {&iframe, &pframe}) {
    (*f)[0] = 0x80;
    (*f)[1] = 0x80 | 97;  // one packet per frame: it carries the marker
  }
  int cut_at = -1;
  // 10 frames a second: five I frames (the fifth no longer fits), then an I
  // frame in ten.
  for (int n = 0; n < 400 && cut_at < 0; ++n) {
    const bool i = n < 5 || n % 10 == 0;
    std::vector<uint8_t>& f = i ? iframe : pframe;
    for (int ch : {2, 3}) {
      const rtp_chunk c = {ch, static_cast<int>(f.size()), f.data(), true, i, static_cast<uint32_t>(f.size())};
      send_live_rtp_chunk(&c);
    }
    char buf[65536];
    // Only the reading receiver is drained; the stalled peer is never read.
    while (::recv(reading.peer, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
    // The cut is seen as the stalled session's RTP socket no longer being open.
    if (!stalled.s->rtp_sock.ok()) cut_at = n;
    // Each frame moves the fake clock by 100 ms, so frame n is at n / 10 seconds.
    clock_->advance_ms(100);
  }
  // What waits for it (256 KiB) has no room for the fifth frame; ten seconds
  // later it is cut off.
  EXPECT_GE(cut_at, 100);
  EXPECT_LE(cut_at, 200);
  EXPECT_TRUE(reading.s->rtp_sock.ok());
  ::close(stalled.peer);
  ::close(reading.peer);
}

}  // namespace
