// Remote playback and network backup as a client receives them: real RTSP
// search sessions with an RTP-over-TCP transport on a socket pair, and
// backup threads streaming over a socket pair.  The byte streams are taken
// apart by a reader written from the packet layout (16-byte RTP header in
// network order, the extension whose body begins with the payload length in
// little-endian order; whole-frame mode announces the whole frame in its
// first packet and sends the rest raw), and the payloads, swapped back, are
// compared with the recorded packets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "net_rtp.h"
#include "net_rtsp.h"
#include "net_rtsp_testing.h"
#include "net_search_backup.h"
#include "net_search_main.h"
#include "net_search_main_testing.h"
#include "plat_thread_testing.h"
#include "search_stream_fixture.h"

namespace {

uint32_t be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// One frame as received.
struct rx_frame {
  bool empty;
  int payload_type;
  uint32_t ts;
  uint32_t bits;  // video extension's bit word
  uint32_t time_sec;
  std::vector<uint8_t> natural;  // the payload: the packet in natural byte order
};

// One frame of a byte stream at *at: 1 (taken, *at moved on), 0 when the
// stream ends inside it, -1 (with `why`) when it does not follow the layout.
int parse_one(const std::string& s, bool whole, size_t* at, rx_frame* f, std::string* why) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(s.data());
  size_t k = *at;
  if (s.size() - k < 20) return 0;
  const uint8_t* p = b + k;
  if (p[0] != 0x90) return *why = "byte 0 " + std::to_string(p[0]) + " at " + std::to_string(k), -1;
  const uint32_t ext_type = be16(p + 12), ext_len = 4 * be16(p + 14);
  if (ext_type != 2 && ext_type != 3) return *why = "a frame begins with extension " + std::to_string(ext_type), -1;
  *f = rx_frame{};
  f->payload_type = p[1] & 0x7F;
  f->ts = be32(p + 4);
  if (ext_type == 2) {
    f->bits = le32(p + 16 + 20);
    f->time_sec = le32(p + 16 + 24);
  }
  const uint32_t announced = le32(p + 16);
  const size_t hdr = 16 + ext_len;
  if (s.size() - k < hdr + announced) return 0;
  f->natural.assign(p + hdr, p + hdr + announced);
  k += hdr + announced;
  bool marker = (p[1] & 0x80) != 0;
  if (whole && !marker) return *why = "a whole frame without marker", -1;
  while (!marker) {
    if (s.size() - k < 20) return 0;
    const uint8_t* q = b + k;
    if (be16(q + 12) != 1) return *why = "a continuation expected", -1;
    const uint32_t n = le32(q + 16);
    if (s.size() - k < 20 + n) return 0;
    f->natural.insert(f->natural.end(), q + 20, q + 20 + n);
    marker = (q[1] & 0x80) != 0;
    k += 20 + n;
  }
  f->empty = f->natural.empty();
  *at = k;
  return 1;
}

// Takes a byte stream apart into frames; false (with `why`) when it does not
// follow the layout, or ends inside a frame unless `tail` allows that.
bool parse_stream(const std::string& s, bool whole, std::vector<rx_frame>* out, std::string* why, bool tail = false) {
  size_t at = 0;
  while (at < s.size()) {
    rx_frame f;
    const int r = parse_one(s, whole, &at, &f, why);
    if (r < 0) return false;
    if (r == 0) {
      *why = "the stream ends inside a frame";
      return tail;
    }
    out->push_back(f);
  }
  return true;
}

// Everything the peer sends until it closes (or `timeout_ms` of quiet).
std::string read_to_end(int fd, int timeout_ms) {
  std::string out;
  char buf[65536];
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::string drain(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

class search_session_test : public search_test {
 protected:
  search_session_test() {
    net_rtsp_reset();
    init_rtsp_module();
    net_search_set_sender(nullptr);  // the RTSP sessions
  }
  ~search_session_test() override {
    for (int fd : fds_) ::close(fd);
    net_rtsp_reset();
  }
  void record(uint16_t mask, uint32_t from, uint32_t to, uint32_t iframe_len = 2048) {
    disk("hda");
    recfx::recording r("/mnt/hda");
    r.pad_to_units(true);
    r.set_mode(1, mask, from);
    for (uint32_t s = from; s < to; ++s)
      for (int k = 0; k < 10; ++k)
        for (int c = 0; c < 16; ++c) {
          if (!(mask & (1u << c))) continue;
          const uint32_t us = static_cast<uint32_t>(k) * 100000 + static_cast<uint32_t>(c) * 1000;
          const uint32_t len = k == 0 ? iframe_len : 501 + static_cast<uint32_t>(c);
          note(r, c, false, k == 0 ? 1 : 2, s, us, len, r.video(c, s, us, k == 0 ? 1 : 2, len));
          if (k == 0) note(r, c, true, 0, s, 50000 + 1000 * c, 301, r.audio(c, s, 50000 + 1000 * c, 301));
        }
    r.close(to);
    r.write();
    install();
  }
  // A search session of channel ch with its transport on a socket pair; the
  // client's end of the transport in *client.
  rtsp_session* search_session(int ch, int* client) {
    int ctl[2], rtp[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ctl), 0);
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, rtp), 0);
    struct sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rtsp_session* s = add_rtsp_session(ctl[0], &peer);
    EXPECT_NE(s, nullptr);
    s->channel = static_cast<int16_t>(ch);
    EXPECT_EQ(attach_rtp_tcp(s, rtp[0]), 0);
    fds_.push_back(ctl[1]);
    fds_.push_back(rtp[1]);
    *client = rtp[1];
    return s;
  }
  void play_session(rtsp_session* s, int mode, uint32_t t) {
    const search_request r = {SEARCH_PLAY, s->channel, s, mode, static_cast<long>(t), s->id};
    const search_request_list batch{1, &r};
    ASSERT_EQ(send_search_request(&batch), 0);
  }
  // A recorded packet in natural byte order: its 32-byte units as the file
  // holds them, each byte pair swapped back, cut to its length.
  std::vector<uint8_t> natural_of(const written& w) {
    written whole = w;
    whole.length = (w.length + 31) / 32 * 32;
    std::vector<uint8_t> b = bytes_of(whole);
    for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
    b.resize(w.length);
    return b;
  }
  // The recorded packets of channel ch from the first I frame after `from`
  // up to second `to`.
  std::vector<written> span(int ch, uint32_t from, uint32_t to) const {
    std::vector<written> out;
    for (const written& w : channel_from(ch, from, 0))
      if (w.sec <= to) out.push_back(w);
    return out;
  }
  void expect_received(const std::vector<rx_frame>& got, const std::vector<written>& want) {
    ASSERT_LE(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
      const written& w = want[k];
      ASSERT_EQ(got[k].natural, natural_of(w)) << "frame " << k << " second " << w.sec << "." << w.usec;
      EXPECT_EQ(got[k].payload_type, w.audio ? RTP_PT_AUDIO : RTP_PT_VIDEO) << k;
      if (!w.audio) {
        EXPECT_EQ(got[k].ts, fixture_stamp_ms(w.sec, w.usec)) << k;
        EXPECT_EQ(got[k].time_sec, w.sec) << k;
        EXPECT_EQ(got[k].bits & 3, static_cast<uint32_t>(w.type)) << k;
        EXPECT_TRUE(got[k].bits & (1u << 3)) << "stored-frame bit, frame " << k;
      }
    }
  }

  std::vector<int> fds_;
};

}  // namespace

// "+1.0" to a search session over TCP: the client receives the channel's
// frames as RTP packets (1440 bytes at most each), the stamps in
// milliseconds; when the session closes, the channel stops.
TEST_F(search_session_test, ASearchSessionReceivesTheFramesAsRtp) {
  record(0x3, H + 100, H + 130);
  int client = -1;
  rtsp_session* s = search_session(0, &client);
  play_session(s, SEARCH_MODE_FORWARD, H + 110);
  network_search_cycle(0);
  std::string bytes;
  const uint64_t end = plat_mono_ms() + 3000;
  while (plat_mono_ms() < end) {
    network_search_cycle(0);
    bytes += drain(client);
  }
  std::vector<rx_frame> got;
  std::string why;
  ASSERT_TRUE(parse_stream(bytes, false, &got, &why)) << why;
  ASSERT_GT(got.size(), 25u);
  expect_received(got, span(0, H + 110, H + 200));
  // The session ends (TEARDOWN or the client leaving): nothing more is
  // sent, the channel stops.
  close_rtsp_session(s);
  run_for_ms(500);
  EXPECT_EQ(net_search_context(0)->state, SEARCH_STATE_STOPPED);
  EXPECT_EQ(drain(client), "");
}

// A client that takes nothing for a while: frames wait whole for room in
// the session's output (a frame that finds none for 4 s is left out whole),
// so what arrives is always whole frames of the recording, in order.
TEST_F(search_session_test, ASlowClientGetsWholeFramesOnly) {
  record(0x1, H + 100, H + 160, 100000);
  int client = -1;
  rtsp_session* s = search_session(0, &client);
  play_session(s, SEARCH_MODE_FORWARD, H + 101);
  network_search_cycle(0);
  run_for_ms(12000);  // about 1.2 MB to send, far more than the buffers hold
  std::string bytes = drain(client);
  const uint64_t end = plat_mono_ms() + 3000;
  while (plat_mono_ms() < end) {
    network_search_cycle(0);
    bytes += drain(client);
  }
  std::vector<rx_frame> got;
  std::string why;
  ASSERT_TRUE(parse_stream(bytes, false, &got, &why, true)) << why;
  ASSERT_GT(got.size(), 20u);
  // Each frame received is a whole recorded frame; frames left out leave
  // gaps, never pieces.
  const std::vector<written> all = span(0, H + 101, H + 200);
  size_t w = 0;
  for (size_t k = 0; k < got.size(); ++k) {
    while (w < all.size() && natural_of(all[w]) != got[k].natural) ++w;
    ASSERT_LT(w, all.size()) << "frame " << k << " is no recorded frame";
    ++w;
  }
}

// ---- network backup ---------------------------------------------------------------------

class net_backup_test : public search_session_test {
 protected:
  // Runs a backup of channel ch over a socket pair; what the client received.
  std::string backup(int ch, uint32_t start, uint32_t end) {
    int sp[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sp), 0);
    fds_.push_back(sp[1]);
    EXPECT_EQ(start_net_backup(ch, sp[0], start, end), 0);
    return read_to_end(sp[1], 20000);
  }
};

// The system gives no thread for the backup: the start fails and the
// connection is still the caller's, open and untouched.
TEST_F(net_backup_test, NoThreadLeavesTheConnectionToTheCaller) {
  int sp[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sp), 0);
  fds_.push_back(sp[0]);
  fds_.push_back(sp[1]);
  {
    const plat_thread_refusal refuse;
    EXPECT_EQ(start_net_backup(0, sp[0], H + 105, H + 115), -1);
  }
  EXPECT_NE(::fcntl(sp[0], F_GETFD), -1) << "the connection was closed";
  char c;
  EXPECT_EQ(::recv(sp[1], &c, 1, MSG_DONTWAIT), -1) << "something was sent";
  EXPECT_EQ(errno, EAGAIN);
}

// The span's frames (from the range search's I frame), whole-frame mode,
// then the 44-byte empty packet, then the end of the stream.
TEST_F(net_backup_test, TheSpanArrivesWholeThenTheEndMark) {
  record(0x3, H + 100, H + 140);
  const std::string bytes = backup(1, H + 105, H + 115);
  std::vector<rx_frame> got;
  std::string why;
  ASSERT_TRUE(parse_stream(bytes, true, &got, &why)) << why;
  ASSERT_GE(got.size(), 2u);
  EXPECT_TRUE(got.back().empty);
  EXPECT_EQ(bytes.size() - bytes.rfind(std::string("\x90\xE1", 2)), 44u);
  got.pop_back();
  const std::vector<written> want = span(1, H + 105, H + 115);
  ASSERT_EQ(got.size(), want.size());
  expect_received(got, want);
}

// A span past the recording's end: its frames up to the end, then the end
// mark; a start at or after the end: nothing, the connection closed.
TEST_F(net_backup_test, EndsAtTheRecordingsEndAndRefusesAnEmptySpan) {
  record(0x1, H + 100, H + 130);
  std::vector<rx_frame> got;
  std::string why;
  ASSERT_TRUE(parse_stream(backup(0, H + 125, H + 400), true, &got, &why)) << why;
  ASSERT_FALSE(got.empty());
  EXPECT_TRUE(got.back().empty);
  got.pop_back();
  expect_received(got, span(0, H + 125, H + 400));
  EXPECT_EQ(got.back().time_sec, H + 129);
  EXPECT_EQ(backup(0, H + 120, H + 120), "");
  EXPECT_EQ(backup(0, H + 120, H + 110), "");
}
