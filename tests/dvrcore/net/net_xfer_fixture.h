// Shared set-up of the live transfer tests: the server tests' sandbox and
// controller, the frame queues filled, the rate states and counts back to
// their start, fixed record rates, and records made as the simulated chip
// delivers them (chip packets cut into records of at most 4 KB behind their
// 8-byte prefixes, the time and format bits written into the header).
#pragma once

#include <cstdint>
#include <vector>

#include "mid_util_vbuf.h"
#include "net_rtsp.h"
#include "net_server_fixture.h"

class xfer_test : public server_test {
 public:
  static float s_fps;          // record frame rate of every channel
  static uint32_t s_bit_rate;  // record bit rate of every channel

 protected:
  void SetUp() override;
  void TearDown() override;

  // The records of one chip packet of channel ch, in vbufs as the recorder
  // hands them on (prefix, offset 8, length).
  static std::vector<vbuf*> video_records(int ch, int type, const std::vector<uint8_t>& es, uint64_t pts, uint32_t time,
                                          int format_bits = 0);
  static std::vector<vbuf*> audio_records(int ch, size_t block, uint64_t pts, uint32_t time);
  // Feeds each record.
  static void feed(const std::vector<vbuf*>& recs);
  // A live session of channel ch with a UDP transport on a free port whose
  // destination is `dest` (as its probe would have set it), playing at
  // `kbps`.
  rtsp_session* udp_session(int ch, int kbps, const struct sockaddr_in& dest);

  network_conf saved_net_;
  camera_conf saved_cam_;
  std::vector<int> fds_;  // RTSP sockets handed to sessions (closed by them)
};
