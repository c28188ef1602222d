// Encoder control: rate tables, frame budget, frame-rate lists, the command
// sequences of the encoder set-up, the records the recorder gets, and the
// simulated encoder following rate and quality changes.
#include "hal_codec_at2041_enc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hal_codec_at2041_vft.h"
#include "hal_codec_fixture.h"
#include "mid_util_avpacket.h"
#include "sim_codec.h"
#include "sim_media.h"
#include "test_dump.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

uint32_t mask_of(int channels) { return channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1; }

// Every frame-rate list, interval, frame rate, bit rate and rate value, in
// the form of golden/rates.txt.
std::string rate_lines() {
  std::string out;
  char b[256];
  for (int std_ = 0; std_ < 2; ++std_) {
    at2041_set_video_std(std_);
    const char* name = std_ ? "pal" : "ntsc";
    for (int res = 0; res < 3; ++res)
      for (int channels = 1; channels <= 16; ++channels) {
        float list[8];
        std::memset(list, 0xFF, sizeof list);
        const int n = get_fps_list(res, channels, list);
        std::snprintf(b, sizeof b, "list %s %d %d %d", name, res, channels, n);
        out += b;
        for (int k = 0; k < n; ++k) {
          std::snprintf(b, sizeof b, " %.4f", list[k]);
          out += b;
        }
        out += "\n";
        EXPECT_EQ(list[n], 0.0f) << out;  // a 0 follows the last entry
      }
    // Budget index b from half-D1 recording of 1, 3, 5 and 9 channels.
    const int channels_for[4] = {1, 3, 5, 9};
    for (int bi = 0; bi < 4; ++bi) {
      at2041_set_fps_budget(AT2041_HALF_D1, mask_of(channels_for[bi]));
      EXPECT_EQ(at2041_fps_budget_index(), bi);
      const at2041_rate_table& t = std_ ? at2041_rates_pal : at2041_rates_ntsc;
      for (int res = 0; res < 3; ++res)
        for (int q = 0; q < 4; ++q)
          for (int i = 0; i < 7; ++i) {
            std::snprintf(b, sizeof b, "rate %s %d %d %d %d %d %.4f %u %u\n", name, bi, res, q, i, get_fps_interval(i),
                          get_fps_from_index(i), get_bit_rate(res, q, i), t[res][q][i]);
            out += b;
          }
    }
  }
  at2041_set_video_std(0);
  return out;
}

enc_settings settings(int resolution) {
  enc_settings s;
  std::memset(&s, 0, sizeof s);
  s.resolution = resolution;
  return s;
}

void set_channel(enc_settings* s, int ch, int type, int fps_index, int quality) {
  s->ch[ch] = {type, fps_index, quality};
  if (type) {
    s->ch_mask |= 1u << ch;
    s->ch_mask2 = s->ch_mask;
    s->cam_count++;
  }
}

// Stored bytes of a packet header's start code for a stream base (0x1E0
// video, 0x1C0 audio) and channel.
std::vector<uint8_t> start_bytes(uint32_t base, int ch, size_t size) {
  std::vector<uint8_t> p(size, 0);
  p[0] = 0;
  p[1] = 0;
  p[2] = static_cast<uint8_t>((base | ch) & 0xFF);
  p[3] = 0x01;
  return p;
}

}  // namespace

// ---- tables ------------------------------------------------------------------

TEST_F(hal_codec_test, EveryFrameRateListIntervalAndBitRate) {
  const std::string lines = rate_lines();
  EXPECT_SAME_LINES(lines, golden("rates.txt"));
}

// The golden file is what the independent script makes from the vendor's
// tables.
TEST(CodecRateGolden, MatchesItsScript) {
  DVR_REQUIRE_HOST_TOOL("python3");
  const std::string script = std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/hal/golden/make_rates.py";
  std::string out;
  ASSERT_EQ(test_run({"python3", script}, &out), 0);
  EXPECT_SAME_LINES(out, test_sandbox::read_file(std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/hal/golden/rates.txt"));
}

TEST_F(hal_codec_test, FrameBudgetExamples) {
  at2041_set_video_std(0);
  // CIF with 16 cameras: budget index 2, 7.5 frames/s.
  at2041_set_fps_budget(AT2041_CIF, 0xFFFF);
  EXPECT_EQ(at2041_fps_budget_index(), 2);
  EXPECT_EQ(at2041_fps_budget_rate(), 7500);
  EXPECT_EQ(get_fps_interval(1), 1);  // indices below the budget are raised to it
  EXPECT_EQ(get_fps_interval(3), 2);
  EXPECT_EQ(get_fps_from_index(3), 3.75f);
  EXPECT_EQ(get_fps_from_index(6), 0.46875f);  // interval 16
  EXPECT_EQ(get_bit_rate(AT2041_CIF, 2, -1), 0u);
  // Only the cameras in the mask's 16 low bits count.
  at2041_set_fps_budget(AT2041_CIF, 0xFFFF0003u);
  EXPECT_EQ(at2041_fps_budget_index(), 0);
  at2041_set_fps_budget(AT2041_FULL_D1, 0x1);
  EXPECT_EQ(get_bit_rate(AT2041_FULL_D1, 0, 0), 5160000u);
  EXPECT_EQ(get_bit_rate(AT2041_FULL_D1, 0, 6), 0u);  // interval 0: no pictures
  EXPECT_EQ(get_fps_from_index(6), 0.0f);
  // Classes outside the tables count as CIF and quality 3.
  EXPECT_EQ(get_bit_rate(5, 7, 0), 30000u * 20);
  // The budget routes the multiplexer's record paths (0x42).
  const auto frames = micom_->frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back()[0], 0x42);
}

TEST(CodecFrameBudget, IntervalBeyondTheTableIsABrokenInvariant) {
  test_sandbox sb;
  sim_micom_install();
  at2041_set_fps_budget(AT2041_FULL_D1, 0x1);
  EXPECT_EQ(get_fps_interval(6), 0);
  EXPECT_DEATH(get_fps_interval(7), "Assertion `i<7' failed");
}

// ---- command sequences ---------------------------------------------------------

TEST_F(hal_codec_test, EncoderSetUpSequences) {
  boot();
  struct setup_case {
    const char* name;
    int std_;
    uint32_t budget_mask;
    enc_settings s;
    int keep_quality;
    const char* golden;
    uint32_t audio_mask;
  };
  enc_settings d1 = settings(AT2041_FULL_D1);
  set_channel(&d1, 0, 3, 0, 0);
  set_channel(&d1, 1, 1, 2, 1);
  set_channel(&d1, 5, 1, 5, 3);
  enc_settings cif = settings(AT2041_CIF);
  for (int ch = 0; ch < 16; ++ch) set_channel(&cif, ch, ch % 2 ? 1 : 3, 2, 2);
  // Resolution 5: CIF picture size, but not the CIF-only words; quality 7
  // is quality 3 (not sent here: the qualities are kept).
  enc_settings odd = settings(5);
  set_channel(&odd, 15, 3, 4, 7);
  const setup_case cases[] = {
      {"full D1, NTSC, three channels", 0, 0x23, d1, 0, "enc_set_param_d1_ntsc.txt", 0x1},
      {"CIF, PAL, sixteen channels", 1, 0xFFFF, cif, 0, "enc_set_param_cif_pal.txt", 0x5555},
      {"resolution 5 keeping the qualities", 0, 0x8000, odd, 1, "enc_set_param_res5_keep.txt", 0x8000},
  };
  for (const setup_case& c : cases) {
    SCOPED_TRACE(c.name);
    at2041_set_video_std(c.std_);
    at2041_set_fps_budget(c.s.resolution, c.budget_mask);
    chip_->clear_logs();
    micom_->clear_log();
    EXPECT_EQ(at2041_set_param(0, &c.s, c.keep_quality), 0);
    expect_golden(command_lines(), c.golden);
    EXPECT_EQ(at2041_audio_mask(0), c.audio_mask);
    // The frame-rate change routed the multiplexer once.
    const auto frames = micom_->frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][0], 0x42);
  }
  at2041_set_video_std(0);
}

TEST_F(hal_codec_test, QualityAndRateChanges) {
  boot();
  at2041_set_fps_budget(AT2041_CIF, 0x3);
  enc_settings s = settings(AT2041_CIF);
  set_channel(&s, 0, 1, 1, 7);
  set_channel(&s, 1, 3, 3, 0);
  struct q_case {
    int ch;
    int fps_index;
    int quality;
    int rate;
    const char* lines;
  };
  const q_case cases[] = {
      {0, 1, 7, 25, "a80d 0019\n"},  // quality 7 is quality 3
      {1, 3, 0, 110, "a88d 006e\n"},
      {15, 6, 2, 128, "af8d 0080\n"},
      {3, 9, 0, 220, "a98d 00dc\n"},  // an index beyond the table takes its last column
      {16, 0, 0, -1, ""},             // no such channel
  };
  for (const q_case& c : cases) {
    SCOPED_TRACE(c.ch);
    if (c.ch < 16) s.ch[c.ch] = {s.ch[c.ch].type, c.fps_index, c.quality};
    chip_->clear_logs();
    EXPECT_EQ(reccodec_change_quality(c.ch, &s), c.rate);
    EXPECT_EQ(command_lines(), c.lines);
  }
  s.ch[3] = {0, 0, 0};
  s.ch[15] = {0, 0, 0};
  chip_->clear_logs();
  reccodec_change_fps(&s);
  expect_golden(command_lines(), "enc_change_fps.txt");
  EXPECT_EQ(at2041_audio_mask(0), 0x2u);
  // Start, stop and the settle delay.
  chip_->clear_logs();
  EXPECT_EQ(reccodec_venc_start(), 0);
  EXPECT_EQ(reccodec_venc_stop(), 0);
  const uint64_t t0 = plat_mono_us();
  reccodec_settle_delay();
  EXPECT_EQ(plat_mono_us() - t0, 1500000u);
  EXPECT_EQ(command_lines(), "8805 0003\n8807 0003\n");
}

// ---- records -------------------------------------------------------------------

TEST_F(hal_codec_test, RecordsTheRecorderGets) {
  boot();
  enc_settings s = settings(AT2041_CIF);
  set_channel(&s, 2, 3, 0, 1);  // video and audio
  set_channel(&s, 4, 1, 0, 1);  // video only
  reccodec_change_fps(&s);
  struct rec {
    uint16_t p0;
    std::vector<uint8_t> payload;
  };
  // Stream code 2 video, 3 audio; channel in bits 4-7; bit 11 last piece;
  // bits 12-13 the picture type.
  const rec recs[] = {
      {0x0043, start_bytes(0x1C0, 4, 64)},       // audio of channel 4: dropped
      {0x1842, start_bytes(0x1E0, 4, 64)},       // video of channel 4, I picture, whole
      {0x0823, start_bytes(0x1C0, 2, 64)},       // audio of channel 2
      {0x2022, start_bytes(0x1E0, 2, 64)},       // video of channel 2, P picture, first piece
      {0x2822, std::vector<uint8_t>(64, 0x55)},  // its last piece: no picture type
  };
  for (const rec& r : recs) chip_->inject_record(r.p0, 2, 0, r.payload);
  struct got {
    int stream, channel, frame_type, size, last;
    uint16_t p0;
  };
  const got expect[] = {
      {2, 4, 1, 64, 1, 0x1842},
      {3, 2, 0, 64, 1, 0x0823},
      {2, 2, 2, 64, 0, 0x2022},
      {2, 2, 0, 64, 1, 0x0822},  // bits 12-13 cleared in the record
  };
  std::vector<uint8_t> buf(AT2041_RECORD_MAX);
  enc_packet_info info;
  std::memset(&info, 0, sizeof info);
  for (const got& g : expect) {
    SCOPED_TRACE(g.p0);
    EXPECT_EQ(reccodec_get_packet(buf.data(), &info), g.last);
    EXPECT_EQ(info.stream, g.stream);
    EXPECT_EQ(info.channel, g.channel);
    EXPECT_EQ(info.frame_type, g.frame_type);
    EXPECT_EQ(info.size, g.size);
    EXPECT_EQ(info.last, g.last);
    EXPECT_EQ(buf[0] | buf[1] << 8, g.p0);
  }
}

// ---- the simulated encoder follows the settings -------------------------------

namespace {

struct channel_stats {
  int frames = 0;
  int64_t first_dts = -1, last_dts = -1;
  uint64_t bytes = 0;
  double fps() const { return frames > 1 ? (frames - 1) * 90000.0 / double(last_dts - first_dts) : 0.0; }
  double bytes_per_frame() const { return frames ? double(bytes) / frames : 0.0; }
};

// Reads `records` records as the recorder does and gathers each channel's
// pictures: frame rate from their decoding stamps (pictures come in coding
// order), bytes per picture.
std::map<int, channel_stats> measure(int records) {
  std::map<int, channel_stats> st;
  std::vector<uint8_t> buf(AT2041_RECORD_MAX);
  enc_packet_info info;
  std::memset(&info, 0, sizeof info);
  for (int i = 0; i < records; ++i) {
    EXPECT_GE(reccodec_get_packet(buf.data(), &info), 0);
    EXPECT_NE(info.stream, 3) << "audio of a channel without recorded audio";
    if (info.stream != 2) continue;
    channel_stats& c = st[info.channel];
    c.bytes += static_cast<uint64_t>(info.size);
    if (!pkt_is_video(buf.data() + AT2041_RECORD_PREFIX)) continue;
    const int64_t dts = 2 * static_cast<int64_t>(pkt_stamp_45k(buf.data() + AT2041_RECORD_PREFIX));
    if (c.first_dts < 0) c.first_dts = dts;
    c.last_dts = dts;
    ++c.frames;
  }
  return st;
}

}  // namespace

TEST_F(hal_codec_test, EncoderOutputFollowsRateAndQuality) {
  DVR_REQUIRE_HOST_TOOL("ffmpeg");
  for (const sim_clip_key& k : {sim_clip_key{0, 0, 2, 1, 0}, sim_clip_key{1, 0, 2, 2, 3}, sim_clip_key{0, 0, 2, 4, 3},
                                sim_clip_key{1, 0, 2, 2, 0}})
    ASSERT_NE(sim_media_clip(k), nullptr);
  boot();
  at2041_set_fps_budget(AT2041_CIF, 0x3);
  enc_settings s = settings(AT2041_CIF);
  set_channel(&s, 0, 1, 0, 0);  // 30 frames/s, best quality
  set_channel(&s, 1, 1, 1, 3);  // 15 frames/s, lowest quality
  reccodec_set_param(&s);
  reccodec_venc_start();
  const auto before = measure(400);
  EXPECT_EQ(before.at(0).fps(), get_fps_from_index(0));
  EXPECT_EQ(before.at(1).fps(), get_fps_from_index(1));
  EXPECT_EQ(chip_->channel(0).quality, 0);
  EXPECT_EQ(chip_->channel(1).quality, 3);

  // While encoding: channel 0 down to 7.5 frames/s and the lowest quality,
  // channel 1 up to the best quality at its rate.
  s.ch[0] = {1, 2, 3};
  s.ch[1] = {1, 1, 0};
  reccodec_change_quality(0, &s);
  reccodec_change_quality(1, &s);
  reccodec_change_fps(&s);
  measure(150);  // what was encoded before the change
  const auto after = measure(400);
  reccodec_venc_stop();
  EXPECT_EQ(after.at(0).fps(), 7.5);
  EXPECT_EQ(after.at(1).fps(), 15.0);
  EXPECT_EQ(chip_->channel(0).interval, 4);
  EXPECT_EQ(chip_->channel(0).quality, 3);
  EXPECT_EQ(chip_->channel(1).quality, 0);
  // A better quality at the same rate costs more bytes per picture.
  EXPECT_GT(after.at(1).bytes_per_frame(), 1.3 * before.at(1).bytes_per_frame())
      << before.at(1).bytes_per_frame() << " -> " << after.at(1).bytes_per_frame();
}

// A real encoder stamps every channel from one clock: a channel switched on
// while the others run (no encoder restart) stamps its first pictures and
// audio blocks from where the running channels are, not from where the
// encoder started.
TEST_F(hal_codec_test, AChannelStartedInPlaceStampsFromTheRunningClock) {
  DVR_REQUIRE_HOST_TOOL("ffmpeg");
  for (int ch = 0; ch < 2; ++ch) ASSERT_NE(sim_media_clip({ch, 0, 2, 1, 2}), nullptr);
  for (int ch = 0; ch < 2; ++ch) ASSERT_NE(sim_media_audio(ch), nullptr);
  boot();
  at2041_set_fps_budget(AT2041_CIF, 0x3);
  enc_settings s = settings(AT2041_CIF);
  set_channel(&s, 0, 3, 0, 2);  // video and audio
  reccodec_set_param(&s);
  reccodec_venc_start();
  std::vector<uint8_t> buf(AT2041_RECORD_MAX);
  enc_packet_info info;
  std::memset(&info, 0, sizeof info);
  // About eight seconds of encoder time on channel 0.
  uint64_t running = 0;
  while (running < 8 * 90000ull) {
    ASSERT_GE(reccodec_get_packet(buf.data(), &info), 0);
    const uint8_t* h = buf.data() + AT2041_RECORD_PREFIX;
    if (info.channel == 0 && pkt_is_av_start(h)) running = std::max(running, pkt_pts(h));
  }
  // Channel 1 joins in place.
  set_channel(&s, 1, 3, 0, 2);
  reccodec_change_fps(&s);
  int video = 0, audio = 0;
  for (int i = 0; i < 2000 && (video < 5 || audio < 5); ++i) {
    ASSERT_GE(reccodec_get_packet(buf.data(), &info), 0);
    const uint8_t* h = buf.data() + AT2041_RECORD_PREFIX;
    if (info.channel != 1 || !pkt_is_av_start(h)) continue;
    const bool is_video = pkt_is_video(h);
    // Within a second of the running clock (pictures may wait for their
    // display slot, blocks are a few hundredths of a second long).
    EXPECT_GE(pkt_pts(h) + 90000, running) << (is_video ? "picture " : "audio block ") << (is_video ? video : audio);
    (is_video ? video : audio)++;
  }
  reccodec_venc_stop();
  EXPECT_GE(video, 5);
  EXPECT_GE(audio, 5);
}

// Sixteen CIF cameras share the multiplexer: each gets a quarter of the full
// rate, so index 2 (interval 1) is 7.5 frames/s and index 3 half of that.
TEST_F(hal_codec_test, MultiplexerBudgetSetsTheChannelRates) {
  DVR_REQUIRE_HOST_TOOL("ffmpeg");
  for (int ch = 0; ch < 16; ++ch) ASSERT_NE(sim_media_clip({ch, 0, 2, ch == 3 ? 8 : 4, 2}), nullptr);
  boot();
  at2041_set_fps_budget(AT2041_CIF, 0xFFFF);
  enc_settings s = settings(AT2041_CIF);
  for (int ch = 0; ch < 16; ++ch) set_channel(&s, ch, 1, ch == 3 ? 3 : 2, 2);
  reccodec_set_param(&s);
  reccodec_venc_start();
  measure(100);
  const auto st = measure(600);
  reccodec_venc_stop();
  EXPECT_EQ(chip_->channel(0).input_div, 4);
  EXPECT_EQ(st.at(0).fps(), get_fps_from_index(2));
  EXPECT_EQ(st.at(0).fps(), 7.5);
  EXPECT_EQ(st.at(3).fps(), 3.75);
  EXPECT_EQ(st.at(15).fps(), 7.5);
}
