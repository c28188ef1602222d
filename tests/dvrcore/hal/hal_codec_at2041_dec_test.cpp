// Decoder control and the frame time table: set-up and window layouts, trick
// words, packet feeding, flush and single-step checks, and the mapping of
// the decoder's time stamps back to recording time, driven end to end
// through the driver and the simulated chip's decoder.
#include "hal_codec_at2041_dec.h"
#include "hal_codec_at2041_dec_testing.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hal_codec_at2041_api.h"
#include "hal_codec_at2041_vft.h"
#include "hal_codec_at2041_vft_testing.h"
#include "hal_codec_fixture.h"
#include "mid_util_avpacket.h"
#include "sim_codec.h"
#include "sim_control.h"
#include "sim_media.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

// The playback-display frames (0x33) sent to the microcontroller, one a line.
std::string display_frames(sim_micom& micom) {
  std::string out;
  char b[64];
  for (const auto& f : micom.frames())
    if (f.size() >= 3 && f[0] == 0x33) {
      std::snprintf(b, sizeof b, "micom 33 %d %d\n", f[1], f[2]);
      out += b;
    }
  return out;
}

// Writes a recording time into a stored packet header (bytes 26, 29, 28, 31,
// 30 of the stored order).
void put_rec_time(uint8_t* p, uint32_t s) {
  p[26] = static_cast<uint8_t>((p[26] & ~0x60) | ((s >> 30) & 3) << 5);
  p[29] = static_cast<uint8_t>((p[29] & 0x80) | ((s >> 23) & 0x7F));
  p[28] = static_cast<uint8_t>(s >> 15);
  p[31] = static_cast<uint8_t>((p[31] & 0x80) | ((s >> 8) & 0x7F));
  p[30] = static_cast<uint8_t>(s);
}

// A stored video packet of channel `ch` with time stamp `pts` and recording
// time `s`, with room for the decoder trailer behind it.
std::vector<uint8_t> video_packet(int ch, uint64_t pts, uint32_t s, size_t data = 200) {
  std::vector<uint8_t> es(data, 0x5A);
  std::vector<uint8_t> p = sim_video_packet(ch, es.data(), es.size(), 2, pts, pts);
  put_rec_time(p.data(), s);
  p.resize(p.size() + AT2041_DEC_TRAILER);
  return p;
}

frame_msg msg_of(std::vector<uint8_t>& p, uint32_t flags) {
  return frame_msg{p.data(), static_cast<uint32_t>(p.size() - AT2041_DEC_TRAILER), flags, 0};
}

class hal_decoder_test : public hal_codec_test {
 protected:
  void SetUp() override {
    hal_codec_test::SetUp();
    dec_reset_trick_word();
    vft_init();
    vft_reset();
  }
};

}  // namespace

// ---- set-up and layouts ------------------------------------------------------

TEST_F(hal_decoder_test, SetUpAndLayouts) {
  boot();
  const int seq[20] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3};
  const int rev[16] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  const int two[4] = {4, 5, 6, 7};
  const int other[1] = {7};
  struct layout_case {
    const char* name;
    bool set_param;  // dec_set_param, else display_playback_channel
    int n;
    const int* list;
    int selected;
    int std_;
  };
  const layout_case cases[] = {
      {"set-up, single, NTSC: the selected channel, not the list's", true, 1, other, 3, 0},
      {"set-up, 2 x 2, PAL", true, 4, two, 5, 1},
      {"set-up, 3 x 3, NTSC, no channel selected", true, 9, seq, -1, 0},
      {"set-up, 4 x 4, PAL", true, 16, rev, 2, 1},
      {"set-up without channels", true, 0, seq, 0, 0},
      {"set-up with more channels than windows: 16 windows", true, 20, seq, 1, 0},
      {"layout change, 2 x 2, NTSC", false, 3, two, 4, 0},
      {"layout change, 3 x 3, PAL", false, 6, seq, 0, 1},
      {"layout change, single, no channel selected: the list's", false, 1, other, -1, 0},
  };
  std::string out;
  for (const layout_case& c : cases) {
    chip_->clear_logs();
    micom_->clear_log();
    if (c.set_param)
      EXPECT_EQ(dec_set_param(c.n, c.list, c.selected, 99, c.std_), 0);
    else
      display_playback_channel(c.list, c.n, c.selected, c.std_);
    out += std::string("== ") + c.name + "\n" + command_lines() + display_frames(*micom_);
  }
  expect_golden(out, "dec_layouts.txt");
}

// ---- trick words and packets ---------------------------------------------------

TEST_F(hal_decoder_test, TrickWords) {
  boot();
  struct trick_case {
    int speed, direction, exponent;
    uint16_t word;
  };
  const trick_case cases[] = {
      {0, 0, 0, 0x100},    // normal play
      {1, 1, 9, 0x139},    // fast backward, exponent 9 (every field is kept as given)
      {1, 0, 3, 0x123},    // fast forward
      {3, 1, 0, 0x170},    // single step backward
      {4, 0, 0, 0x180},    // pause
      {15, 3, 31, 0x1FF},  // every field masked
  };
  for (const trick_case& c : cases) {
    SCOPED_TRACE(c.word);
    chip_->clear_logs();
    EXPECT_EQ(dec_trick_mode(c.speed, c.direction, c.exponent), 0);
    EXPECT_EQ(dec_trick_word(), c.word);
    char line[32];
    std::snprintf(line, sizeof line, "9021 %04x\n", c.word);
    EXPECT_EQ(command_lines(), line);
  }
}

TEST_F(hal_decoder_test, PacketTrailers) {
  boot();
  decoder_start();
  struct trailer_case {
    int length;
    uint32_t flags;
    int discontinuity;
    uint16_t trick;  // speed, direction, exponent give it
    int speed, direction, exponent;
    int result;
    uint16_t param;
  };
  const trailer_case cases[] = {
      {1000, 0, 0, 0x139, 1, 1, 9, 1, 0x4E4},
      {1000, FRM_INFO_LAST, 0, 0x139, 1, 1, 9, 0, 0x4E5},
      {999, FRM_INFO_LAST | 3, 2, 0x100, 0, 0, 0, 0, 0x401},
      {32, 0, 0x1234, 0x1FF, 7, 1, 15, 1, 0x7FC},  // only the word's low ten bits
  };
  int taken = 0;
  for (const trailer_case& c : cases) {
    SCOPED_TRACE(c.length);
    dec_trick_mode(c.speed, c.direction, c.exponent);
    ASSERT_EQ(dec_trick_word(), c.trick);
    std::vector<uint8_t> buf(static_cast<size_t>(c.length) + AT2041_DEC_TRAILER, 0xEE);
    for (int i = 0; i < c.length; ++i) buf[static_cast<size_t>(i)] = static_cast<uint8_t>(i + 1);
    const frame_msg m = {buf.data(), static_cast<uint32_t>(c.length), c.flags, 0};
    testing::internal::CaptureStderr();
    EXPECT_EQ(send_data_decoder(&m, c.discontinuity, c.length), c.result);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("discontinuity[") != std::string::npos, c.discontinuity != 0) << err;
    const size_t at = static_cast<size_t>(2 * (c.length / 2));
    // The data stays; the spare word is zero where it holds no data; then
    // the parameter word and the discontinuity count, little-endian.
    for (int i = 0; i < c.length; ++i) ASSERT_EQ(buf[static_cast<size_t>(i)], static_cast<uint8_t>(i + 1));
    for (size_t i = static_cast<size_t>(c.length); i < at + 2; ++i) EXPECT_EQ(buf[i], 0) << i;
    EXPECT_EQ(buf[at + 2] | buf[at + 3] << 8, c.param);
    EXPECT_EQ(buf[at + 4] | buf[at + 5] << 8, c.discontinuity);
    ++taken;
    ASSERT_TRUE(eventually([&] { return chip_->decoder_packets().size() == static_cast<size_t>(taken); }));
    EXPECT_EQ(chip_->decoder_packets().back().param_a, c.param);
  }
  EXPECT_EQ(send_data_decoder(nullptr, 0, -1), -1);
}

TEST_F(hal_decoder_test, ScreenSettings) {
  boot();
  struct screen_case {
    int a, b, mode;
    const char* lines;
  };
  const screen_case cases[] = {
      {-1, 5, 1, "902d 0005\nc04b 0001\n"},             // new playback
      {0, 5, -1, "c025 0000\n902d 0005\n"},             // normal play
      {1, -1, 0, "c025 0001\nc04b 0000\n"},             // pause
      {1, 15, 0, "c025 0001\n902d 000f\nc04b 0000\n"},  // fast play
      {1, 2, 0, "c025 0001\n902d 0002\nc04b 0000\n"},   // single steps
      {-1, -1, -1, ""},
  };
  for (const screen_case& c : cases) {
    SCOPED_TRACE(c.lines);
    chip_->clear_logs();
    EXPECT_EQ(dec_screen_set(c.a, c.b, c.mode), 0);
    EXPECT_EQ(command_lines(), c.lines);
  }
  chip_->clear_logs();
  EXPECT_EQ(dec_display_channel(6, 1), 0);
  EXPECT_EQ(decoder_start(), 0);
  EXPECT_EQ(command_lines(), "cb09 0001\n9005 0003\n");
}

TEST_F(hal_decoder_test, BufferFlush) {
  boot();
  dec_trick_mode(1, 0, 2);
  struct flush_case {
    const char* name;
    int state;
    int busy_replies;  // flush checks answered "not done yet"
    const char* lines;
    int waits;    // "waiting decoder buffer flush" traces
    uint64_t ms;  // time the flush took on the program's clock
  };
  const flush_case cases[] = {
      {"playing, done at once", 1, 0, "9021 0180\n9023 0000\n9022\n9021 0122\n", 0, 200},
      {"playing, done at the third check", 2, 2, "9021 0180\n9023 0000\n9022\n9022\n9022\n9021 0122\n", 2, 600},
      {"a decoder that never finishes: six checks, then on", 1, 6,
       "9021 0180\n9023 0000\n9022\n9022\n9022\n9022\n9022\n9022\n9021 0122\n", 6, 1300},
      {"paused: the trick word is left alone", 3, 1, "9023 0000\n9022\n9022\n", 1, 300},
  };
  for (const flush_case& c : cases) {
    SCOPED_TRACE(c.name);
    chip_->clear_logs();
    for (int i = 0; i < c.busy_replies; ++i) chip_->script_reply(0x9022, {1});
    const uint64_t t0 = plat_mono_us();
    testing::internal::CaptureStderr();
    EXPECT_EQ(decoder_buffer_flush(c.state), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ((plat_mono_us() - t0) / 1000, c.ms);
    EXPECT_EQ(command_lines(), c.lines);
    int waits = 0;
    for (size_t at = 0; (at = err.find("==================== waiting decoder buffer flush\n", at)) != std::string::npos;
         ++at)
      ++waits;
    EXPECT_EQ(waits, c.waits) << err;
    EXPECT_EQ(dec_trick_word(), 0x122);
  }
}

// The single-step check reads the free decoder buffers: the decoder holds
// data of the frames sent while fewer than three are free.
TEST_F(hal_decoder_test, StepCheck) {
  boot();
  struct step_case {
    int queued;  // packets the (stopped) decoder holds
    int direction_changed;
    int result;
    uint64_t ms;
  };
  const step_case cases[] = {
      {0, 0, -1, 0},                  // all three free: feed another frame
      {0, 1, -1, 0},  {1, 0, 1, 50},  // two free: asked again after 50 ms
      {1, 1, 1, 100},                 // and again after a direction change
      {2, 0, 1, 0},   {3, 1, 1, 50},
  };
  std::vector<uint8_t> p = video_packet(0, 90000, 1'000'000'000);
  for (const step_case& c : cases) {
    SCOPED_TRACE(c.queued * 10 + c.direction_changed);
    static_cast<void>(at2041_reset_dec_ring(0));
    for (int i = 0; i < c.queued; ++i) {
      frame_msg m = msg_of(p, FRM_INFO_LAST);
      send_data_decoder(&m, 0, static_cast<int>(m.len));
    }
    EXPECT_EQ(at2041_dec_state(0), 3 - c.queued);
    const uint64_t t0 = plat_mono_us();
    EXPECT_EQ(check_decstep_done(c.direction_changed), c.result);
    EXPECT_EQ((plat_mono_us() - t0) / 1000, c.ms);
  }
  static_cast<void>(at2041_reset_dec_ring(0));
}

// ---- frame time table ----------------------------------------------------------

TEST(CodecFrameTime, HeaderFields) {
  // Round trip of the stamp and the recording time through a stored header.
  const uint64_t stamps[] = {0, 1, 90000, 0x1FFFFFFFFull, 0x123456789ull, 5445008};
  const uint32_t times[] = {0, 1, 1'000'000'000u, 0xFFFFFFFFu, 0x80000001u, 1'700'000'123u};
  for (uint64_t pts : stamps)
    for (uint32_t s : times) {
      std::vector<uint8_t> p = video_packet(3, pts, s);
      EXPECT_EQ(pkt_pts(p.data()), pts);
      EXPECT_EQ(pkt_time_sec(p.data()), s);
    }
}

// The time stamp bits are those of an MPEG-2 PES header, as ffmpeg writes
// them into a program stream and ffprobe reads them.
TEST(CodecFrameTime, StampBitsAreThePesLayout) {
  DVR_REQUIRE_HOST_TOOL("ffmpeg");
  DVR_REQUIRE_HOST_TOOL("ffprobe");
  test_sandbox sb;
  const std::string ps = sb.host("/tmp/clip.mpg");
  ASSERT_EQ(
      test_run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=176x120:rate=30",
                "-frames:v", "45", "-c:v", "mpeg4", "-output_ts_offset", "95000", "-f", "vob", ps}),
      0);
  std::string probe;
  ASSERT_EQ(
      test_run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=pts", "-of", "csv=p=0", ps},
               &probe),
      0);
  std::set<int64_t> probed;
  for (const std::string& l : test_lines(probe))
    if (l != "N/A") probed.insert(std::stoll(l));
  // Every video PES header with a time stamp, in the codec's byte order
  // (the stored order swaps the bytes of each 16-bit word).
  const std::string file = test_sandbox::read_file(ps);
  std::set<int64_t> read;
  for (size_t i = 0; i + 32 <= file.size(); ++i) {
    const auto* b = reinterpret_cast<const uint8_t*>(file.data() + i);
    if (b[0] != 0 || b[1] != 0 || b[2] != 1 || (b[3] & 0xF0) != 0xE0 || !(b[7] & 0x80)) continue;
    uint8_t stored[32];
    for (int k = 0; k < 32; k += 2) {
      stored[k] = b[k + 1];
      stored[k + 1] = b[k];
    }
    read.insert(static_cast<int64_t>(pkt_pts(stored)));
  }
  ASSERT_FALSE(read.empty());
  for (int64_t pts : read) EXPECT_EQ(probed.count(pts), 1u) << pts;
}

namespace {
// A packet with time stamp `stamp` whose recording time makes its base time
// `base_sec` seconds (and the microseconds the stamp's part of a second
// gives).
std::vector<uint8_t> packet_with_base(int64_t base_sec, int64_t stamp) {
  // base = s - 1 - stamp / 90000 (+1 when the stamp is a whole second)
  const int64_t carry = (stamp % 90000) == 0 ? 1 : 0;
  const uint32_t s = static_cast<uint32_t>(base_sec + 1 + stamp / 90000 - carry);
  return video_packet(0, static_cast<uint64_t>(stamp), s);
}
}  // namespace

TEST_F(hal_decoder_test, FrameTimeTableCases) {
  boot();
  // Base (1,000,000,000 s, 600,000 µs): a stamp 36,000 ticks past a second.
  std::vector<uint8_t> a = packet_with_base(1'000'000'000, 36000);
  add_vft(a.data());
  vft_entry t[VFT_ENTRIES];
  int cur = vft_snapshot(t);
  EXPECT_EQ(cur, 1);  // the first packet opens the next entry
  EXPECT_EQ(t[1].base_sec, 1'000'000'000);
  EXPECT_EQ(t[1].base_usec, 600000);
  EXPECT_EQ(t[1].low, 36000);
  EXPECT_EQ(t[1].high, 36000);
  // The same run a minute later (60 s and 45,008 ticks): the entry grows.
  std::vector<uint8_t> b = packet_with_base(1'000'000'000, 5445008);
  add_vft(b.data());
  cur = vft_snapshot(t);
  EXPECT_EQ(cur, 1);
  EXPECT_EQ(t[1].high, 5445008);

  struct query_case {
    const char* name;
    std::vector<uint16_t> reply;  // w1..w4 of the time-stamp reply
    uint32_t seconds;
  };
  auto stamp_reply = [](int64_t st) {
    const uint16_t hi = static_cast<uint16_t>((st >> 19) & 0x3FFF), lo = static_cast<uint16_t>((st >> 4) & 0x7FFF);
    return std::vector<uint16_t>{lo, hi, 0, 0};
  };
  const query_case cases[] = {
      {"600,000 + 500,088 us carries a second", stamp_reply(5445008), 1'000'000'061},
      {"the entry's first stamp: 600,000 + 400,000 us, exactly a second on", stamp_reply(36000), 1'000'000'001},
      {"outside every entry", stamp_reply(5445024), 0},
      {"an invalid stamp", {0, 0x4000, 0, 0}, 0},
  };
  for (const query_case& c : cases) {
    SCOPED_TRACE(c.name);
    chip_->script_reply(0x9026, c.reply);
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_vftime(), c.seconds);
    const std::string err = testing::internal::GetCapturedStderr();
    // A stamp in no entry prints the stamp and the five ranges.
    if (std::string(c.name) == "outside every entry") {
      EXPECT_NE(err.find("pts=5445024\n"), std::string::npos) << err;
      EXPECT_NE(err.find("[1]:36000-5445008\n"), std::string::npos) << err;
    }
  }

  // Base microseconds 400,000: no carry.
  vft_reset();
  EXPECT_EQ(vft_snapshot(t), 0);
  std::vector<uint8_t> c = packet_with_base(1'000'000'000, 54000);
  add_vft(c.data());
  std::vector<uint8_t> d = packet_with_base(1'000'000'000, 5445008);
  add_vft(d.data());
  vft_snapshot(t);
  EXPECT_EQ(t[1].base_usec, 400000);
  chip_->script_reply(0x9026, stamp_reply(5445008));
  EXPECT_EQ(get_vftime(), 1'000'000'060u);
}

TEST_F(hal_decoder_test, FrameTimeTableEntries) {
  boot();
  // Two packets whose bases lie exactly 2 s apart belong together; just over
  // 2 s opens the next entry.
  struct add_case {
    const char* name;
    int64_t base_sec;
    int64_t stamp;
    int cur;            // current entry afterwards
    int64_t low, high;  // its range
  };
  const add_case cases[] = {
      {"first packet", 1'600'000'000, 900000, 1, 900000, 900000},
      {"base 2 s later: same entry", 1'600'000'002, 450000, 1, 450000, 900000},
      {"the entry's own base: same entry", 1'600'000'000, 1800000, 1, 450000, 1800000},
      {"base just over 2 s later (177 us more): next entry", 1'600'000'002, 900000 - 1, 2, 899999 & ~0xF,
       899999 & ~0xF},
      {"a third run", 1'700'000'000, 90000, 3, 90000, 90000},
      {"a fourth", 1'710'000'000, 90000, 4, 90000, 90000},
      {"a fifth", 1'720'000'000, 90000, 0, 90000, 90000},
      {"a sixth overwrites the oldest", 1'730'000'000, 180000, 1, 180000, 180000},
  };
  for (const add_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> p = packet_with_base(c.base_sec, c.stamp);
    testing::internal::CaptureStderr();
    add_vft(p.data());
    testing::internal::GetCapturedStderr();
    vft_entry t[VFT_ENTRIES];
    EXPECT_EQ(vft_snapshot(t), c.cur);
    EXPECT_EQ(t[c.cur].low, c.low);
    EXPECT_EQ(t[c.cur].high, c.high);
  }
  // vft_init a second time leaves the table alone; vft_reset clears it.
  vft_init();
  vft_entry t[VFT_ENTRIES];
  EXPECT_EQ(vft_snapshot(t), 1);
  vft_reset();
  EXPECT_EQ(vft_snapshot(t), 0);
  for (const vft_entry& e : t) EXPECT_EQ(e.high, 0);
}

// ---- end to end ------------------------------------------------------------------

// A playback as the player drives it: set-up, packets of one channel written
// to the decoder in normal play, pause and single steps, and the recording
// time of the picture on screen.
TEST_F(hal_decoder_test, PlaybackEndToEnd) {
  boot();
  const uint32_t t0 = 1'700'000'000;
  const int list[1] = {4};
  decoder_buffer_flush(1);
  dec_set_param(1, list, 4, 0, 0);
  decoder_start();
  vft_reset();
  dec_trick_mode(0, 0, 0);
  dec_screen_set(-1, 5, 1);
  // 45 pictures at 30 per second from the recording second t0 on.
  std::vector<std::vector<uint8_t>> pkts;
  for (int f = 0; f < 60; ++f) pkts.push_back(video_packet(4, 9000000 + 3000 * uint64_t(f), t0 + f / 30));
  auto feed = [&](int from, int to) {
    for (int f = from; f < to; ++f) {
      frame_msg m = msg_of(pkts[size_t(f)], FRM_INFO_LAST | 4);
      codec_watchdog_arm();
      EXPECT_EQ(send_data_decoder(&m, 0, static_cast<int>(m.len)), 0);
      codec_watchdog_disarm();
    }
  };
  feed(0, 45);
  ASSERT_TRUE(eventually([&] { return chip_->decoder_packets().size() >= 45; }));
  ASSERT_TRUE(eventually([] { return at2041_dec_state(0) == 3; }));
  EXPECT_EQ(get_vftime(), t0 + 1);  // picture 44: 1.47 s into the recording

  // Paused, the decoder takes nothing: three pictures fill its buffers.
  dec_trick_mode(4, 0, 0);
  ASSERT_TRUE(eventually([&] { return !chip_->message_out(); }));  // a request asked before the pause
  feed(45, 48);
  EXPECT_EQ(at2041_dec_state(0), 0);
  EXPECT_EQ(chip_->decoder_packets().size(), 45u);
  EXPECT_EQ(get_vftime(), t0 + 1);
  // One single step: one picture taken, the others held.
  dec_trick_mode(3, 0, 0);
  ASSERT_TRUE(eventually([&] { return chip_->decoder_packets().size() == 46; }));
  EXPECT_EQ(check_decstep_done(0), 1);
  EXPECT_EQ(chip_->decoder_packets().size(), 46u);
  // Normal play again: the rest is taken.
  dec_trick_mode(0, 0, 0);
  feed(48, 60);
  ASSERT_TRUE(eventually([&] { return chip_->decoder_packets().size() == 60; }));
  EXPECT_EQ(get_vftime(), t0 + 1);
  EXPECT_EQ(chip_->trick_word(), 0x100);
  EXPECT_EQ(codec_watchdog_check(), 1);
}

// ---- the simulated decoder's log ---------------------------------------------------

namespace {

std::vector<std::string> decoded_lines(bool clear = false) {
  std::vector<std::string> lines;
  std::istringstream in(sim_control_execute(clear ? "decoded clear" : "decoded"));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

}  // namespace

// Pieces written as the player writes them (a long picture in two pieces,
// audio, two channels) come back one line each, and the capture holds each
// channel's pictures in stream byte order without headers or trailers.
TEST_F(hal_decoder_test, DecodedLogAndCapture) {
  boot();
  sim_control_register_codec();
  EXPECT_EQ(sim_control_execute("decoded pace 0"), "ok\n");
  ASSERT_EQ(sim_control_execute("decoded capture on"), "capture " + sb_.root() + "/sim/decoded\nok\n");
  dec_trick_mode(0, 0, 0);
  decoder_start();
  const uint32_t t0 = 1'700'000'000;
  std::vector<uint8_t> es_i(3000), es_p(410), es_other(64), block(256, 0x11);
  for (size_t i = 0; i < es_i.size(); ++i) es_i[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t i = 0; i < es_p.size(); ++i) es_p[i] = static_cast<uint8_t>(i * 3 + 2);
  for (size_t i = 0; i < es_other.size(); ++i) es_other[i] = static_cast<uint8_t>(i + 9);
  auto packet = [&](int ch, const std::vector<uint8_t>& es, int type, uint64_t pts, uint32_t s) {
    std::vector<uint8_t> p = sim_video_packet(ch, es.data(), es.size(), type, pts, pts);
    put_rec_time(p.data(), s);
    p.resize(32 + es.size());  // the packet length, as the reader sends it
    return p;
  };
  std::vector<uint8_t> iframe = packet(5, es_i, 1, 180000, t0);
  std::vector<uint8_t> pframe = packet(5, es_p, 2, 183000, t0 + 1);
  std::vector<uint8_t> other = packet(2, es_other, 1, 90000, t0 + 2);
  std::vector<uint8_t> audio = sim_audio_packet(5, block.data(), block.size(), 181000);
  // Pieces with room for the trailer.
  auto piece = [](const std::vector<uint8_t>& p, size_t from, size_t n, uint32_t flags) {
    std::vector<uint8_t> b(p.begin() + long(from), p.begin() + long(from + n));
    b.resize(n + AT2041_DEC_TRAILER);
    frame_msg m{nullptr, static_cast<uint32_t>(n), flags, 0};
    return std::make_pair(b, m);
  };
  std::vector<std::pair<std::vector<uint8_t>, frame_msg>> pieces;
  pieces.push_back(piece(iframe, 0, 2000, 5));
  pieces.push_back(piece(iframe, 2000, iframe.size() - 2000, FRM_INFO_LAST | 5));
  pieces.push_back(piece(audio, 0, audio.size(), FRM_INFO_LAST));
  pieces.push_back(piece(other, 0, other.size(), FRM_INFO_LAST | 2));
  pieces.push_back(piece(pframe, 0, pframe.size(), FRM_INFO_LAST | 5));
  for (auto& p : pieces) {
    p.second.buf = p.first.data();
    send_data_decoder(&p.second, 0, static_cast<int>(p.second.len));
  }
  ASSERT_TRUE(eventually([&] { return chip_->decoded().size() == pieces.size(); }));
  std::vector<std::string> lines = decoded_lines();
  ASSERT_EQ(lines.size(), pieces.size() + 1);
  // Drop the numbers and times, which depend on what ran before.
  std::string rest;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    std::istringstream w(lines[i]);
    std::string n, ms, tail;
    w >> n >> ms;
    std::getline(w, tail);
    rest += tail + "\n";
  }
  char expect[600];
  std::snprintf(expect, sizeof expect,
                " ch05 I first pts 180000 tc %u trick 0x0100 len 2000 more\n"
                " ch05 I cont pts 180000 tc %u trick 0x0100 len %zu last\n"
                " ch05 A first pts 181000 tc 0 trick 0x0100 len %zu last\n"
                " ch02 I first pts 90000 tc %u trick 0x0100 len %zu last\n"
                " ch05 P first pts 183000 tc %u trick 0x0100 len %zu last\n",
                t0, t0, iframe.size() - 2000, audio.size(), t0 + 2, other.size(), t0 + 1, pframe.size());
  EXPECT_EQ(rest, expect);
  EXPECT_EQ(lines.back(), "ok");

  // The capture: channel 5's two pictures, channel 2's one; no audio.
  std::vector<uint8_t> want5 = es_i;
  want5.insert(want5.end(), es_p.begin(), es_p.end());
  ASSERT_EQ(sim_control_execute("decoded capture off"), "ok\n");
  EXPECT_EQ(test_sandbox::read_file(sb_.root() + "/sim/decoded/ch05.m4v"), std::string(want5.begin(), want5.end()));
  EXPECT_EQ(test_sandbox::read_file(sb_.root() + "/sim/decoded/ch02.m4v"),
            std::string(es_other.begin(), es_other.end()));

  // clear lists once more and forgets; numbering goes on.
  EXPECT_EQ(decoded_lines(true).size(), pieces.size() + 1);
  EXPECT_EQ(decoded_lines(), std::vector<std::string>{"ok"});
  for (const char* bad : {"decoded all", "decoded capture", "decoded capture yes", "decoded pace", "decoded pace x",
                          "decoded pace -1", "decoded clear now"})
    EXPECT_EQ(sim_control_execute(bad), "error usage: decoded [clear] | decoded capture on|off | decoded pace <n>\n")
        << bad;
}

// The log keeps the latest entries and counts those it dropped.
TEST_F(hal_decoder_test, DecodedLogKeepsTheLatest) {
  if (test_emulated()) GTEST_SKIP() << "20,000 decoder writes";
  boot();
  sim_control_register_codec();
  EXPECT_EQ(sim_control_execute("decoded pace 0"), "ok\n");
  dec_trick_mode(0, 0, 0);
  decoder_start();
  const size_t n = SIM_AT2041_DECODED_MAX + 5;
  std::vector<uint8_t> b(64 + AT2041_DEC_TRAILER, 0x33);
  for (size_t i = 0; i < n; ++i) {
    frame_msg m{b.data(), 64, FRM_INFO_LAST, 0};
    send_data_decoder(&m, 0, 64);
  }
  ASSERT_TRUE(eventually([&] { return chip_->stats().dec_requests - chip_->stats().dec_no_data >= n; }));
  // The chip counts a request before it logs the picture: wait for the log.
  uint64_t dropped = 0;
  std::vector<sim_at2041_decoded> log;
  ASSERT_TRUE(eventually([&] {
    log = chip_->decoded(&dropped);
    return log.size() + dropped >= n;
  }));
  ASSERT_EQ(log.size(), SIM_AT2041_DECODED_MAX);
  EXPECT_EQ(dropped, 5u);
  EXPECT_EQ(log.back().number - log.front().number, SIM_AT2041_DECODED_MAX - 1);
  EXPECT_EQ(log.back().kind, '?');
  EXPECT_EQ(log.back().len, 64u);
  std::vector<std::string> lines = decoded_lines();
  EXPECT_EQ(lines.front(), "# 5 earlier entries dropped");
}
