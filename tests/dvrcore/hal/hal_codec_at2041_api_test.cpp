// Codec chip interface over the codec driver and a simulated chip: the boot
// at start-up, command words, replies and time stamps, encoder records,
// decoder packets and the codec watchdog.
#include "hal_codec_at2041_api.h"
#include "hal_codec_at2041_api_testing.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hal_codec_fixture.h"
#include "main_sched.h"
#include "main_sched_testing.h"
#include "mid_util_avpacket.h"
#include "mid_util_variant_testing.h"
#include "plat_cmd.h"
#include "plat_fs.h"
#include "sim_clock.h"
#include "sim_codec.h"
#include "test_dump.h"
#include "test_target.h"

namespace {

std::vector<uint16_t> halves_of(const std::vector<uint32_t>& words, int zero_words = 8) {
  std::vector<uint16_t> h;
  for (uint32_t w : words) {
    h.push_back(static_cast<uint16_t>(w >> 16));
    h.push_back(static_cast<uint16_t>(w & 0xFFFF));
  }
  h.insert(h.end(), static_cast<size_t>(2 * zero_words), 0);
  return h;
}

std::string bytes_of(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

std::string hex_lines(const std::vector<uint16_t>& v) {
  std::string s;
  char b[8];
  for (uint16_t w : v) {
    std::snprintf(b, sizeof b, "%04x\n", w);
    s += b;
  }
  return s;
}

const char* const kImage = "/root/at2041.bin";

}  // namespace

// ---- boot ------------------------------------------------------------------

TEST_F(hal_codec_test, StartUpUploadsTheImageAndSendsTheStartUpSequence) {
  const int resets = chip_->resets();
  testing::internal::CaptureStderr();
  at2041_init(0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("codec boot failed"), std::string::npos) << err;

  EXPECT_TRUE(chip_->booted());
  EXPECT_EQ(chip_->boot_error(), "");
  EXPECT_EQ(chip_->resets(), resets + 1);
  // The image framed by boot control 2 and 1, its words upper half first,
  // then eight zero words.
  EXPECT_EQ(chip_->ctrl_a(), (std::vector<uint16_t>{2, 1}));
  EXPECT_EQ(chip_->boot_image(), halves_of(sim_at2041_boot_words(1024)));
  // The driver's acknowledgement of the ready word, then the start-up
  // sequence, each command with its own flush.
  ASSERT_FALSE(chip_->command_port().empty());
  EXPECT_EQ(chip_->command_port()[0], 0x8003);
  EXPECT_SAME_LINES(command_lines(), golden("at2041_startup.txt"));
  EXPECT_GE(s_at2041_fd[0], 0);
  EXPECT_EQ(at2041_get_fd(), s_at2041_fd[0]);
  EXPECT_EQ(s_at2041_fd[1], -1);
}

// The boot words the chip received, checked against the image file as
// python reads it.
TEST_F(hal_codec_test, BootWordsAreTheImageFileAsLittleEndianWords) {
  DVR_REQUIRE_HOST_TOOL("python3");
  at2041_init(0);
  const char* script =
      "import struct, sys\n"
      "d = open(sys.argv[1], 'rb').read()\n"
      "n = len(d) // 4\n"
      "ws = list(struct.unpack('<%dI' % n, d[:4 * n])) + [0] * 8\n"
      "sys.stdout.write(''.join('%04x\\n%04x\\n' % (w >> 16, w & 0xffff) for w in ws))\n";
  std::string out;
  ASSERT_EQ(plat_exec_runner().run({"python3", "-c", script, sb_.host(kImage)}, &out), 0);
  EXPECT_SAME_LINES(hex_lines(chip_->boot_image()), out);
}

TEST_F(hal_codec_test, BootImageCases) {
  const std::vector<uint32_t> good = sim_at2041_boot_words(64);
  std::vector<uint32_t> cut(good.begin(), good.end() - 1);
  struct image_case {
    const char* name;
    bool present;
    std::string bytes;
    long fail_read_at;
    std::vector<uint16_t> halves;  // what reaches the chip's boot port
    std::vector<uint16_t> ctrl;    // boot control words
    int result;
    bool booted;
    std::string out;  // standard output
  };
  const image_case cases[] = {
      {"ten bytes: two words, the two spare bytes are never sent",
       true,
       bytes_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
       -1,
       halves_of({0x04030201, 0x08070605}),
       {2, 1},
       -1,
       false,
       ""},
      {"bytes 01 02 03 04 are the word 0x04030201, upper half first",
       true,
       bytes_of({1, 2, 3, 4}),
       -1,
       halves_of({0x04030201}),
       {2, 1},
       -1,
       false,
       ""},
      {"a whole image with three stray bytes behind it boots",
       true,
       bytes_of(sim_at2041_boot_image(64)) + std::string("\x01\x02\x03", 3),
       -1,
       halves_of(good),
       {2, 1},
       0,
       true,
       ""},
      {"an image cut short is refused by the chip",
       true,
       bytes_of(sim_at2041_boot_image(64)).substr(0, 63 * 4),
       -1,
       halves_of(cut),
       {2, 1},
       -1,
       false,
       ""},
      {"a word that cannot be read stops the upload",
       true,
       bytes_of(sim_at2041_boot_image(64)),
       5,
       halves_of({good.begin(), good.begin() + 5}, 0),
       {2},
       -1,
       false,
       ""},
      {"no image", false, "", -1, {}, {}, -1, false, "[at2041_app] cannot found boot image"},
  };
  ASSERT_EQ(at2041_open(), 0);
  for (const image_case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.present)
      test_sandbox::write_file(sb_.host(kImage), c.bytes);
    else
      ::unlink(sb_.host(kImage).c_str());
    static_cast<void>(at2041_restart_chip());
    chip_->clear_logs();
    at2041_fail_image_read_at(c.fail_read_at);
    testing::internal::CaptureStdout();
    const int rc = at2041_load_image();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    at2041_fail_image_read_at(-1);
    EXPECT_EQ(rc, c.result);
    EXPECT_EQ(chip_->booted(), c.booted);
    EXPECT_EQ(chip_->ctrl_a(), c.ctrl);
    if (c.present) {
      EXPECT_EQ(chip_->boot_image(), c.halves);
    }
    // The start-up sequence follows only a good boot.
    EXPECT_SAME_LINES(command_lines(), c.booted ? golden("at2041_startup.txt") : "");
    // Never a filler word for a word that could not be read.
    for (uint16_t h : chip_->boot_image()) EXPECT_NE(h, 0xFFFF);
  }
}

// A boot that fails is reported and tried again a second later, with a chip
// reset before each try, until the chip is up.
TEST_F(hal_codec_test, StartUpTriesAgainEverySecondUntilTheChipIsUp) {
  const std::string image = test_sandbox::read_file(sb_.host(kImage));
  ::unlink(sb_.host(kImage).c_str());
  const int resets = chip_->resets();
  const uint64_t t0 = plat_mono_us();
  std::atomic<bool> done{false};
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  std::thread t([&] {
    at2041_init(1);
    done = true;
  });
  ASSERT_TRUE(eventually([&] { return chip_->resets() >= resets + 3; }));
  EXPECT_FALSE(done);
  // The image comes back whole, at once.
  test_sandbox::write_file(sb_.host("/root/at2041.tmp"), image);
  ASSERT_EQ(::rename(sb_.host("/root/at2041.tmp").c_str(), sb_.host(kImage).c_str()), 0);
  t.join();
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("[at2041_app] cannot found boot image"), std::string::npos);
  EXPECT_TRUE(chip_->booted());
  int failures = 0;
  while (err.find("codec boot failed (try " + std::to_string(failures + 1) + "), trying again\n") != std::string::npos)
    ++failures;
  EXPECT_GE(failures, 2) << err;
  // One reset before the first try and one before each further try; on the
  // program's clock 100 us after the first reset, a second after each
  // failure and 500 ms after the good upload.
  EXPECT_EQ(chip_->resets(), resets + failures + 1);
  EXPECT_EQ(plat_mono_us() - t0, uint64_t(failures) * 1000000 + 500000 + 100);
  EXPECT_SAME_LINES(command_lines(), golden("at2041_startup.txt"));
  const at2041_std_state* s = at2041_get_std();
  EXPECT_EQ(s->standard, 1);
  EXPECT_EQ(s->fps, 25);
}

TEST_F(hal_codec_test, VideoStandardState) {
  struct std_case {
    int given;
    at2041_std_state expect;
  };
  const std_case cases[] = {
      {0, {0, 30, 720, 480, 44, 30, {4, 7, 10}}},
      {1, {1, 25, 720, 576, 44, 36, {3, 6, 9}}},
      {7, {7, 30, 720, 480, 44, 30, {4, 7, 10}}},  // anything but 1 is NTSC
  };
  for (const std_case& c : cases) {
    SCOPED_TRACE(c.given);
    at2041_set_video_std(c.given);
    const at2041_std_state* s = at2041_get_std();
    EXPECT_EQ(std::memcmp(s, &c.expect, sizeof c.expect), 0)
        << s->standard << " " << s->fps << " " << s->height << " " << s->mb_height << " " << s->format[0];
  }
  at2041_set_video_std(0);
}

TEST_F(hal_codec_test, OpenWithoutTheDeviceFails) {
  chip_.reset();
  sim_codec_remove();
  testing::internal::CaptureStderr();
  EXPECT_EQ(at2041_open(), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(" device driver open fail!!!: "), std::string::npos) << err;
  EXPECT_EQ(s_at2041_fd[0], -1);

  // With the node there it is opened as it is.
  ASSERT_EQ(sim_codec_install(), 0);
  chip_ = sim_codec_chip(0);
  EXPECT_EQ(at2041_open(), 0);
  EXPECT_GE(s_at2041_fd[0], 0);
}

// ---- commands --------------------------------------------------------------

TEST_F(hal_codec_test, CommandWords) {
  boot();
  const uint16_t c011[6] = {3, 7, 90, 265, 268, 855};
  struct cmd_case {
    const char* name;
    std::function<int()> send;
    const char* lines;
  };
  const cmd_case cases[] = {
      {"per-channel word of channel 15", [] { return at2041_cmd_a803(0, 15, 1); }, "af83 0001\n"},
      {"channel in bits 7-10", [] { return at2041_cmd_a849(0, 3, 8, 1); }, "a9c9 0008 0001\n"},
      {"six parameters, one flush", [&] { return at2041_cmd_c011(0, c011); }, "c011 0003 0007 005a 0109 010c 0357\n"},
      {"a word alone", [] { return at2041_cmd_a811(0, 0); }, "a811\n"},
      {"window word with its channel", [] { return at2041_cmd_c045(0, 2); }, "c145\n"},
      {"window size code", [] { return at2041_cmd_c829(0, 1, 0, 3, 3); }, "c8a9 0033\n"},
      {"window size code, all fields", [] { return at2041_cmd_c829(0, 0, 3, 0x1F, 0x14); }, "c829 01f4\n"},
      {"window position", [] { return at2041_cmd_c825(0, 5, 30, 10); }, "caa5 001e 000a\n"},
      {"two flags in one word", [] { return at2041_cmd_a015(0, 1, 1); }, "a015 0003\n"},
      {"flags clear", [] { return at2041_cmd_a015(0, 0, 0); }, "a015 0000\n"},
      {"picture size", [] { return at2041_cmd_a003(0, 720, 240, 7, 1); }, "a003 02d0 00f0 0007 0001\n"},
      {"picture size fields masked", [] { return at2041_cmd_a003(0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF); },
       "a003 03ff 03ff 000f 0001\n"},
      {"CIF quarters",
       [] {
         for (int n = 0; n < 4; ++n) static_cast<void>(at2041_cmd_cif_quarter(0, n, n % 2 ? 22 : 0, 1));
         return 0;
       },
       "a02f 0000 0001\na031 0016 0001\na033 0000 0001\na035 0016 0001\n"},
      {"encoder start and stop", [] { return at2041_venc_start(0) | at2041_venc_stop(0); }, "8805 0003\n8807 0003\n"},
      {"decoder and audio decoder",
       [] { return at2041_decoder_start(0) | audio_decoder_start(0) | audio_decoder_stop(0); },
       "9005 0003\n9005 0002\n9007 0002\n"},
      {"trick word", [] { return decode_mode(0, 0x139); }, "9021 0139\n"},
      {"flush start", [] { return at2041_dec_flush_start(0); }, "9023 0000\n"},
      {"show and raise a window", [] { return display(0, 15, 1) | display_priority(0, 4, 1); },
       "cf89 0001\nca0b 0001\n"},
      {"screen mode and audio channel", [] { return at2041_screen_mode(0, 1) | at2041_audio_channel(0, 5); },
       "c04b 0001\nd00f 0005\n"},
      {"encoder set-up words",
       [] {
         return at2041_cmd_a847(0, 1, 1, 0, 44, 15) | at2041_cmd_a80f(0, 1, 2, 5, 3) | at2041_cmd_a80d(0, 1, 172) |
                at2041_cmd_b803(0, 1, 1);
       },
       "a8c7 0001 0000 002c 000f\na88f 0002 0005 0003\na88d 00ac\nb883 0001\n"},
  };
  for (const cmd_case& c : cases) {
    SCOPED_TRACE(c.name);
    chip_->clear_logs();
    EXPECT_EQ(c.send(), 0);
    EXPECT_EQ(command_lines(), c.lines);
  }
  // On the port the seven words of 0xC011 come in one run (between the
  // driver's acknowledgements of the started decoder's requests).
  chip_->clear_logs();
  static_cast<void>(at2041_cmd_c011(0, c011));
  const std::vector<uint16_t> port = chip_->command_port();
  const auto at = std::find(port.begin(), port.end(), 0xC011);
  ASSERT_LE(at + 7, port.end());
  EXPECT_EQ(std::vector<uint16_t>(at, at + 7), (std::vector<uint16_t>{0xC011, 3, 7, 90, 265, 268, 855}));
}

// Several threads send multi-word commands at once: every command reaches
// the chip whole, its parameters right behind its word.
TEST_F(hal_codec_test, ConcurrentCommandsNeverInterleave) {
  boot();
  constexpr int kThreads = 4, kEach = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        const uint16_t v = static_cast<uint16_t>(t * 1000 + i);
        const uint16_t p[6] = {v, v, v, v, v, v};
        if (t % 2)
          static_cast<void>(at2041_cmd_c011(0, p));
        else
          static_cast<void>(at2041_cmd_a847(0, t, v, v, v, v));
      }
    });
  for (auto& th : threads) th.join();
  const std::vector<sim_at2041_command> cmds = chip_->commands();
  ASSERT_EQ(cmds.size(), static_cast<size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  for (const sim_at2041_command& c : cmds) {
    ASSERT_FALSE(c.params.empty());
    const int t = c.params[0] / 1000;
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(c.word, t % 2 ? 0xC011 : at2041_ch_word(0xA847, t));
    EXPECT_EQ(c.params, std::vector<uint16_t>(t % 2 ? 6 : 4, static_cast<uint16_t>(t * 1000 + next[t])));
    ++next[t];  // each thread's commands in its own order
  }
}

// ---- replies ---------------------------------------------------------------

TEST(CodecTimeStamp, DecodingTable) {
  struct ts_case {
    uint16_t high, low;
    int64_t stamp;
  };
  const ts_case cases[] = {
      {0x2001, 0x0003, 4295491632LL},  // bit 32 set, then 524,336
      {0x0000, 0x0000, 0},
      {0x0000, 0x0001, 16},                                       // the low four bits are always 0
      {0x0000, 0x8001, 16},                                       // bit 15 of the low word is not part of it
      {0x3FFF, 0x7FFF, (int64_t(0x3FFF) << 19) | (0x7FFF << 4)},  // the largest stamp
      {0x8001, 0x0000, int64_t(1) << 19},                         // bit 15 of the high word is not part of it
      {0x4000, 0x0003, -1},                                       // bit 14: invalid
      {0x7FFF, 0x7FFF, -1},
  };
  for (const ts_case& c : cases) {
    SCOPED_TRACE(c.high);
    EXPECT_EQ(at2041_decode_time_stamp(c.high, c.low), c.stamp);
  }
}

TEST_F(hal_codec_test, TimeStampAndFlushQueries) {
  boot();
  // A reply reaches the driver through its interrupt thread while the query
  // waits its retries: on the gated board clock those retries cannot run out
  // before a woken interrupt thread has had its turn, however loaded the
  // machine is (the fake clock would let them pass in no machine time).
  plat_set_clock(std::make_shared<sim_gated_clock>(1));
  struct reply_case {
    const char* name;
    uint16_t query;
    std::vector<uint16_t> words;  // the reply after the query word
    bool answer;
    std::function<int64_t()> ask;
    int64_t expect;
  };
  const reply_case cases[] = {
      {"current stamp: words 2 and 1",
       0x9026,
       {0x0003, 0x2001, 0x0010, 0x0000},
       true,
       [] { return read_time_stamp(0, 1); },
       4295491632LL},
      {"second stamp: words 4 and 3",
       0x9026,
       {0x0003, 0x2001, 0x0010, 0x0000},
       true,
       [] { return read_time_stamp(0, 0); },
       256},
      {"invalid stamp", 0x9026, {0x0003, 0x6001, 0, 0}, true, [] { return read_time_stamp(0, 1); }, -1},
      {"no reply", 0x9026, {}, false, [] { return read_time_stamp(0, 1); }, -1},
      {"flush still running", 0x9022, {0x0001}, true, [] { return int64_t(check_dec_buffer_flush(0)); }, 1},
      {"flush done", 0x9022, {0x0002}, true, [] { return int64_t(check_dec_buffer_flush(0)); }, 0},
      {"no reply to the flush check: not known to be done",
       0x9022,
       {},
       false,
       [] { return int64_t(check_dec_buffer_flush(0)); },
       1},
  };
  for (const reply_case& c : cases) {
    SCOPED_TRACE(c.name);
    chip_->clear_logs();
    chip_->script_reply(c.query, c.words, c.answer);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.ask(), c.expect);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("invalid time stamp!!!") != std::string::npos, c.expect == -1 && c.answer) << err;
    EXPECT_EQ(err.find("no reply to query") != std::string::npos, !c.answer) << err;
    // The query alone went to the chip.
    EXPECT_EQ(chip_->commands().size(), 1u);
  }
  // Without a script the chip answers itself: no picture shown yet, no
  // flush running.
  EXPECT_EQ(read_time_stamp(0, 1), 0);
  EXPECT_EQ(check_dec_buffer_flush(0), 0);
}

// ---- encoder records and decoder packets -------------------------------------

TEST_F(hal_codec_test, EncoderRecordsAreReadWhole) {
  boot();
  std::vector<uint8_t> payload(64);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
  chip_->inject_record(0x0822, 2, 0, payload);
  std::vector<uint8_t> buf(AT2041_RECORD_MAX);
  ASSERT_EQ(at2041_read_packet(0, buf.data()), 8 + 64);
  EXPECT_EQ(buf[0] | buf[1] << 8, 0x0822);  // p0: stream code 2, channel 2, last piece
  EXPECT_EQ(buf[2] | buf[3] << 8, 2);       // p1: size in 32-byte units
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), buf.begin() + 8));

  // The encoder's own records: a whole record each, video and audio of the
  // running channels.
  static_cast<void>(at2041_venc_start(0));
  int video = 0, audio = 0;
  for (int i = 0; i < 200; ++i) {
    const int n = at2041_read_packet(0, buf.data());
    const int p0 = buf[0] | buf[1] << 8, p1 = buf[2] | buf[3] << 8;
    ASSERT_EQ(n, 8 + 32 * p1);
    const int code = p0 & 15;
    ASSERT_TRUE(code == 2 || code == 3) << p0;
    (code == 2 ? video : audio)++;
    if ((p0 & 0x3000) && code == 2) {
      // A first piece: the packet's start code names its channel.
      EXPECT_EQ(pkt_start_code(buf.data() + 8), PKT_VIDEO_START | ((p0 >> 4) & 15));
    }
  }
  static_cast<void>(at2041_venc_stop(0));
  EXPECT_GT(video, 0);
  EXPECT_GT(audio, 0);
  EXPECT_EQ(at2041_reset_enc_ring(0), 0);
}

TEST_F(hal_codec_test, DecoderPacketsCarryTheParameterWord) {
  boot();
  static_cast<void>(at2041_decoder_start(0));
  // 1000 data bytes and the trailer: a spare word, the parameter word (last
  // piece of a frame: bit 0) and the discontinuity count.
  std::vector<uint8_t> buf(1006);
  for (size_t i = 0; i < 1000; ++i) buf[i] = static_cast<uint8_t>(i * 13 + 1);
  buf[1002] = 0xE5;
  buf[1003] = 0x04;
  buf[1004] = 7;
  EXPECT_EQ(at2041_write_data(0, buf.data(), 1006), 0);
  ASSERT_TRUE(eventually([&] { return chip_->decoder_packets().size() == 1; }));
  const sim_at2041_dec_packet p = chip_->decoder_packets()[0];
  EXPECT_EQ(p.param_a, 0x04E5);
  // The data, then 128 zero words for the last piece of a frame.
  ASSERT_EQ(p.words.size(), 500u + 128u);
  for (size_t i = 0; i < 500; ++i) ASSERT_EQ(p.words[i], buf[2 * i] | buf[2 * i + 1] << 8) << i;
  for (size_t i = 500; i < p.words.size(); ++i) ASSERT_EQ(p.words[i], 0) << i;
  EXPECT_TRUE(eventually([] { return at2041_dec_state(0) == 3; }));
}

// ---- codec watchdog --------------------------------------------------------

class CodecWatchdog : public ::testing::Test {
 protected:
  void TearDown() override { codec_watchdog_disarm(); }
  bool marker() { return plat_exists("/root/safe_shutdown"); }
  test_sandbox sb_;
};

TEST_F(CodecWatchdog, CountsOnlyWhileArmed) {
  codec_watchdog_disarm();
  // Idle: never fires.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(codec_watchdog_check(), 1);
  // A write that returns after 299 checks: no restart, and the next write
  // starts again from 300.
  codec_watchdog_arm();
  for (int i = 0; i < 299; ++i) ASSERT_EQ(codec_watchdog_check(), 1);
  codec_watchdog_disarm();
  EXPECT_EQ(codec_watchdog_check(), 1);
  codec_watchdog_arm();
  for (int i = 0; i < 299; ++i) ASSERT_EQ(codec_watchdog_check(), 1);
  EXPECT_FALSE(marker());
  testing::internal::CaptureStderr();
  EXPECT_EQ(codec_watchdog_check(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "CODEC WATCH DOG\nCODEC ERROR REBOOT\n");
  EXPECT_TRUE(marker());
  // Arming alone does not reload the count.
  codec_watchdog_arm();
  testing::internal::CaptureStderr();
  EXPECT_EQ(codec_watchdog_check(), -1);
  testing::internal::GetCapturedStderr();
}

// The earlier build's progress watch, as scripts: "R" the player's reset,
// "S<n>" n steps of its frame loop, "C<n>=<r>" n checks each answering r.
TEST_F(CodecWatchdog, EarlierBuildWatchesTheProgress) {
  struct row {
    const char* name;
    const char* script;
    bool fires;
  };
  const row rows[] = {
      {"an idle player never fires", "R C299=0 C1=1 C299=0 C1=1 C299=0 C1=1", false},
      {"no progress for 300 checks: suspicious; the next check without progress fires",
       "R S1 C299=0 C1=1 C299=0 C1=1 C1=-1", true},
      {"progress between the checks keeps it alive, the first check without fires",
       "R S1 C299=0 C1=1 C299=0 C1=1 S1 C1=1 S5 C1=1 C1=-1", true},
      {"steady progress: a comparison every 300 checks", "R S1 C299=0 C1=1 S1 C299=0 C1=1 S1 C299=0 C1=1", false},
      {"the player's reset ends the suspicion", "R S1 C299=0 C1=1 C299=0 C1=1 R S1 C299=0 C1=1", false},
      {"the count wraps to 0 after 10000 steps: back at 1 it equals the count seen",
       "R S1 C299=0 C1=1 S10000 C299=0 C1=1 S1 C299=0 C1=1 C1=-1", true},
  };
  dvr_build_set_for_test(dvr_build_kind::earlier);
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    plat_unlink("/root/safe_shutdown");
    testing::internal::CaptureStderr();
    std::istringstream ops(r.script);
    for (std::string op; ops >> op;) {
      if (op == "R") {
        codec_watchdog_reset();
      } else if (op[0] == 'S') {
        for (int i = std::stoi(op.substr(1)); i > 0; --i) codec_watchdog_step();
      } else {
        const size_t eq = op.find('=');
        const int want = std::stoi(op.substr(eq + 1));
        for (int i = std::stoi(op.substr(1, eq - 1)); i > 0; --i) ASSERT_EQ(codec_watchdog_check(), want) << op;
      }
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, r.fires ? "CODEC WATCH DOG\nCODEC ERROR REBOOT\n" : "");
    EXPECT_EQ(marker(), r.fires);
  }
  // Arming is not looked at in that build.
  codec_watchdog_reset();
  codec_watchdog_arm();
  for (int i = 0; i < 299; ++i) ASSERT_EQ(codec_watchdog_check(), 0);
  dvr_build_set_for_test(dvr_build_linked());
}

// A decoder write that stays blocked for 300 checks makes the watchdog fire.
TEST_F(hal_codec_test, StalledDecoderWriteFiresTheWatchdog) {
  boot();
  codec_watchdog_disarm();
  // The decoder was never started: it takes nothing, so three packets fill
  // the driver's buffers and the fourth write blocks.
  std::vector<uint8_t> buf(262, 0x11);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(at2041_write_data(0, buf.data(), 262), 0);
  EXPECT_EQ(at2041_dec_state(0), 0);
  std::atomic<int> stage{0};
  std::atomic<int> rc{-2};
  std::thread player([&] {
    codec_watchdog_arm();
    stage = 1;
    rc = at2041_write_data(0, buf.data(), 262);
    codec_watchdog_disarm();
    stage = 2;
  });
  ASSERT_TRUE(eventually([&] { return stage.load() == 1; }));
  for (int i = 0; i < 299; ++i) ASSERT_EQ(codec_watchdog_check(), 1) << i;
  EXPECT_EQ(stage.load(), 1);
  EXPECT_FALSE(plat_exists("/root/safe_shutdown"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(codec_watchdog_check(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "CODEC WATCH DOG\nCODEC ERROR REBOOT\n");
  EXPECT_TRUE(plat_exists("/root/safe_shutdown"));

  // Once the decoder takes data the write returns and the watchdog rests.
  chip_->decoder_start();
  player.join();
  EXPECT_EQ(rc.load(), 0);
  EXPECT_EQ(codec_watchdog_check(), 1);
}

namespace {
int print_syslog(int code, int) {
  std::fprintf(stderr, "syslog %d\n", code);
  return 0;
}
}  // namespace

// Through the timer service's one-second job: the 300th check of a blocked
// write logs "Codec Recovery" and "System Shutdown" and restarts the board.
TEST(CodecWatchdogJob, RestartsTheSystemAfter300Checks) {
  test_sandbox sb;
  codec_watchdog_disarm();
  const sched_job_hooks hooks = {nullptr, print_syslog, nullptr};
  EXPECT_EXIT(
      {
        sched_set_job_hooks(&hooks);
        codec_watchdog_arm();
        for (int i = 0; i < 299; ++i) watchdog_job(SCHED_CLIENT_WATCHDOG);
        std::fputs("299 checks passed\n", stderr);
        watchdog_job(SCHED_CLIENT_WATCHDOG);
        std::exit(0);
      },
      ::testing::ExitedWithCode(34), "299 checks passed\nCODEC WATCH DOG\nCODEC ERROR REBOOT\nsyslog 13\nsyslog 1\n");
  EXPECT_TRUE(plat_exists("/root/safe_shutdown"));
}
